#!/bin/sh
# Takes a picture of Tellgate's main window, restored, on a virtual X display of its own.
#
#   tools/screenshot.sh [OUTPUT.png] [TELLGATE]
#
# OUTPUT defaults to build/screenshot.png, TELLGATE to build/src/tellgate. Needs Xvfb, xdotool
# and ImageMagick's import; uses openbox as the window manager when it is installed, so that the
# window gets its frame and title bar (without one the window shows bare).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
output=${1:-$here/build/screenshot.png}
tellgate=${2:-$here/build/src/tellgate}
[ -x "$tellgate" ] || { echo "screenshot: no tellgate at $tellgate (build first)" >&2; exit 1; }
for tool in Xvfb xdotool xprop import python3; do
    command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
chmod 700 "$work"
xvfb_pid='' wm_pid='' app_pid=''
cleanup() {
    for pid in $app_pid $wm_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
    for pid in $app_pid $wm_pid $xvfb_pid; do wait "$pid" 2>/dev/null || true; done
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

# A window manager announces itself on the root window.
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }

# A free display: the server picks the number itself and writes it to the descriptor.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/displayfd" 2>"$work/xvfb.log" &
xvfb_pid=$!
read -r display_number <"$work/displayfd"
export DISPLAY=":$display_number"
unset WAYLAND_DISPLAY

if command -v openbox >/dev/null; then
    HOME="$work" openbox >"$work/wm.log" 2>&1 &
    wm_pid=$!
    wait_for wm_ready || echo "screenshot: openbox did not start; going on without it" >&2
fi

# A port nobody listens on, so that this copy runs beside any other.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])')
mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" "$tellgate" --port "$port" --keys none \
    >"$work/tellgate.out" 2>"$work/tellgate.err" &
app_pid=$!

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
