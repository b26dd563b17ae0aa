#!/usr/bin/env bash
# Pictures of Tellgate's window under a headless Wayland compositor (sway), as a user of a wlroots
# desktop sees it: without a tray (the window stays open and the log says why), and with
# swaybar's tray (the window waits there; a second start brings it forward).
#
#   tools/wayland_screenshot.sh [FOLDER]
#
# FOLDER defaults to ./shots; the pictures are wayland-no-tray.png, wayland-tray.png and
# wayland-second-start.png. Needs sway, grim and dbus-daemon. sway refuses root, so as root
# everything runs as the first ordinary user (uid 1000), else as nobody.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out=$(realpath -m "${1:-shots}")
tellgate=$here/build/src/tellgate
[ -x "$tellgate" ] || { echo "wayland_screenshot: no $tellgate (build first)" >&2; exit 1; }
for tool in sway grim dbus-daemon swaymsg; do
    command -v "$tool" >/dev/null || { echo "wayland_screenshot: $tool is missing" >&2; exit 1; }
done
mkdir -p "$out"

as_user=()
if [ "$(id -u)" -eq 0 ]; then
    user=$(getent passwd 1000 | cut -d: -f1)
    [ -n "$user" ] || user=nobody
    [ -n "$user" ] || { echo "wayland_screenshot: no ordinary user to run sway as" >&2; exit 1; }
    as_user=(setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups)
fi

work=$(mktemp -d)
pids=''
stop_all() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    for pid in $pids; do wait "$pid" 2>/dev/null || true; done
    if [ -n "${KEEP_WORK:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap stop_all EXIT INT TERM
[ ${#as_user[@]} -eq 0 ] || chown "$user" "$work"
chmod 700 "$work"

wait_for() {
    for _ in $(seq 100); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    return 1
}

# One session: a bus of its own, sway on it (with a bar and its tray when $1 is "tray"), and
# Tellgate's window in it.
start_session() {
    session=$work/$1
    mkdir -p "$session" "$session/runtime" "$session/config" "$session/state"
    {
        echo "xwayland disable"
        echo "output HEADLESS-1 resolution 1024x640"
        if [ "$1" = tray ]; then
            printf 'bar {\n    position top\n'
            printf '    status_command while echo Tellgate under sway; do sleep 60; done\n'
            printf '    tray_output *\n}\n'
        fi
    } > "$session/sway.conf"
    cat > "$session/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=$session/runtime</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
CONF
    [ ${#as_user[@]} -eq 0 ] || chown -R "$user" "$session"
    chmod 700 "$session/runtime"
    env=(env -i PATH="$PATH" HOME="$session" XDG_RUNTIME_DIR="$session/runtime"
         XDG_CONFIG_HOME="$session/config" XDG_STATE_HOME="$session/state"
         XKB_DEFAULT_LAYOUT=fr)
    "${as_user[@]}" "${env[@]}" dbus-daemon --config-file="$session/bus.conf" --nofork \
        --print-address=1 > "$session/bus.address" 2>/dev/null &
    pids="$! $pids"
    wait_for test -s "$session/bus.address"
    env+=(DBUS_SESSION_BUS_ADDRESS="$(head -1 "$session/bus.address")")
    "${as_user[@]}" "${env[@]}" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
        WLR_RENDERER=pixman sway -c "$session/sway.conf" > "$session/sway.log" 2>&1 &
    pids="$! $pids"
    wait_for ls "$session/runtime/wayland-1"
    env+=(WAYLAND_DISPLAY=wayland-1 SWAYSOCK="$(ls "$session"/runtime/sway-ipc.*.sock)")
    if [ "$1" = tray ]; then sleep 1; fi  # swaybar's tray watcher comes up after sway
    "${as_user[@]}" "${env[@]}" "$tellgate" --port 0 --keys virtual-keyboard \
        > "$session/tellgate.log" 2>&1 &
    pids="$! $pids"
}

shoot() {
    sleep 1.5  # the window's first frames
    "${as_user[@]}" "${env[@]}" grim "$session/shot.png"
    cp "$session/shot.png" "$out/$1"
    echo "wayland_screenshot: $out/$1"
}

start_session no-tray
wait_for "${as_user[@]}" "${env[@]}" sh -c "swaymsg -t get_tree | grep -q '\"app_id\": \"org.example.tellgate\"'"
shoot wayland-no-tray.png

start_session tray
sleep 2
shoot wayland-tray.png
# A second start, as the menu entry would: the running copy's window comes forward.
"${as_user[@]}" "${env[@]}" XDG_ACTIVATION_TOKEN=screenshot-token "$tellgate" --port 0 \
    >> "$session/second.log" 2>&1 || true
wait_for "${as_user[@]}" "${env[@]}" sh -c "swaymsg -t get_tree | grep -q '\"app_id\": \"org.example.tellgate\"'"
shoot wayland-second-start.png
for log in "$work"/*/tellgate.log; do echo "== $log"; cat "$log"; done
