# `tellgate learn` on HID devices made with uhid learns exactly the buttons pressed: a pedal whose
# press shows on both its event node and its raw node (the key, once each), and a microphone of
# the 9-byte protocol whose other reports (picked up, laid down, battery, a command's answer) come
# between the presses (the 0x80 reports' bits, with their selector). `tellgate devices` lists the
# microphones with their collections, the shipped profile's beside one that no profile describes
# yet (pointed out), and Tellgate then reads the learned devices through the learned profiles.
. /opt/tellgate/lib.sh
. /opt/tellgate/driver_lib.sh

export XDG_CONFIG_HOME=/tmp/config
buttons="stop play record insert eol frwd ffwd priority cc pstoggle trigger direct-stop direct-play
direct-record f1 f2 f3 f4"

# walk NAME PRESS: answers each prompt of the `tellgate learn` started as NAME by `PRESS BUTTON`,
# which presses and lets go of that button on the device, or fails to have it skipped.
walk() {
    for button in $buttons; do
        wait_for "/tmp/$1.out" "^press $(echo "$button" | tr a-z A-Z), or Enter to skip$"
        "$2" "$button" || send "$1" ""
    done
}

# learned NAME FILE COUNT: the learning ended well, wrote FILE with COUNT buttons, and no other.
learned() {
    wait_for "/tmp/$1.out" '^Profile name\?'
    send "$1" ""
    finish "$1" 10 || { show "/tmp/$1.out"; fail "tellgate learn $1 failed"; }
    grep -q "^Wrote $2 with $3 buttons\.$" "/tmp/$1.out" || { show "/tmp/$1.out"; fail "$1: not $3 buttons"; }
    [ "$(grep -c ' = { ' "$2")" = "$3" ] || { show "$2"; fail "$1: the profile holds other buttons"; }
}

has() {
    grep -qxF "$2" "$1" || { show "$1"; fail "no line '$2' in $1"; }
}

# Consumer control: three buttons, bits 0-2 of a one-byte report. The kernel gives them as BTN_0-
# BTN_2 on an event node beside the raw node (for a programmable-buttons collection, 0x0C:0x03, it
# makes no event node at all).
pedal=050c0901a10105091901290315002501750195038102750595018103c0
vdev_start pedal uhid --id 1209:00ff --name "HID Pedal" --descriptor "$pedal"
node pedal event >/dev/null || fail "the pedal has no event node"
press_pedal() {
    case $1 in
    stop) bit=01 ;; play) bit=02 ;; record) bit=04 ;; *) return 1 ;;
    esac
    send pedal "input $bit"
    send pedal "input 00"
}
start learnpedal tellgate learn "$(node pedal hidraw)"
wait_for /tmp/learnpedal.out 'hand microphone or a foot switch'
send learnpedal f
walk learnpedal press_pedal
has /tmp/learnpedal.out '  stop: key = "BTN_0"'
learned learnpedal /tmp/config/tellgate/devices/hid-pedal-1209-00ff.toml 3
has /tmp/config/tellgate/devices/hid-pedal-1209-00ff.toml 'record = { key = "BTN_2" }'

# Vendor page 0xFFA0, usage 1: nine-byte input and output reports, not numbered. One of the shipped
# profiles' ids, and one that no profile knows.
mic=06a0ff0901a1010901150026ff00750895098102090195099102c0
vdev_start shipped uhid --id 0911:0c1c --name "SpeechMike Test" --descriptor "$mic"
vdev_start mic uhid --id 0911:0c99 --name "Dictation Mic" --descriptor "$mic"
shipped=$(node shipped hidraw)
hidraw=$(node mic hidraw)
tellgate devices >/tmp/devices.out 2>&1 || { show /tmp/devices.out; fail "tellgate devices failed"; }
echo "tellgate devices, before learning:"
show /tmp/devices.out
has /tmp/devices.out "0911:0c1c SpeechMike Test"
has /tmp/devices.out "  $shipped (raw, collection 0xFFA0:0x0001) profile speechmike-premium-0911-0c1c, may open"
has /tmp/devices.out "0911:0c99 Dictation Mic"
has /tmp/devices.out "  $hidraw (raw, collection 0xFFA0:0x0001) no profile, may open"
has /tmp/devices.out "    It looks like a dictation device: \`tellgate learn $hidraw\` can describe it."
[ "$(grep -c 'looks like a dictation device' /tmp/devices.out)" = 1 ] ||
    fail "only the microphone without a profile is pointed out"

report() { send mic "input $1$(printf '%012d' 0)$2"; }  # its kind, six zeros, bytes 7-8
press_mic() {
    case $1 in
    stop) report 9e 0000; report 80 0002; report 80 0000 ;;
    play) report 94 0000; send mic "input 940000000050010000"; report 80 0004; report 80 0000 ;;
    record) send mic "input 94000000004f030000"; report 9e 0001; report 80 0001; report 80 0000 ;;
    insert) report 9e 0000; send mic "input 830000000000001280"; return 1 ;;
    f1) report 80 0200; report 80 0000 ;;
    *) return 1 ;;
    esac
}
start learnmic tellgate learn 0911:0c99
wait_for /tmp/learnmic.out 'hand microphone or a foot switch'
send learnmic ""
walk learnmic press_mic
learned learnmic /tmp/config/tellgate/devices/dictation-mic-0911-0c99.toml 4
profile=/tmp/config/tellgate/devices/dictation-mic-0911-0c99.toml
has "$profile" 'stop = { report = 0, byte = 8, mask = 0x02, report_prefix = "80" }'
has "$profile" 'record = { report = 0, byte = 8, mask = 0x01, report_prefix = "80" }'
has "$profile" 'f1 = { report = 0, byte = 7, mask = 0x02, report_prefix = "80" }'
tellgate devices >/tmp/devices.out 2>&1 || { show /tmp/devices.out; fail "tellgate devices failed"; }
echo "tellgate devices, after learning:"
show /tmp/devices.out
has /tmp/devices.out "  $hidraw (raw, collection 0xFFA0:0x0001) profile dictation-mic-0911-0c99, may open"

# Tellgate reads both through what was learned: the pedal's keys, and the microphone's 0x80
# reports alone (laid down, 0x9E with byte 8 = 1, would otherwise press record).
tellgate_start --driver linux
wait_for /tmp/tellgate.out '^Device added: HID Pedal \(1209:00ff\), profile hid-pedal-1209-00ff$'
wait_for /tmp/tellgate.out '^Device added: Dictation Mic \(0911:0c99\), profile dictation-mic-0911-0c99$'
client_start client
send pedal "input 02"
send pedal "input 00"
wait_for /tmp/client.out '^PLAY_R$'
report 9e 0001
report 80 0002
report 80 0000
wait_for /tmp/client.out '^STOP_R$'
expect_lines "$(client_lines client)" "PLAY_P
PLAY_R
STOP_P
STOP_R" "the buttons' lines"
echo "learn on HID devices: ok"
