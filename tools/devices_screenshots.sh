#!/bin/sh
# Takes pictures of the window's Devices dialog and of its Learn..., on a virtual X display of
# their own, showing the devices of the window tests' fixture (a microphone without a profile, a
# pedal with one), since a build machine rarely has a dictation device; then the same with the
# microphone naming itself with a line feed and a right-to-left override in its name.
#
#   tools/devices_screenshots.sh [FOLDER] [SHOTS-PROGRAM]
#
# FOLDER defaults to build/, where devices-dialog.png, learn-dialog.png and learn-saved.png are
# written, and the same names ending in -named.png; the program to
# build/tests/qt/tellgate_devices_shots. Needs Xvfb and xprop; uses openbox as the
# window manager when it is installed (see virtual_display.sh).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-$here/build}
shots=${2:-$here/build/tests/qt/tellgate_devices_shots}
[ -x "$shots" ] || { echo "devices_screenshots: no $shots (build first)" >&2; exit 1; }
. "$here/tools/virtual_display.sh"
need_tools devices_screenshots Xvfb xprop
start_display devices_screenshots 1024x768x24

mkdir -p "$folder"
QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" "$shots" "$folder"
QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" "$shots" "$folder" "$(printf 'Acme\nMic \342\200\256evil')"
