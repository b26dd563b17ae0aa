# With udev in the machine, a device that comes and goes is announced by udev (as libudev's
# monitor sees it) with the properties a desktop gives it.
. /opt/tellgate/lib.sh

start monitor udevadm monitor --udev --property --subsystem-match=input
wait_for /tmp/monitor.out '^monitor will print'
vdev_start pedal uinput --id 05f3:00ff --name "VEC USB Footpedal" --keys KEY_F14,KEY_F15,KEY_F16
event=$(node pedal event)
wait_for /tmp/monitor.out "^DEVNAME=$event\$"
udevadm settle --timeout=10
udevadm info "$event" >/tmp/info.out
for property in ID_INPUT=1 ID_INPUT_KEY=1 "DEVNAME=$event"; do
    grep -q "^E: $property\$" /tmp/info.out || { show /tmp/info.out; fail "udev gave no $property"; }
done
# Debian's rules give event nodes to the group input.
[ "$(stat -c %G:%a "$event")" = input:660 ] || fail "udev left $event as $(stat -c %U:%G:%a "$event")"
send pedal quit
finish pedal
wait_for /tmp/monitor.out '^ACTION=remove$'
echo "udev announced the device and its going: ok"
