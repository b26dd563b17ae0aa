# Sourced by the tools that take pictures, not run: a private work folder, a virtual X display of
# their own and its window manager, all gone again when the tool ends.
#
#   . "$here/tools/virtual_display.sh"
#   need_tools NAME TOOL...         # ends with "NAME: TOOL is missing" unless all are there
#   start_display NAME GEOMETRY     # Xvfb (and openbox, where installed); exports DISPLAY
#   stop_first="$stop_first $pid"   # a process of the tool's own, stopped before the display
#
# openbox gives windows their frames and title bars; without a window manager they show bare.

work=$(mktemp -d)
# Also the runtime folder of what runs on the display, which must be the user's alone.
chmod 700 "$work"
stop_first='' display_pids=''
stop_all() {
    for pid in $stop_first $display_pids; do kill "$pid" 2>/dev/null || true; done
    for pid in $stop_first $display_pids; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap stop_all EXIT INT TERM

need_tools() {
    name=$1
    shift
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$name: $tool is missing" >&2; exit 1; }
    done
}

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

start_display() {
    # A free display: the server picks the number itself and writes it to the descriptor.
    mkfifo "$work/displayfd"
    Xvfb -displayfd 3 -screen 0 "$2" -nolisten tcp 3>"$work/displayfd" 2>"$work/xvfb.log" &
    display_pids=$!
    read -r display_number <"$work/displayfd"
    export DISPLAY=":$display_number"
    unset WAYLAND_DISPLAY
    if command -v openbox >/dev/null; then
        HOME="$work" openbox >"$work/wm.log" 2>&1 &
        display_pids="$! $display_pids"
        wait_for wm_ready || echo "$1: openbox did not start; going on without it" >&2
    fi
}
