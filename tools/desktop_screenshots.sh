#!/bin/sh
# Takes pictures of Tellgate as a desktop user meets it, on a virtual X display of its own with a
# window manager and a tray: the notice that the close box shows the first time it hides the
# window, and File > Settings... with buttons bound for use without a client, one of them learned
# from the (simulated) device as a user does it: Learn..., the device's button, the shortcut
# pressed on the keyboard.
#
#   tools/desktop_screenshots.sh [FOLDER] [BUILD]
#
# FOLDER defaults to build/, where close-notice.png, settings-buttons.png, settings-error.png and
# the settings file saved (settings-buttons.toml) are written; BUILD to
# build/ (its src/tellgate and tests/support/tellgate_tray_host). Needs Xvfb, xdotool, xprop,
# ImageMagick's import and openbox.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-$here/build}
build=${2:-$here/build}
tellgate=$build/src/tellgate
tray=$build/tests/support/tellgate_tray_host
for program in "$tellgate" "$tray"; do
    [ -x "$program" ] || { echo "desktop_screenshots: no $program (build first)" >&2; exit 1; }
done
. "$here/tools/virtual_display.sh"
need_tools desktop_screenshots Xvfb xdotool xprop import openbox python3
start_display desktop_screenshots 1024x768x24

"$tray" >"$work/tray.out" 2>&1 &
stop_first="$stop_first $!"
wait_for grep -q ready "$work/tray.out"

mkdir -p "$work/config/tellgate" "$work/runtime" "$folder"
cat >"$work/config/tellgate/tellgate.toml" <<'TOML'
[buttons]
play = "space+ctrl"
ffwd = { shortcut = "right+ctrl", hold = true }
TOML
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])')
run() { XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" "$tellgate" "$@"; }
run --port "$port" --keys none >"$work/tellgate.out" 2>"$work/tellgate.err" &
stop_first="$! $stop_first"

caption='^Tellgate '
wait_for xdotool search --name "$caption" || {
    echo "desktop_screenshots: the window did not appear" >&2
    cat "$work/tellgate.err" >&2
    exit 1
}
window=$(xdotool search --name "$caption" | head -n 1)

# Painting is done when two pictures in a row are the same.
shoot() {
    import -window root "$work/previous.png"
    tries=0
    while :; do
        sleep 0.2
        import -window root "$1"
        cmp -s "$1" "$work/previous.png" && break
        tries=$((tries + 1))
        [ "$tries" -lt 25 ] || break
        cp "$1" "$work/previous.png"
    done
    echo "$1"
}

# Shown as a second start shows it, then closed with the window manager's close (alt+F4).
run --port 0 >/dev/null 2>&1
wait_for xdotool search --onlyvisible --name "$caption"
xdotool windowactivate --sync "$window" key alt+F4
wait_for xdotool search --onlyvisible --name '^Tellgate runs on$'
shoot "$folder/close-notice.png"
notice=$(xdotool search --onlyvisible --name '^Tellgate runs on$' | head -n 1)
xdotool windowactivate --sync "$notice" key Return

# File > Settings..., a button learned and its shortcut pressed.
run --port 0 >/dev/null 2>&1
wait_for xdotool search --onlyvisible --name "$caption"
xdotool windowactivate --sync "$window" key alt Down Return
wait_for xdotool search --onlyvisible --name '^Tellgate Settings$'
settings=$(xdotool search --onlyvisible --name '^Tellgate Settings$' | head -n 1)
# Learn... (alt+L), the foot switch's left pedal pressed, the shortcut pressed, "held" ticked.
xdotool windowactivate --sync "$settings" key alt+l
sleep 0.3
run sim press frwd --fsw >/dev/null
run sim release frwd --fsw >/dev/null
sleep 0.3
xdotool key ctrl+Left Tab space
shoot "$folder/settings-buttons.png"
# A shortcut typed wrong: Save shows why, under notes that stay whole.
xdotool key shift+Tab End
for _ in 1 2 3 4 5 6 7 8 9 10; do xdotool key BackSpace; done
xdotool type left+ctl
xdotool key Return
shoot "$folder/settings-error.png"
xdotool key ctrl+Left Return
wait_for sh -c "grep -q 'frwd = { shortcut = \"left+ctrl\", hold = true }' '$work/config/tellgate/tellgate.toml'" || {
    echo "desktop_screenshots: the learned binding was not saved:" >&2
    cat "$work/config/tellgate/tellgate.toml" >&2
    exit 1
}
cp "$work/config/tellgate/tellgate.toml" "$folder/settings-buttons.toml"
