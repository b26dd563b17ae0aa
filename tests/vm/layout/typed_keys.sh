# Tellgate types by the keyboard layout on a real kernel: with --keys uinput --layout LAYOUT, the
# shortcuts bound by a client reach the virtual keyboard's event node as exactly the keys that give
# their letters on that layout, modifiers down before and up after.
# Usage: typed_keys.sh LAYOUT KEY_OF_A KEY_OF_Q KEY_OF_Z KEY_OF_Y KEY_OF_M
. /opt/tellgate/lib.sh

layout=$1 a=$2 q=$3 z=$4 y=$5 m=$6

# wait_count FILE PATTERN COUNT: waits (10 s) until COUNT lines of FILE match PATTERN.
wait_count() {
    _tries=500
    while [ "$(grep -cE -- "$2" "$1" 2>/dev/null)" -lt "$3" ]; do
        _tries=$((_tries - 1))
        [ "$_tries" -gt 0 ] || { show "$1"; fail "fewer than $3 lines matching \"$2\" in $1"; }
        usleep 20000
    done
}

# The keymaps come from the host's xkb-data, carried in as one archive.
mkdir -p /opt/tellgate/xkb
tar -xf /opt/tellgate/xkb.tar -C /opt/tellgate/xkb || fail "cannot unpack the keymaps"
export XKB_CONFIG_ROOT=/opt/tellgate/xkb/xkb

tellgate_start --keys uinput --layout "$layout"
wait_for /tmp/tellgate.out "^Keys: uinput on /dev/uinput, layout $layout from --layout \(--keys uinput\)\.$" 10
vdev_start keyboard read --name "Tellgate virtual keyboard" --count 22 --timeout 30
client_start client

# The reply to "status" comes once the lines before it have stored their shortcuts.
send client "sethk f1=a+ctrl"
send client "sethk f2=q"
send client "sethk f3=z+ctrl+shift"
send client "sethk f4=y"
send client "sethk eol=1+ctrl"
send client "status"
wait_count /tmp/client.out '^connected$' 1
for button in f1 f2 f3 f4 eol; do
    tellgate sim press "$button" || fail "tellgate sim press $button failed"
    tellgate sim release "$button" || fail "tellgate sim release $button failed"
done
send client "sethk f1=m+ctrl"
send client "status"
wait_count /tmp/client.out '^connected$' 2
tellgate sim press f1 || fail "tellgate sim press f1 failed"

finish keyboard 30 || { show /tmp/keyboard.out; show /tmp/tellgate.out; fail "the keyboard typed too little"; }
expect_lines "$(events keyboard)" "KEY_LEFTCTRL 1
$a 1
$a 0
KEY_LEFTCTRL 0
$q 1
$q 0
KEY_LEFTCTRL 1
KEY_LEFTSHIFT 1
$z 1
$z 0
KEY_LEFTSHIFT 0
KEY_LEFTCTRL 0
$y 1
$y 0
KEY_LEFTCTRL 1
KEY_1 1
KEY_1 0
KEY_LEFTCTRL 0
KEY_LEFTCTRL 1
$m 1
$m 0
KEY_LEFTCTRL 0" "keys typed on layout $layout"
grep -q 'ERROR' /tmp/tellgate.out && { show /tmp/tellgate.out; fail "tellgate logged an error"; }
echo "layout $layout: a q z y m 1 typed as $a $q $z $y $m KEY_1: ok"
