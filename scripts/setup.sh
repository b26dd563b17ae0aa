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
    libgtest-dev libgmock-dev libxkbcommon-dev
    libevdev-dev libudev-dev libtomlplusplus-dev
    # typing on Wayland: the compositor's virtual keyboard (wayland-client, its protocol glue made
    # by wayland-scanner) and the desktop's portal over the session bus (sd-bus); Qt's Wayland
    # platform for the window
    libwayland-dev libwayland-bin wayland-protocols libsystemd-dev qt6-wayland
    # to test: a virtual X display (and a window manager, which hides a minimised window), a
    # plain TCP client, the validators of the installed files
    xvfb xauth x11-utils xdotool socat desktop-file-utils man-db systemd dpkg-dev file openbox
    netcat-openbsd
    # the Java client of the link's tests, written as the client application is
    default-jdk-headless
    # typing on Wayland: a headless compositor, a private session bus for the stand-in portal, a
    # screenshot tool for the compositor
    sway dbus-daemon grim
    # the keyboard layouts, and setxkbmap to switch a virtual display's layout
    xkb-data x11-xkb-utils
    # the virtual machine of tests/vm: an emulator, a static shell for its initramfs, udev, libevdev,
    # the tools that unpack its kernel and strip the programs it carries
    qemu-system-x86 busybox-static udev libevdev-dev xz-utils binutils
    # the package's checks
    appstream lintian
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
