# Profiles read again while Tellgate runs: a profile copied into a user's folder that did not
# exist at the start (as `tellgate learn` makes it) takes the device at once; one broken by an
# edit is named with its place and the device stays as it was; one removed lets the device go.
. /opt/tellgate/lib.sh
. /opt/tellgate/driver_lib.sh

export XDG_CONFIG_HOME=/tmp/config
folder=$XDG_CONFIG_HOME/tellgate/devices
vdev_start mic uhid --id 0911:149a --name "Vendor Recorder" \
    --descriptor 0600ff0901a101150026ff007508950209018102950209019102c0
tellgate_start --driver linux
client_start client
send client status
wait_for /tmp/client.out '^none$'

mkdir -p "$folder"
cp /opt/tellgate/vendor-mic.toml "$folder/"
wait_for /tmp/tellgate.out '^Device added: Vendor Recorder \(0911:149a\), profile vendor-mic$' 5
send mic "input 0100"
wait_for /tmp/client.out '^RECORD_P$'

printf 'model = 16\n[match\n' >"$folder/vendor-mic.toml"
wait_for /tmp/tellgate.out "^Device profile $folder/vendor-mic.toml:2:7: .*\\(the last good one stays in use\\)$" 5
send mic "input 0000"
wait_for /tmp/client.out '^RECORD_R$'

rm "$folder/vendor-mic.toml"
wait_for /tmp/tellgate.out '^Device removed: Vendor Recorder \(0911:149a\), profile vendor-mic$' 5
send client status
wait_count /tmp/client.out '^none$' 2
echo "profiles read again while running: ok"
