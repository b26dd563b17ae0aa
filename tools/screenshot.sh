#!/bin/sh
# Takes a picture of Tellgate's main window, restored, on a virtual X display of its own.
#
#   tools/screenshot.sh [OUTPUT.png] [TELLGATE]
#
# OUTPUT defaults to build/screenshot.png, TELLGATE to build/src/tellgate. Needs Xvfb, xdotool
# and ImageMagick's import; uses openbox as the window manager when it is installed (see
# virtual_display.sh).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
output=${1:-$here/build/screenshot.png}
tellgate=${2:-$here/build/src/tellgate}
[ -x "$tellgate" ] || { echo "screenshot: no tellgate at $tellgate (build first)" >&2; exit 1; }
. "$here/tools/virtual_display.sh"
need_tools screenshot Xvfb xdotool xprop import python3
start_display screenshot 640x480x24

# A port nobody listens on, so that this copy runs beside any other.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])')
mkdir -m 700 "$work/runtime"
# Settings of its own: the window opens at its first size, and the user's saved one stays as it is.
XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" "$tellgate" --port "$port" --keys none \
    >"$work/tellgate.out" 2>"$work/tellgate.err" &
stop_first=$!

# The caption begins with the name; Qt's own helper windows are named "... for tellgate".
caption='^Tellgate '
wait_for xdotool search --name "$caption" || {
    echo "screenshot: the window did not appear" >&2
    cat "$work/tellgate.err" >&2
    exit 1
}
window=$(xdotool search --name "$caption" | head -n 1)
# The window starts minimised; bring it back as a user would.
xdotool windowmap "$window" 2>/dev/null || true
xdotool windowactivate "$window" 2>/dev/null || true
wait_for xdotool search --onlyvisible --name "$caption"

# Painting is done when two pictures in a row are the same.
mkdir -p "$(dirname "$output")"
import -window root "$work/previous.png"
tries=0
while :; do
    sleep 0.2
    import -window root "$output"
    cmp -s "$output" "$work/previous.png" && break
    tries=$((tries + 1))
    [ "$tries" -lt 25 ] || break
    cp "$output" "$work/previous.png"
done
echo "$output"
