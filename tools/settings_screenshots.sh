#!/bin/sh
# Takes pictures of the window's File > Settings... on the files an editor or a slip leaves, on a
# virtual X display of its own: a file with a byte order mark and CRLF line ends opened again
# after a save that changed two settings, a shortcut typed with a slip, and a file with a mistake.
#
#   tools/settings_screenshots.sh [FOLDER] [SHOTS-PROGRAM]
#
# FOLDER defaults to build/, where settings-bom-crlf-after-save.png, settings-shortcut-slip.png,
# settings-broken-file.png and the file as saved, escaped (settings-bom-crlf-saved.txt), are
# written; the program to build/tests/qt/tellgate_settings_shots. Needs Xvfb and xprop; uses openbox as the window manager
# when it is installed (see virtual_display.sh).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-$here/build}
shots=${2:-$here/build/tests/qt/tellgate_settings_shots}
[ -x "$shots" ] || { echo "settings_screenshots: no $shots (build first)" >&2; exit 1; }
. "$here/tools/virtual_display.sh"
need_tools settings_screenshots Xvfb xprop
start_display settings_screenshots 1024x768x24

mkdir -p "$folder"
QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" "$shots" "$folder"
