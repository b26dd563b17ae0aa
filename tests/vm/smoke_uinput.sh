# A uinput device made by vdev gets its event node, and vdev's reader sees its keys in order.
. /opt/tellgate/lib.sh

vdev_start pedal uinput --id 05f3:00ff --name "VEC USB Footpedal" --keys KEY_F14,KEY_F15,KEY_F16 \
    --leds LED_MISC
event=$(node pedal event)
[ -c "$event" ] || fail "no event node: $event"
grep -q '^N: Name="VEC USB Footpedal"$' /proc/bus/input/devices || fail "the device is not listed"
grep -A5 'Vendor=05f3 Product=00ff' /proc/bus/input/devices | grep -q "$(basename "$event")" ||
    fail "$event is not the node of 05f3:00ff"

vdev_start reader read "$event" --count 4 --timeout 10
send pedal "press KEY_F14"
send pedal "tap KEY_F16"
send pedal "release KEY_F14"
finish reader || { show /tmp/reader.out; fail "the reader did not see four events"; }
expect_lines "$(events reader)" "KEY_F14 1
KEY_F16 1
KEY_F16 0
KEY_F14 0" "key events"

# A reader that finds the device by its name and grabs it keeps every other reader out; once it
# lets go, the other reader's first events are the ones after the grab.
vdev_start grabber read --name "VEC USB Footpedal" --grab --count 2 --timeout 10
vdev_start other read "$event" --count 2 --timeout 10
send pedal "tap KEY_F15"
finish grabber || { show /tmp/grabber.out; fail "the grabbing reader did not see the tap"; }
expect_lines "$(events grabber)" "KEY_F15 1
KEY_F15 0" "events of the grabbing reader"
send pedal "tap KEY_F14"
finish other || { show /tmp/other.out; fail "the other reader did not see the later tap"; }
expect_lines "$(events other)" "KEY_F14 1
KEY_F14 0" "events of the reader kept out by the grab"

# Another user may not open the node (devtmpfs makes it root's alone), nor pass arguments amiss.
as_user nobody sh -c 'echo "$(id -un) <$1> <$2> $XDG_RUNTIME_DIR"' sh "two words" "" >/tmp/as.out 2>&1
expect_lines "$(cat /tmp/as.out)" "nobody <two words> <> /run/user/65534" "what a command as nobody saw"
as_user nobody vdev read "$event" --timeout 1 >/tmp/nobody.out 2>&1 && fail "nobody could open $event"
grep -q 'Permission denied' /tmp/nobody.out || { show /tmp/nobody.out; fail "no permission error"; }

# A lamp set through the event node reaches the device's side.
vdev led "$event" LED_MISC 1 || fail "cannot set the LED"
wait_for /tmp/pedal.out '^led LED_MISC 1$'

send pedal quit
finish pedal
[ -e "$event" ] && fail "$event is still there after the device went"
echo "uinput device, reader, grab and LED: ok"
