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

# Each backend module as a file of its own, so that the libraries it needs come along.
modules=
for module in "$work"/root/usr/lib/tellgate/modules/*.so; do
    modules="$modules --file $module=${module#"$work/root"}"
done
# shellcheck disable=SC2086 # one word per option and path, none with spaces
exec "$runner" --file "$work/root/usr/bin/tellgate=/usr/bin/tellgate" $modules \
    --file "$work/root/usr/share/tellgate=/usr/share/tellgate" \
    --file "$vdev" \
    --file "$source/tests/linux/vm/driver_lib.sh=/opt/tellgate/driver_lib.sh" \
    -- "$source/tests/packaging/vm/installed_pedal.sh"
