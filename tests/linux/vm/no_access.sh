# A device whose buttons Tellgate may not read holds none of its nodes. Tellgate runs as nobody; the
# foot switch's event node may be opened (as for a user of the group input), its raw node, which
# carries the pedals, may not. The log says the device cannot be read, why, and the fix; the event
# node is left to other programs, which may even grab it; "status" answers none. Once the raw node
# may be opened, the switch is read and announced, and only then is its event node held.
. /opt/tellgate/lib.sh
. /opt/tellgate/driver_lib.sh

vec_pedal_start
event=$(node pedal event)
raw=$(node pedal hidraw)
chmod 0666 "$event"
start tellgate as_user nobody tellgate --headless --driver linux
wait_for /tmp/tellgate.out '^----- Waiting for client to connect' 20
wait_for /tmp/tellgate.out "^Cannot read Foot switch \\(05f3:00ff\\), so none of its nodes is held: cannot open $raw: Permission denied; the udev rule 70-tellgate-devices.rules gives the user at the seat access"
client_start client
send client status
wait_for /tmp/client.out '^none$'
grep -q '^Device added' /tmp/tellgate.out && { show /tmp/tellgate.out; fail "an unreadable device was announced"; }

# The pedal's keys reach another program, which may grab the event node itself.
vdev_start free read "$event" --grab --count 2
send pedal "input 02"
send pedal "input 00"
finish free || { show /tmp/free.out; fail "the event node's keys did not reach another program"; }

chmod 0666 "$raw"
wait_for /tmp/tellgate.out "^Opened $raw of Foot switch \\(05f3:00ff\\) after all$"
wait_for /tmp/tellgate.out '^Device added: Foot switch \(05f3:00ff\), profile foot-switch-05f3-00ff$'
# Read now, Tellgate holds the event node: another grab is refused.
start taken vdev read "$event" --grab --count 1 --timeout 10
finish taken && fail "the event node of a device read was not held"
wait_for /tmp/taken.out "cannot grab $event: Device or resource busy"
send client status
wait_for /tmp/client.out '^connected$'
send pedal "input 02"
wait_for /tmp/client.out '^PLAY_P$'
echo "a device Tellgate may not read holds nothing: ok"
