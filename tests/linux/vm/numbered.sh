# A device of a shipped profile's ids and collection whose descriptor numbers its reports (report
# id 1), while the profile's bytes assume none: the log names it, and nothing of it is read or
# written; the same device without numbered reports is read.
. /opt/tellgate/lib.sh

numbered=06a0ff0901a1018501150026ff007508950909018102950909019102c0
tellgate_start --driver linux
client_start client
vdev_start mic uhid --id 0911:0c1c --name "SpeechMike Premium" --descriptor "$numbered"
hidraw=$(node mic hidraw)
wait_for /tmp/tellgate.out "^Not reading $hidraw of SpeechMike Premium \\(0911:0c1c\\): its reports begin with a report id, but profile speechmike-premium-0911-0c1c reads and writes them without one\$"
send mic "input 01800000000000000001"
send client status
wait_for /tmp/client.out '^none$'
grep -q '^Device added' /tmp/tellgate.out && fail "a device it may not read was added"
grep -q '^output ' /tmp/mic.out && fail "a device it may not read was written"
send mic quit
finish mic

vdev_start mic uhid --id 0911:0c1c --name "SpeechMike Premium" \
    --descriptor 06a0ff0901a101150026ff007508950909018102950909019102c0
wait_for /tmp/tellgate.out '^Device added: SpeechMike Premium \(0911:0c1c\), profile speechmike-premium-0911-0c1c$'
send mic "input 800000000000000001"
wait_for /tmp/client.out '^RECORD_P$'
echo "a device numbered otherwise than its profile: ok"
