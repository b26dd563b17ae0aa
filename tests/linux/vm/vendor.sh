# A vendor device (uhid 0911:149a, vendor-defined reports) with a profile that maps report bits:
# its buttons reach the client, every lamp word writes the profile's output report, and a
# blinking state that the device cannot make is blinked by Tellgate.
. /opt/tellgate/lib.sh
. /opt/tellgate/driver_lib.sh

export XDG_CONFIG_HOME=/opt/tellgate/config
descriptor=0600ff0901a101150026ff007508950209018102950209019102c0
vdev_start mic uhid --id 0911:149a --name "Vendor Recorder" --descriptor "$descriptor"
tellgate_start --driver linux
wait_for /tmp/tellgate.out '^Device added: Vendor Recorder \(0911:149a\), profile vendor-mic$'
client_start client
send client status
wait_for /tmp/client.out '^connected$'

for report in 0100 0300 0200 0280 0000; do send mic "input $report"; done
wait_count /tmp/client.out '_[PR]$' 6
expect_lines "$(client_lines client | grep -v connected)" "RECORD_P
PLAY_P
RECORD_R
STOP_P
PLAY_R
STOP_R" "the buttons' lines"

# The greeting put the lamps out; then each word, one at a time (of words that come faster than
# the device takes them, only the latest waits).
wait_count /tmp/mic.out '^output 000000$' 1
written=1
for word in rec recbl ins cmd off; do
    send client "$word"
    written=$((written + 1))
    wait_count /tmp/mic.out '^output ' "$written"
done
expect_lines "$(grep '^output ' /tmp/mic.out)" "output 000000
output 000100
output 001100
output 000200
output 000400
output 000000" "the reports written for rec, recbl, ins, cmd, off"

# insbl has no report of its own: ins and off take turns, on Tellgate's timer.
send client insbl
wait_count /tmp/mic.out '^output 000200$' 3
wait_count /tmp/mic.out '^output 000000$' 3
send client cmdbl
wait_count /tmp/mic.out '^output 000400$' 3
echo "vendor device through a profile of report bits: ok"
