# The three-pedal foot switch (05f3:00ff) with its shipped profile, read from its raw node: the
# client gets each pedal's press and release in order, the first foot-switch event goes unlogged,
# the model counts as connected, and no other reader of the pedal's event node (BTN_0-BTN_2 here,
# keys of a user's hardware-database entry elsewhere) sees it while Tellgate runs.
. /opt/tellgate/lib.sh
. /opt/tellgate/driver_lib.sh

vec_pedal_start
event=$(node pedal event)
tellgate_start --driver linux
wait_for /tmp/tellgate.out '^Device added: Foot switch \(05f3:00ff\), profile foot-switch-05f3-00ff$'
wait_for /tmp/tellgate.out '^Found USB LFH6220$'
client_start client
send client status
wait_for /tmp/client.out '^connected$'

vdev_start other read "$event" --timeout 3
for pedal in 01 02 04; do send pedal "input $pedal"; send pedal "input 00"; done
wait_count /tmp/client.out '_[PR]$' 6
expect_lines "$(client_lines client | grep -v connected)" "FRWD_P
FRWD_R
PLAY_P
PLAY_R
FFWD_P
FFWD_R" "the pedals' lines"
expect_lines "$(grep '^FSW => ' /tmp/tellgate.out)" "FSW => FRWD_R
FSW => PLAY_P
FSW => PLAY_R
FSW => FFWD_P
FSW => FFWD_R" "the log's pedal lines (the first one unlogged)"
finish other 10
expect_lines "$(events other)" "" "what another reader saw while Tellgate held the pedal"

# Once Tellgate has let go of it, the same reader does see the pedal: the check above can fail.
kill -TERM "$(cat /tmp/tellgate.pid)"
finish tellgate 10
vdev_start other read "$event" --count 2 --timeout 10
send pedal "input 02"
send pedal "input 00"
finish other 10 || fail "the reader saw nothing once Tellgate had ended"
echo "foot switch through the shipped profile: ok"
