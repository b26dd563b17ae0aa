# `tellgate learn`, answered on standard input, writes profiles for the pedal (evdev keys) and for
# a vendor device (raw report bits) that Tellgate then uses; `tellgate devices` lists the virtual
# devices with their profiles.
. /opt/tellgate/lib.sh
. /opt/tellgate/driver_lib.sh

export XDG_CONFIG_HOME=/tmp/config
pedal_start
event=$(node pedal event)
descriptor=0600ff0901a101150026ff007508950209018102950209019102c0
vdev_start mic uhid --id 0911:149a --name "Vendor Recorder" --descriptor "$descriptor"

# Named through a link to its node, as /dev/input/by-id names one.
ln -s "$event" /tmp/pedal-link
start learn tellgate learn /tmp/pedal-link
wait_for /tmp/learn.out 'hand microphone or a foot switch'
send learn f
for button in stop play record insert eol frwd ffwd priority cc pstoggle trigger direct-stop \
    direct-play direct-record f1 f2 f3 f4; do
    wait_for /tmp/learn.out "^press $(echo "$button" | tr a-z A-Z), or Enter to skip$"
    case $button in
    play) send pedal "tap KEY_F15" ;;
    frwd) send pedal "tap KEY_F14" ;;
    *) send learn "" ;;
    esac
done
wait_for /tmp/learn.out '^Profile name\?'
send learn my-pedal
finish learn 10 || { show /tmp/learn.out; fail "tellgate learn failed"; }
profile=/tmp/config/tellgate/devices/my-pedal.toml
grep -q '^play = { key = "KEY_F15" }$' "$profile" || { show "$profile"; fail "no play pedal in the profile"; }
grep -q '^frwd = { key = "KEY_F14" }$' "$profile" || { show "$profile"; fail "no frwd pedal in the profile"; }
grep -q '^source = "foot switch"$' "$profile" || { show "$profile"; fail "not a foot switch"; }

# A raw node: the bit that goes on is what is recorded. The ids are read in either case.
start learnraw tellgate learn 0911:149A
wait_for /tmp/learnraw.out 'hand microphone or a foot switch'
send learnraw ""
for button in stop play record insert eol frwd ffwd priority cc pstoggle trigger direct-stop \
    direct-play direct-record f1 f2 f3 f4; do
    wait_for /tmp/learnraw.out "^press $(echo "$button" | tr a-z A-Z), or Enter to skip$"
    case $button in
    record) send mic "input 0100"; send mic "input 0000" ;;
    play) send mic "input 0040"; send mic "input 0000" ;;
    *) send learnraw "" ;;
    esac
done
wait_for /tmp/learnraw.out '^Profile name\?'
send learnraw ""
finish learnraw 10 || { show /tmp/learnraw.out; fail "tellgate learn of the raw node failed"; }
raw=/tmp/config/tellgate/devices/vendor-recorder-0911-149a.toml
grep -q '^record = { report = 0, byte = 0, mask = 0x01 }$' "$raw" || { show "$raw"; fail "no record bit"; }
grep -q '^play = { report = 0, byte = 1, mask = 0x40 }$' "$raw" || { show "$raw"; fail "no play bit"; }

tellgate devices >/tmp/devices.out 2>&1 || { show /tmp/devices.out; fail "tellgate devices failed"; }
grep -q '^05f3:00ff Foot switch$' /tmp/devices.out || { show /tmp/devices.out; fail "no pedal listed"; }
grep -qE "^  $event \\(input\\) profile my-pedal, may open$" /tmp/devices.out ||
    { show /tmp/devices.out; fail "the pedal's node is not listed with its profile"; }
grep -q '^0911:149a Vendor Recorder$' /tmp/devices.out || { show /tmp/devices.out; fail "no uhid device listed"; }
grep -qE '^  /dev/hidraw[0-9]+ \(raw, collection 0xFF00:0x0001\) profile vendor-recorder-0911-149a, may open$' /tmp/devices.out ||
    { show /tmp/devices.out; fail "the uhid device's raw node is not listed"; }

tellgate_start --driver linux
wait_for /tmp/tellgate.out '^Device added: Foot switch \(05f3:00ff\), profile my-pedal$'
client_start client
wait_for /tmp/tellgate.out '^Device added: Vendor Recorder \(0911:149a\), profile vendor-recorder-0911-149a$'
send pedal "tap KEY_F15"
wait_for /tmp/client.out '^PLAY_R$'
send mic "input 0040"
wait_count /tmp/client.out '^PLAY_P$' 2
echo "learn and devices: ok"
