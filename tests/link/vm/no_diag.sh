# A kernel without the socket diagnostics (no inet_diag, no tcp_diag): one line at start says so
# and what to load, and each client is refused for that reason, not as one that "closed"; the
# first refusal is logged, the next ones only counted for the minute's summary.
. /opt/tellgate/lib.sh

tellgate_start
wait_for /tmp/tellgate.out '^The kernel cannot say which user a client runs as: its socket diagnostics fail \(error [0-9]+\), so every client of this machine is refused\. Load them as root with "modprobe tcp_diag"' 10
[ "$(grep -c '^The kernel cannot say' /tmp/tellgate.out)" = 1 ] || fail "the start-up line came more than once"
for client in 1 2; do
    got=$(echo rec | timeout 5 nc 127.0.0.1 17443)
    [ -z "$got" ] || fail "client $client got \"$got\""
done
wait_count /tmp/tellgate.out '^Refused a client: the kernel cannot say which user it runs as \(socket diagnostics error [0-9]+\)\.$' 1 10
[ "$(grep -c '^Refused a client' /tmp/tellgate.out)" = 1 ] || fail "a refusal was logged twice within the minute"
grep -q 'closed before its user could be checked' /tmp/tellgate.out && { show /tmp/tellgate.out; fail "a refusal blamed the client"; }
grep -q 'Tonvexa connected' /tmp/tellgate.out && fail "a client was served"
echo "without socket diagnostics the start says so and the refusals say why: ok"
