# A uhid device with a vendor-defined descriptor (2-byte input, output and feature reports) gets a
# hidraw node; reports pass both ways between vdev's two ends, and feature requests are answered.
. /opt/tellgate/lib.sh

# Usage page 0xff00, one application collection, no report ids.
descriptor=0600ff0901a101150026ff00750895020901810295020901910295020901b102c0
vdev_start dev uhid --id 0911:149a --name "Vendor Recorder" --descriptor "$descriptor"
hidraw=$(node dev hidraw)
[ -c "$hidraw" ] || fail "no hidraw node: $hidraw"
grep -q '^HID_ID=0003:00000911:0000149A$' "/sys/class/hidraw/$(basename "$hidraw")/device/uevent" ||
    fail "$hidraw is not the node of 0911:149a"

vdev_start raw hidraw "$hidraw"
wait_for /tmp/dev.out '^open$'
# The first byte of a report written to a hidraw node is its id, 0 on a device without ids.
send raw "write 001234"
wait_for /tmp/dev.out '^output '
send dev "input abcd"
wait_for /tmp/raw.out '^input '
send raw "set_feature 00beef"
wait_for /tmp/dev.out '^set_report '
send raw "get_feature 0 3"
wait_for /tmp/raw.out '^feature '
send dev "reply feature 0 000102"
send raw "get_feature 0 3"
wait_for /tmp/raw.out '^feature 000102$'
expect_lines "$(grep -v '^ready' /tmp/raw.out)" "input abcd
feature 00beef
feature 000102" "what the hidraw end read"

send raw quit
finish raw
wait_for /tmp/dev.out '^close$'
expect_lines "$(grep -vE '^(hidraw|ready)' /tmp/dev.out)" "open
output 001234
set_report feature 0 00beef
get_report feature 0
get_report feature 0
close" "what the uhid end received"

send dev quit
finish dev
[ -e "$hidraw" ] && fail "$hidraw is still there after the device went"

# A HID device with standard usages, as a foot switch that reports F14-F16 as keyboard keys: the
# kernel gives it an event node beside its hidraw node, and its input reports become key events.
keyboard=05010906a10105071969296b1500250175019503810295058101c0
vdev_start pedal uhid --id 05f3:00ff --name "Foot switch" --descriptor "$keyboard"
[ -c "$(node pedal hidraw)" ] || fail "the foot switch has no hidraw node"
event=$(node pedal event)
[ -c "$event" ] || { show /tmp/pedal.out; fail "the foot switch has no event node"; }
vdev_start keys read "$event" --count 4 --timeout 10
send pedal "input 01"
send pedal "input 05"
send pedal "input 00"
finish keys || { show /tmp/keys.out; fail "its reports did not all become key events"; }
expect_lines "$(events keys)" "KEY_F14 1
KEY_F16 1
KEY_F14 0
KEY_F16 0" "key events of the foot switch"
echo "uhid devices, their hidraw and event nodes: ok"
