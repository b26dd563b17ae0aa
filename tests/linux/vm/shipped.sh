# The shipped profiles alone, against virtual devices made from their documented report
# descriptors: each device named (a file of shipped/) is plugged in while Tellgate runs and pulled
# out again; its buttons reach the client and the log in order, its other reports press nothing,
# F-key releases are silent, each lamp word writes the documented bytes, and "status" answers
# connected while it is there and none after. Usage: shipped.sh DEVICE...
. /opt/tellgate/lib.sh
. /opt/tellgate/driver_lib.sh
cases=/opt/tellgate/shipped

EVENT='^([A-Z0-9_]+|Error)$'  # a device event's line at the client (not VERSION, connected, none)
LOGGED='^(MIC|FSW|Error) => '
fsw_seen=0  # the run's first foot-switch event goes unlogged

# status_is ANSWER: asks, and waits for one more such answer.
status_is() {
    _answers=$(grep -c "^$1\$" /tmp/client.out)
    send client status
    wait_count /tmp/client.out "^$1\$" $((_answers + 1))
}

# The reports of $REPORTS, sent in turn; the client and the log get the lines they name, in order.
check_buttons() {
    echo "$REPORTS" | grep . >/tmp/reports || return 0
    expected=$(while read -r _report names; do for n in $names; do echo "$n"; done; done </tmp/reports)
    before=$(grep -cE "$EVENT" /tmp/client.out)
    logged=$(grep -cE "$LOGGED" /tmp/tellgate.out)
    while read -r report _names; do send dev "input $report"; done </tmp/reports
    wait_count /tmp/client.out "$EVENT" $((before + $(echo "$expected" | grep -c .)))
    expect_lines "$(grep -E "$EVENT" /tmp/client.out | tail -n +$((before + 1)))" "$expected" \
        "the client's lines from $NAME"
    log=$(echo "$expected" | sed "s/^/$SOURCE => /")
    if [ "$SOURCE" = FSW ] && [ $fsw_seen = 0 ]; then
        log=$(echo "$log" | tail -n +2)
        fsw_seen=1
    fi
    wait_count /tmp/tellgate.out "$LOGGED" $((logged + $(echo "$log" | grep -c .)))
    expect_lines "$(grep -E "$LOGGED" /tmp/tellgate.out | tail -n +$((logged + 1)))" "$log" \
        "the log's lines from $NAME"
}

writes() { grep -c '^output ' /tmp/dev.out; }

# wait_writes START BYTES...: the device is written BYTES in that order (others between) after its
# first START writes.
wait_writes() {
    _start=$1 _tries=500
    shift
    until grep '^output ' /tmp/dev.out | tail -n +$((_start + 1)) |
        awk -v want="$*" 'BEGIN { n = split(want, w, " "); k = 1 }
                          k <= n && $2 == w[k] { k++ }
                          END { exit k <= n }'; do
        _tries=$((_tries - 1))
        [ $_tries -gt 0 ] || { show /tmp/dev.out; fail "$NAME was not written $* in turn"; }
        usleep 20000
    done
}

# Each lamp word of $LAMPS writes its bytes, once; each of $BLINKS is its bytes and off in turn.
check_lamps() {
    echo "$LAMPS$BLINKS" | grep -q . || return 0
    # The state of the moment (off, since the greeting) is shown as the device appears.
    wait_count /tmp/dev.out '^output ' 1
    echo "$LAMPS" | grep . >/tmp/lamps
    while read -r word bytes; do
        n=$(writes)
        send client "$word"
        wait_count /tmp/dev.out '^output ' $((n + 1))
        expect_lines "$(grep '^output ' /tmp/dev.out | tail -n +$((n + 1)))" "output $bytes" \
            "what \"$word\" wrote to $NAME"
    done </tmp/lamps
    off=$(echo "$LAMPS" | sed -n 's/^off //p')
    echo "$BLINKS" | grep . >/tmp/blinks || return 0
    while read -r word bytes; do
        n=$(writes)
        send client "$word"
        wait_writes "$n" "$bytes" "$off" "$bytes"
    done </tmp/blinks
    n=$(writes)
    send client off
    wait_writes "$n" "$off"
}

# One device: plugged in, used, pulled out.
check_device() {
    DESCRIPTOR="" REPORTS="" LAMPS="" BLINKS=""
    . "$cases/common.sh"
    . "$cases/$1.sh"
    added=$(grep -c '^Device added: ' /tmp/tellgate.out)
    vdev_start dev uhid --id "$ID" --name "$NAME" --descriptor "$DESCRIPTOR"
    wait_count /tmp/tellgate.out '^Device added: ' $((added + 1))
    expect_lines "$(grep '^Device added: ' /tmp/tellgate.out | tail -n 1)" \
        "Device added: $NAME ($ID), profile $PROFILE" "the device and its profile"
    status_is connected
    check_buttons
    check_lamps
    removed=$(grep -c '^Device removed: ' /tmp/tellgate.out)
    send dev quit
    finish dev
    wait_count /tmp/tellgate.out '^Device removed: ' $((removed + 1))
    status_is none
    echo "$1: ok"
}

tellgate_start --driver linux
client_start client
status_is none
for device in "$@"; do check_device "$device"; done
# Nothing went wrong on the way: no unnamed event, no profile that failed to read.
grep -qE '^(Error|ERROR)$' /tmp/client.out && fail "an event came as Error"
grep -qE '^(Device profile|Not reading|Cannot open) ' /tmp/tellgate.out &&
    { show /tmp/tellgate.out; fail "Tellgate logged a problem"; }
echo "shipped profiles: ok"
