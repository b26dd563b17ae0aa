# A uhid device with a vendor-defined descriptor (a 2-byte input and a 2-byte output report) gets
# a hidraw node; reports pass both ways between vdev and that node.
. /opt/tellgate/lib.sh

# Usage page 0xff00, one application collection: two input bytes, two output bytes, no report ids.
descriptor=0600ff0901a101150026ff007508950209018102950209019102c0
vdev_start dev uhid --id 0911:149a --name "Vendor Recorder" --descriptor "$descriptor"
hidraw=$(node dev hidraw)
[ -c "$hidraw" ] || fail "no hidraw node: $hidraw"
grep -q '^HID_ID=0003:00000911:0000149A$' "/sys/class/hidraw/$(basename "$hidraw")/device/uevent" ||
    fail "$hidraw is not the node of 0911:149a"

# The first byte written to a hidraw node is the report id, 0 on a device without ids.
start reader sh -c "dd if=$hidraw bs=64 count=1 2>/dev/null | od -An -tx1"
wait_for /tmp/dev.out '^open$' 10
printf '\000\022\064' >"$hidraw" || fail "cannot write to $hidraw"
wait_for /tmp/dev.out '^output ' 10
expect_lines "$(grep '^output ' /tmp/dev.out)" "output 001234" "output reports seen by vdev"

send dev "input abcd"
finish reader || fail "reading $hidraw failed"
expect_lines "$(tr -s ' ' </tmp/reader.out | sed 's/^ //')" "ab cd" "input report read from $hidraw"

send dev quit
finish dev
[ -e "$hidraw" ] && fail "$hidraw is still there after the device went"
echo "uhid device and its hidraw node: ok"
