#!/bin/sh
# Builds the Debian package as CPack does (under /usr, whatever prefix the build was configured
# for), unpacks it and runs tests/packaging/vm/installed_pedal.sh in a virtual machine with the
# unpacked files at their places (the machine has no dpkg to install it with).
#
#   check_package_in_vm.sh BUILD_DIR SOURCE_DIR RUNNER VDEV
#
# Exits as the machine's script does; 77 when a packaging tool is missing.
set -eu
build=$1 source=$2 runner=$3 vdev=$4

for tool in cpack dpkg-deb dpkg-shlibdeps file; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is missing" >&2; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/tellgate-package-vm.XXXXXX")
trap 'rm -rf "$work"' EXIT
manifest=$build/install_manifest.txt
[ ! -e "$manifest" ] || cp -p "$manifest" "$work/manifest.saved"
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/deb") >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    exit 1
}
if [ -e "$work/manifest.saved" ]; then cp -p "$work/manifest.saved" "$manifest"; else rm -f "$manifest"; fi
set -- "$work"/deb/tellgate_*.deb
dpkg-deb -x "$1" "$work/root"

exec "$runner" --file "$work/root/usr/bin/tellgate=/usr/bin/tellgate" \
    --file "$work/root/usr/share/tellgate=/usr/share/tellgate" \
    --file "$vdev" \
    --file "$source/tests/linux/vm/driver_lib.sh=/opt/tellgate/driver_lib.sh" \
    -- "$source/tests/packaging/vm/installed_pedal.sh"
