# Plugged in and pulled out while Tellgate runs (with udevd, as on a desktop): one log line each
# way, "status" answers connected and then none, and a pedal held while its device goes is let go.
. /opt/tellgate/lib.sh
. /opt/tellgate/driver_lib.sh

tellgate_start --driver linux
client_start client
send client status
wait_for /tmp/client.out '^none$'

vec_pedal_start
wait_for /tmp/tellgate.out '^Device added: Foot switch \(05f3:00ff\), profile foot-switch-05f3-00ff$'
send client status
wait_for /tmp/client.out '^connected$'

send pedal "input 02"
wait_for /tmp/client.out '^PLAY_P$'
send pedal quit
finish pedal
wait_for /tmp/tellgate.out '^Device removed: Foot switch \(05f3:00ff\), profile foot-switch-05f3-00ff$'
wait_for /tmp/client.out '^PLAY_R$'
send client status
wait_count /tmp/client.out '^none$' 2
expect_lines "$(grep -c '^Device ' /tmp/tellgate.out)" "3" "device lines (opened, added, removed)"

# And again: the device comes back with nothing held from before.
vec_pedal_start
wait_count /tmp/tellgate.out '^Device added: ' 2
send pedal "input 02"
wait_count /tmp/client.out '^PLAY_P$' 2
echo "hot-plug: ok"
