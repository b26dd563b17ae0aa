# Microphones of the 9-byte vendor protocol with their shipped profiles (uhid, the vendor
# collection of 9-byte reports): one answers the model query as a Premium LFH3500 does and
# "Device added" names its model; one never answers, works all the while, and is announced after
# the wait without a model. Nothing is written to either that would change its event mode (0x0D).
. /opt/tellgate/lib.sh
. /opt/tellgate/driver_lib.sh

# Vendor page 0xFFA0, usage 1: nine input bytes, nine output bytes; no report ids.
descriptor=06a0ff0901a101150026ff007508950909018102950909019102c0
tellgate_start --driver linux
client_start client

# 0x83: byte 8 bit 0x80, a Premium; 0x8B: codes 1, 3500, 512, the largest being the model.
vdev_start mic uhid --id 0911:0c1c --name "Premium Mic" --descriptor "$descriptor" \
    --answer 0083=830000000000000080 --answer 008b=8b0000010dac020000
wait_for /tmp/tellgate.out '^Device added: Premium Mic \(0911:0c1c\), model LFH3500, profile speechmike-premium-0911-0c1c$'
# Besides them, the lamp (02) shows the state of the moment.
expect_lines "$(grep -E '^(output|answered) ' /tmp/mic.out | grep -v '^output 0002')" "output 00830000000000000000
answered 830000000000000080
output 008b0000000000000000
answered 8b0000010dac020000" "the model query and its answers"
send mic "input 800000000000000001"
send mic "input 800000000000000000"
wait_for /tmp/client.out '^RECORD_R$'

vdev_start air uhid --id 0911:0c1d --name "Silent Mic" --descriptor "$descriptor"
wait_for /tmp/air.out '^output 00830000000000000000$'
# It works before it is announced, and after.
send air "input 800000000000000002"
wait_for /tmp/client.out '^STOP_P$'
wait_for /tmp/tellgate.out '^Device added: Silent Mic \(0911:0c1d\), profile speechmike-premium-air-0911-0c1d$' 10
first=$(grep -E '^(MIC => STOP_P|Device added: Silent Mic)' /tmp/tellgate.out | head -n 1)
[ "$first" = "MIC => STOP_P" ] || fail "the silent microphone's button waited for its announcement"
send air "input 800000000000000000"
wait_for /tmp/client.out '^STOP_R$'
send client status
wait_for /tmp/client.out '^connected$'
expect_lines "$(grep -h '^output 000d' /tmp/mic.out /tmp/air.out)" "" "writes that set an event mode"
echo "the model named, or not: ok"
