# The Debian package, unpacked at / in the machine: its tellgate, started from /usr/bin, finds the
# foot switch's profile that the package installs beside it, and its own settings choose the real
# devices without any option.
. /opt/tellgate/lib.sh
. /opt/tellgate/driver_lib.sh

[ -x /usr/bin/tellgate ] || fail "the package's tellgate is not at /usr/bin/tellgate"
[ ! -e /opt/tellgate/bin/tellgate ] || fail "a tellgate of the build tree came along"
vec_pedal_start

added='^Device added: Foot switch \(05f3:00ff\), profile foot-switch-05f3-00ff$'
for options in "--driver linux" ""; do
    # shellcheck disable=SC2086 # the options are words
    start tellgate /usr/bin/tellgate --headless $options
    wait_for /tmp/tellgate.out "$added"
    wait_for /tmp/tellgate.out '^----- Waiting for client to connect\.$'
    client_start client
    send client status
    wait_for /tmp/client.out '^connected$'
    kill -TERM "$(cat /tmp/tellgate.pid)"
    finish tellgate 10
    finish client 10 || true
    rm -f /tmp/client.out
done
grep -q 'No device profiles' /tmp/tellgate.out && fail "the shipped profiles were not found"
echo "the package's tellgate recognises the foot switch: ok"
