#!/bin/sh
# Takes pictures of the window's Devices dialog and of its Learn..., on a virtual X display of
# their own, showing the devices of the window tests' fixture (a microphone without a profile, a
# pedal with one), since a build machine rarely has a dictation device.
#
#   tools/devices_screenshots.sh [FOLDER] [SHOTS-PROGRAM]
#
# FOLDER defaults to build/, where devices-dialog.png and learn-dialog.png are written; the
# program to build/tests/qt/tellgate_devices_shots. Needs Xvfb and xprop; uses openbox as the
# window manager when it is installed, so that the dialogs get their frames.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-$here/build}
shots=${2:-$here/build/tests/qt/tellgate_devices_shots}
[ -x "$shots" ] || { echo "devices_screenshots: no $shots (build first)" >&2; exit 1; }
for tool in Xvfb xprop; do
    command -v "$tool" >/dev/null || { echo "devices_screenshots: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid='' wm_pid=''
cleanup() {
    for pid in $wm_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
    for pid in $wm_pid $xvfb_pid; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Polls a command until it succeeds, for at most ten seconds.
wait_for() {
    tries=0
    until "$@" >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ "$tries" -lt 100 ] || return 1
        sleep 0.1
    done
}
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }

mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/displayfd" 2>"$work/xvfb.log" &
xvfb_pid=$!
read -r display_number <"$work/displayfd"
export DISPLAY=":$display_number"
unset WAYLAND_DISPLAY

if command -v openbox >/dev/null; then
    HOME="$work" openbox >"$work/wm.log" 2>&1 &
    wm_pid=$!
    wait_for wm_ready || echo "devices_screenshots: openbox did not start; going on without it" >&2
fi

mkdir -p "$folder"
QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" "$shots" "$folder"
