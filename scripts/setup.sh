#!/usr/bin/env bash
# Installs what Tellgate needs (Debian packages, only those missing), then configures and builds it.
#
#   scripts/setup.sh [PRESET]   what building and testing need; builds every target of PRESET
#                               (default, asan, tsan or fuzz; see CMakePresets.json)
#   scripts/setup.sh --run      what building and running need; builds the program alone, in the
#                               default preset's folder (run.sh)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${1:-default}"

run_packages=(
    # to build
    g++ cmake ninja-build pkg-config qt6-base-dev libx11-dev libxtst-dev libcli11-dev
    libxkbcommon-dev libevdev-dev libudev-dev libtomlplusplus-dev
    # typing on Wayland: the compositor's virtual keyboard (wayland-client, its protocol glue made
    # by wayland-scanner) and the desktop's portal over the session bus (sd-bus); Qt's Wayland
    # platform for the window
    libwayland-dev libwayland-bin wayland-protocols libsystemd-dev qt6-wayland
    # the keyboard layouts that uinput types by
    xkb-data
)
test_packages=(
    libgtest-dev libgmock-dev
    # a virtual X display (and a window manager, which hides a minimised window), a plain TCP
    # client, the validators of the installed files
    xvfb xauth x11-utils xdotool socat desktop-file-utils man-db systemd dpkg-dev file openbox
    netcat-openbsd
    # the Java client of the link's tests, written as the client application is
    default-jdk-headless
    # typing on Wayland: a headless compositor, a private session bus for the stand-in portal, a
    # screenshot tool for the compositor
    sway dbus-daemon grim
    # setxkbmap, to switch a virtual display's layout
    x11-xkb-utils
    # the virtual machine of tests/vm: an emulator, a static shell for its initramfs, udev, the
    # tools that unpack its kernel and strip the programs it carries
    qemu-system-x86 busybox-static udev xz-utils binutils
    # the package's checks
    appstream lintian
    # the sanitizer and fuzzing builds
    clang libclang-rt-14-dev
)

packages=("${run_packages[@]}")
[ "$preset" = --run ] || packages+=("${test_packages[@]}")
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
if [ "$preset" = --run ]; then
    # A build folder set up for the tests already (test.sh) keeps them; a new one is made without
    # them, since their packages may be missing.
    if grep -qs '^TELLGATE_TESTS:BOOL=ON$' build/CMakeCache.txt; then
        cmake --preset default >/dev/null
    else
        cmake --preset default -DTELLGATE_TESTS=OFF -DTELLGATE_BENCH=OFF >/dev/null
    fi
    cmake --build --preset default --target tellgate
    exit
fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
