# `tellgate learn`, answered on standard input, writes a profile for the pedal that Tellgate then
# uses; `tellgate devices` lists the virtual devices with their profiles.
. /opt/tellgate/lib.sh
. /opt/tellgate/driver_lib.sh

export XDG_CONFIG_HOME=/tmp/config
pedal_start
event=$(node pedal event)
descriptor=0600ff0901a101150026ff007508950209018102950209019102c0
vdev_start mic uhid --id 0911:149a --name "Vendor Recorder" --descriptor "$descriptor"

start learn tellgate learn "$event"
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

tellgate devices >/tmp/devices.out 2>&1 || { show /tmp/devices.out; fail "tellgate devices failed"; }
grep -q '^05f3:00ff Foot switch$' /tmp/devices.out || { show /tmp/devices.out; fail "no pedal listed"; }
grep -qE "^  $event \\(input\\) profile my-pedal, may open$" /tmp/devices.out ||
    { show /tmp/devices.out; fail "the pedal's node is not listed with its profile"; }
grep -q '^0911:149a Vendor Recorder$' /tmp/devices.out || { show /tmp/devices.out; fail "no uhid device listed"; }
grep -qE '^  /dev/hidraw[0-9]+ \(raw\) no profile, may open$' /tmp/devices.out ||
    { show /tmp/devices.out; fail "the uhid device's raw node is not listed"; }

tellgate_start --driver linux
wait_for /tmp/tellgate.out '^Device added: Foot switch \(05f3:00ff\), profile my-pedal$'
client_start client
send pedal "tap KEY_F15"
wait_for /tmp/client.out '^PLAY_R$'
echo "learn and devices: ok"
