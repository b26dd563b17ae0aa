# Events dropped by the kernel while Tellgate could not read (stopped, so that the node's buffer
# overflows): libevdev's resync brings the pedals' state back, so the client ends with the pedal
# that is held down pressed and every other pedal released. A user's profile of the shipped one's
# name replaces it here (not grabbed, so that the test can watch the pedal too).
. /opt/tellgate/lib.sh
. /opt/tellgate/driver_lib.sh

export XDG_CONFIG_HOME=/opt/tellgate/ungrabbed
pedal_start
event=$(node pedal event)
tellgate_start --driver linux
wait_for /tmp/tellgate.out '^Device added: Foot switch \(05f3:00ff\), profile foot-switch-05f3-00ff$'
client_start client
# A reader of its own, to see when the pedal has sent everything: its last event is F15 going down
# (a reader that falls behind loses older events, never the last).
vdev_start watcher read "$event" --timeout 60
send pedal "tap KEY_F16"
wait_for /tmp/client.out '^FFWD_R$'

kill -STOP "$(cat /tmp/tellgate.pid)"
i=0
while [ $i -lt 60 ]; do
    send pedal "tap KEY_F14"
    i=$((i + 1))
done
send pedal "press KEY_F14"
send pedal "press KEY_F15"
wait_for /tmp/watcher.out '^KEY_F15 1$' 30
kill -CONT "$(cat /tmp/tellgate.pid)"
wait_for /tmp/client.out '^PLAY_P$'
wait_for /tmp/client.out '^FRWD_P$'
presses=$(grep -c '^FRWD_P$' /tmp/client.out)
releases=$(grep -c '^FRWD_R$' /tmp/client.out)
[ "$presses" -le 60 ] || fail "no events were dropped ($presses presses came): the test proves nothing"
# Held down at the end, so pressed once more than released.
[ "$presses" -eq $((releases + 1)) ] ||
    { show /tmp/client.out; fail "FRWD pressed $presses times, released $releases"; }
echo "resync after dropped events: ok ($((presses - 1)) of 60 taps came through)"
