# A device that names itself with line feeds, a terminal command and a right-to-left override:
# `tellgate devices`, `tellgate learn` and the driver's log show the name escaped, and the profile
# learned keeps it within its first comment, so that no line of it reads back as a key.
. /opt/tellgate/lib.sh
. /opt/tellgate/driver_lib.sh

export XDG_CONFIG_HOME=/tmp/config
name=$(printf 'Evil\ngrab = false\n\033[2J\342\200\256x')
shown='Evil\ngrab = false\n\x1B[2J\u202Ex'
vdev_start pedal uinput --id 05f3:00ff --name "$name" --keys KEY_F14,KEY_F15,KEY_F16
event=$(node pedal event)

tellgate devices >/tmp/devices.out 2>&1 || { show /tmp/devices.out; fail "tellgate devices failed"; }
grep -qxF "05f3:00ff $shown" /tmp/devices.out || { show /tmp/devices.out; fail "devices: the name is not escaped"; }

start learn tellgate learn "$event"
wait_for /tmp/learn.out 'hand microphone or a foot switch'
grep -qxF "Learning $shown (05f3:00ff). Is it a hand microphone or a foot switch? (m or f, Enter for m)" \
    /tmp/learn.out || { show /tmp/learn.out; fail "learn: the name is not escaped"; }
send learn f
for button in stop play record insert eol frwd ffwd priority cc pstoggle trigger direct-stop \
    direct-play direct-record f1 f2 f3 f4; do
    wait_for /tmp/learn.out "^press $(echo "$button" | tr a-z A-Z), or Enter to skip$"
    case $button in
    play) send pedal "tap KEY_F15" ;;
    *) send learn "" ;;
    esac
done
wait_for /tmp/learn.out '^Profile name\?'
send learn ""
finish learn 10 || { show /tmp/learn.out; fail "tellgate learn failed"; }
profile=/tmp/config/tellgate/devices/evil-grab-false-2j-x-05f3-00ff.toml
[ -f "$profile" ] || { show /tmp/learn.out; fail "no profile written"; }
head -n 1 "$profile" | grep -qxF "# Written by \`tellgate learn\` for $shown (05f3:00ff)." ||
    { show "$profile"; fail "the profile's first comment does not hold the name escaped"; }
! grep -q '^grab' "$profile" || { show "$profile"; fail "the name added a grab line"; }

tellgate_start --driver linux
wait_for /tmp/tellgate.out '^Device added: .*profile evil-grab-false-2j-x-05f3-00ff$'
grep -qxF "Device added: $shown (05f3:00ff), profile evil-grab-false-2j-x-05f3-00ff" /tmp/tellgate.out ||
    { show /tmp/tellgate.out; fail "the driver's log does not show the name escaped"; }
# The profile learned works.
client_start client
send pedal "tap KEY_F15"
wait_for /tmp/client.out '^PLAY_R$'
echo "hostile name: ok"
