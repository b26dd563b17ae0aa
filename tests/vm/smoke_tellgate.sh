# Tellgate itself in the machine: a bound shortcut, pressed on the simulated device, is typed on
# Tellgate's uinput keyboard, modifier down before the key and up after it.
. /opt/tellgate/lib.sh

tellgate_start --keys uinput
vdev_start keyboard read --name "Tellgate virtual keyboard" --count 4 --timeout 20
client_start client
send client "sethk f1=a+ctrl"
wait_for /tmp/tellgate.out 'Accepted hot key' 10
tellgate sim press f1 || fail "tellgate sim press f1 failed"
finish keyboard 20 || { show /tmp/keyboard.out; show /tmp/tellgate.out; fail "the keyboard typed too little"; }
expect_lines "$(events keyboard)" "KEY_LEFTCTRL 1
KEY_A 1
KEY_A 0
KEY_LEFTCTRL 0" "keys typed for F1"
wait_for /tmp/client.out '^F1_P$' 10
echo "tellgate typed ctrl+a on its uinput keyboard: ok"
