# The udev rule made from the shipped profiles, with udevd applying it: the seat's user gets the
# raw and event nodes of a shipped device's ids on USB, over Bluetooth (its HID device's ids, no
# USB attributes) and made with uhid, and nothing of a device with other ids.
. /opt/tellgate/lib.sh

pedal=050c0903a10105091901290315002501750195038102750595018103c0
vdev_start usb uhid --id 05f3:00ff --name "USB pedal" --bus 3 --descriptor "$pedal"
vdev_start bluetooth uhid --id 05f3:00ff --name "Bluetooth pedal" --bus 5 --descriptor "$pedal"
vdev_start other uhid --id 05f3:00fe --name "Another pedal" --descriptor "$pedal"
udevadm settle --timeout=10

# tagged NODE: whether udev tagged it for the seat's user.
tagged() {
    udevadm info "$1" >/tmp/info.out
    grep -q ':uaccess:' /tmp/info.out
}
# Over Bluetooth this kernel makes no event node of the pedal's collection: its raw node it is.
for node in "$(node usb hidraw)" "$(node usb event)" "$(node bluetooth hidraw)"; do
    tagged "$node" || { show /tmp/info.out; fail "$node has no uaccess"; }
done
for kind in hidraw event; do
    ! tagged "$(node other $kind)" || { show /tmp/info.out; fail "another device's $kind node has uaccess"; }
done
echo "the devices' udev rule: ok"
