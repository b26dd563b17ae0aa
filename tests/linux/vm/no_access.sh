# A device that Tellgate may not open (Tellgate runs as nobody, the node is root's): the log line
# names the node and the fix, and Tellgate goes on without it.
. /opt/tellgate/lib.sh
. /opt/tellgate/driver_lib.sh

vec_pedal_start
event=$(node pedal event)
start tellgate as_user nobody tellgate --headless --driver linux
wait_for /tmp/tellgate.out '^----- Waiting for client to connect' 20
wait_for /tmp/tellgate.out "^Cannot open $event of Foot switch \\(05f3:00ff\\): Permission denied; the udev rule 70-tellgate-devices.rules gives the user at the seat access"
wait_for /tmp/tellgate.out '^No recognized devices are connected!$'
client_start client
send client status
wait_for /tmp/client.out '^none$'
echo "a device Tellgate may not open: ok"
