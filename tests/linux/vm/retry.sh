# A node that Tellgate (running as nobody) may not open at first is opened as soon as it may be:
# once after a bare chmod, which no udev event announces (as when logind adds an ACL), and once
# after a rule gives access and `udevadm trigger --action=change` applies it. Each time one line
# says it could not be opened and one that it was, and the pedal then reaches the client.
. /opt/tellgate/lib.sh
. /opt/tellgate/driver_lib.sh

start tellgate as_user nobody tellgate --headless --driver linux
wait_for /tmp/tellgate.out '^----- Waiting for client to connect' 20
client_start client

# pressed N: the pedal reaches the client (the Nth play press so far).
pressed() {
    send client status
    wait_count /tmp/client.out '^connected$' "$1"
    send pedal "input 02"
    wait_count /tmp/client.out '^PLAY_P$' "$1"
    send pedal "input 00"
}

vec_pedal_start
raw=$(node pedal hidraw)
wait_for /tmp/tellgate.out "^Cannot read Foot switch \\(05f3:00ff\\), so none of its nodes is held: cannot open $raw: Permission denied"
chmod 0666 "$raw"
wait_for /tmp/tellgate.out "^Opened $raw of Foot switch \\(05f3:00ff\\) after all$"
pressed 1
send pedal quit
finish pedal
wait_for /tmp/tellgate.out '^Device removed: '

vec_pedal_start
raw=$(node pedal hidraw)
# The node's name may be the first pedal's again: the lines are counted.
wait_count /tmp/tellgate.out "^Cannot read Foot switch .*: cannot open /dev/hidraw[0-9]*:" 2
# udevd may still be busy with the pedal's other nodes. Reloaded then, it has been seen (under
# load) to handle the change event with the old rules, leaving the node as it was: the reload
# comes once its queue is empty, and the node's mode says whether udev applied the rule.
udevadm settle
echo 'SUBSYSTEM=="hidraw", KERNELS=="0003:05F3:00FF.*", MODE="0666"' \
    >/etc/udev/rules.d/99-test-pedal.rules
udevadm control --reload
udevadm trigger --action=change "$raw"
udevadm settle
expect_lines "$(stat -c %a "$raw")" "666" "mode of $raw once udev applied the rule"
wait_count /tmp/tellgate.out "^Opened /dev/hidraw[0-9]* of Foot switch \\(05f3:00ff\\) after all$" 2
pressed 2
expect_lines "$(grep -c '^Cannot read Foot switch .*: cannot open /dev/hidraw' /tmp/tellgate.out)" \
    "2" "lines saying the raw node cannot be opened"
echo "a node opened once it may be: ok"
