# The package's postinst with udevd running: a shipped device that was plugged in before the
# devices' rule was installed gets the seat's access once the postinst has run, without being
# plugged again.
. /opt/tellgate/lib.sh

pedal=050c0903a10105091901290315002501750195038102750595018103c0
vdev_start usb uhid --id 05f3:00ff --name "USB pedal" --bus 3 --descriptor "$pedal"
udevadm settle --timeout=10

# tagged NODE: whether udev tagged it for the seat's user.
tagged() {
    udevadm info "$1" >/tmp/info.out
    grep -q ':uaccess:' /tmp/info.out
}
raw=$(node usb hidraw) event=$(node usb event)
! tagged "$raw" || fail "$raw had uaccess before the rule was installed"
cp /opt/tellgate/70-tellgate-devices.rules /etc/udev/rules.d/
udevadm settle --timeout=10
# The rule alone reaches only devices plugged in later: this one is still without access.
! tagged "$raw" || fail "$raw got uaccess without the postinst"
sh /opt/tellgate/postinst configure || fail "the postinst failed"
udevadm settle --timeout=10
for node in "$raw" "$event"; do
    tagged "$node" || { show /tmp/info.out; fail "$node has no uaccess after the postinst"; }
done
echo "the postinst applies the devices' rule to a device plugged in already: ok"
