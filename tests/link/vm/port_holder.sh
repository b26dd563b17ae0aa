# Another user's program holds Tellgate's port before it starts (on both loopbacks, as nc's socket
# on :: does): the bind box, which does not wait to be closed, then the log
# names that program and its user for each loopback, and Tellgate greets on both once it is free. Then the loopback
# names and IPv6 loopback: the owner's client is served there, another user's is refused.
. /opt/tellgate/lib.sh

start holder as_user nobody nc -l -p 17443
tries=500
until cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | grep -q ':4423 [0-9A-F]*:0000 0A '; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || { show /tmp/holder.out; fail "nobody's nc does not listen"; }
    usleep 20000
done
start tellgate tellgate --headless
wait_for /tmp/tellgate.out '^socketIndication: Call to bind\(\) returned error 98!$' 10
wait_for /tmp/tellgate.out '^The port 127\.0\.0\.1:17443 is in use by nc \(pid [0-9]+\) of user nobody \(uid 65534\): a client that connects now reaches that program, not Tellgate\.' 10
holder_pid=$(sed -n 's/^The port .* is in use by nc (pid \([0-9]*\)).*/\1/p' /tmp/tellgate.out | head -n 1)
grep -q '^----- Waiting for client to connect' /tmp/tellgate.out && fail "waiting for clients on a port it does not have"
kill "$holder_pid"
wait_for /tmp/tellgate.out '^Listening on 127\.0\.0\.1:17443\.$' 10
wait_for /tmp/tellgate.out '^Listening on \[::1\]:17443\.$' 10
wait_for /tmp/tellgate.out '^----- Waiting for client to connect' 10
client_start owner
echo "a port held by nobody's nc is named, and taken once free: ok"
kill "$(cat /tmp/tellgate.pid)"
finish tellgate 10 || fail "tellgate did not end on SIGTERM"

# $1: what --listen is given; $2: the address a client connects to.
serves_owner_only() {
    start tellgate tellgate --headless --listen "$1"
    wait_for /tmp/tellgate.out '^----- Waiting for client to connect' 20
    theirs=$(echo rec | as_user nobody timeout 5 nc "$2" 17443)
    [ -z "$theirs" ] || fail "nobody's client got \"$theirs\" on --listen $1"
    wait_for /tmp/tellgate.out '^Refused a client of another user \(uid 65534\)\.$' 10
    ours=$(echo status | timeout 5 nc "$2" 17443)
    expect_lines "$ours" "VERSION 1.2
connected" "the owner's client on --listen $1"
    kill "$(cat /tmp/tellgate.pid)"
    finish tellgate 10 || fail "tellgate did not end on SIGTERM"
    echo "--listen $1 serves the owner and refuses nobody: ok"
}
serves_owner_only ::1 ::1
serves_owner_only localhost 127.0.0.1
