#!/usr/bin/env bash
# Installs what Tellgate needs to build and test (Debian packages, only those missing), then
# configures and builds it. Usage: scripts/setup.sh [PRESET] (default, asan, tsan or fuzz; see
# CMakePresets.json).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${1:-default}"

packages=(
    # to build
    g++ cmake ninja-build pkg-config qt6-base-dev libx11-dev libxtst-dev libcli11-dev
    libgtest-dev libgmock-dev
    libevdev-dev libudev-dev libtomlplusplus-dev
    # to test: a virtual X display, a plain TCP client, the validators of the installed files
    xvfb xauth x11-utils xdotool socat desktop-file-utils man-db systemd dpkg-dev file
    # the virtual machine of tests/vm: an emulator, a static shell for its initramfs, udev, libevdev
    qemu-system-x86 busybox-static udev libevdev-dev
    # and the tools that unpack its kernel and strip the programs it carries
    xz-utils binutils
    # the sanitizer and fuzzing builds
    clang libclang-rt-14-dev
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    as_root=()
    if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi
    "${as_root[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi

cd "$root"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
