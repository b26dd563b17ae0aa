# A device whose lamps are feature reports stops answering (vdev holds every SET_REPORT, and the
# kernel waits about 5 s for each): the client's status and the device's buttons are answered
# at once all the same, of the lamp words sent meanwhile only the latest is written next, and
# neither a device pulled out nor one present while a write hangs holds up Tellgate's end.
. /opt/tellgate/lib.sh
. /opt/tellgate/driver_lib.sh

export XDG_CONFIG_HOME=/opt/tellgate/stall
# Vendor page: two input bytes, two output bytes, two feature bytes; no report ids.
descriptor=0600ff0901a101150026ff00750895020901810295020901910295020901b102c0
stalling_mic() {
    vdev_start mic uhid --id 0911:149b --name "Stalling Mic" --descriptor "$descriptor"
    wait_count /tmp/tellgate.out '^Device added: Stalling Mic \(0911:149b\), profile stall-mic$' "$1"
}
tellgate_start --driver linux
stalling_mic 1
client_start client
wait_for /tmp/mic.out '^set_report feature 0 000000$'

send mic hold
wait_for /tmp/mic.out '^holding$'
send client rec
wait_for /tmp/mic.out '^set_report feature 0 000100$'
# Written one after the other on the loop, these would hold it for half a minute.
for word in ins cmd off ins rec cmd; do send client "$word"; done
send client status
wait_for /tmp/client.out '^connected$' 10
send mic "input 0100"
wait_for /tmp/client.out '^RECORD_P$' 10
# Once the kernel gives up on the write that hung, the latest state is the next one written.
wait_for /tmp/mic.out '^set_report feature 0 000400$' 20
send mic release
expect_lines "$(grep '^set_report' /tmp/mic.out)" "set_report feature 0 000000
set_report feature 0 000100
set_report feature 0 000400" "the lamp writes"

# Pulled out while a write hangs: the device goes, and the link goes on.
send mic hold
wait_for /tmp/mic.out '^holding$'
send client ins
wait_for /tmp/mic.out '^set_report feature 0 000200$'
send mic quit
finish mic
wait_for /tmp/tellgate.out '^Device removed: Stalling Mic'
send client status
wait_for /tmp/client.out '^none$' 10

# Present with a write that hangs at the end: Tellgate ends all the same.
stalling_mic 2
send mic hold
wait_for /tmp/mic.out '^holding$'
send client rec
wait_for /tmp/mic.out '^set_report feature 0 000100$'
kill -TERM "$(cat /tmp/tellgate.pid)"
finish tellgate 10
echo "a device whose writes hang: ok"
