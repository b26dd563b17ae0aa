# The settings' [buttons] with the real driver and the three-pedal foot switch of its shipped
# profile: with no client, the left pedal holds ctrl+left while it is down and the middle one taps
# ctrl+space, in the order a held shortcut needs; a client that connects gets the pedals and
# nothing is typed; a mistake in the table stops the start with status 2 and its place.
. /opt/tellgate/lib.sh
. /opt/tellgate/driver_lib.sh

export XDG_CONFIG_HOME=/tmp/config
mkdir -p /tmp/config/tellgate
cat >/tmp/config/tellgate/tellgate.toml <<'TOML'
[buttons]
frwd = { shortcut = "left+ctrl", hold = true }  # left pedal
play = "space+ctrl"                             # middle pedal
TOML
vec_pedal_start
tellgate_start --driver linux --keys record:/tmp/keys.txt
wait_for /tmp/tellgate.out '^Buttons while no client is connected: play types space\+ctrl, frwd holds left\+ctrl\.$'
wait_for /tmp/tellgate.out '^Device added: Foot switch \(05f3:00ff\), profile foot-switch-05f3-00ff$'

send pedal "input 01"
wait_count /tmp/keys.txt . 2
expect_lines "$(cat /tmp/keys.txt)" "0x11 down
0x25 down" "the keys while the left pedal is down"
send pedal "input 00"
send pedal "input 02"
send pedal "input 00"
wait_count /tmp/keys.txt . 8
expect_lines "$(cat /tmp/keys.txt)" "0x11 down
0x25 down
0x25 up
0x11 up
0x11 down
0x20 down
0x20 up
0x11 up" "the keys of the two pedals"

client_start client
for pedal in 01 02; do send pedal "input $pedal"; send pedal "input 00"; done
wait_count /tmp/client.out '_[PR]$' 4
expect_lines "$(client_lines client)" "FRWD_P
FRWD_R
PLAY_P
PLAY_R" "the client's lines"
# Each key is typed before its line goes out: the record is as it was.
expect_lines "$(wc -l </tmp/keys.txt)" "8" "key events once a client is connected"
kill -TERM "$(cat /tmp/tellgate.pid)"
finish tellgate 10

cat >/tmp/config/tellgate/tellgate.toml <<'TOML'
[buttons]
frwd = { shortcut = "left+ctl", hold = true }
TOML
start tellgate tellgate --headless --driver linux
status=0
finish tellgate 10 || status=$?
expect_lines "$status" "2" "the exit status of a start with a mistake"
expect_lines "$(cat /tmp/tellgate.out)" "tellgate: /tmp/config/tellgate/tellgate.toml:2:21: buttons.frwd.shortcut: unknown modifier 'ctl' (expected alt, ctrl, shift or os)" "what the start with a mistake said"
echo "buttons without a client on the real driver: ok"
