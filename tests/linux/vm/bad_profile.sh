# A profile with a mistake: one error line naming its file, line, column and key; the shipped
# profile still loads and its device still works.
. /opt/tellgate/lib.sh
. /opt/tellgate/driver_lib.sh

export XDG_CONFIG_HOME=/opt/tellgate/bad
vec_pedal_start
tellgate_start --driver linux
wait_for /tmp/tellgate.out '^Device profile /opt/tellgate/bad/tellgate/devices/broken.toml:5:10: match.vendor: expected a whole number from 0 to 65535 \(skipped\)$'
expect_lines "$(grep -c 'broken.toml' /tmp/tellgate.out)" "1" "error lines for the broken profile"
wait_for /tmp/tellgate.out '^Device added: Foot switch \(05f3:00ff\), profile foot-switch-05f3-00ff$'
client_start client
send pedal "input 04"; send pedal "input 00"
wait_for /tmp/client.out '^FFWD_R$'
echo "a broken profile beside a good one: ok"
