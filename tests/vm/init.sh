#!/bin/sh
# The virtual machine's first process (/init of the initramfs): mounts what programs expect, loads
# the input modules, optionally starts udev, runs the test script with its output on the virtio
# console, then reports the script's exit status there and powers the machine off.
export PATH=/opt/tellgate/bin:/usr/bin:/bin:/usr/sbin:/sbin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
mount -t tmpfs -o mode=755 tmpfs /run
mount -t tmpfs -o mode=1777 tmpfs /tmp

# The archive keeps the owner of the files on the host, which need not be root.
[ "$(stat -c %u /etc/passwd)" = 0 ] || chown -R 0:0 /bin /etc /init /lib /lib64 /opt /root /usr 2>/dev/null

. /etc/tellgate-vm.conf

# The script's output goes to the virtio console (see run-in-vm.sh); what goes wrong before it is
# there goes to the kernel's console, which the host shows when no exit line came.
# shellcheck disable=SC2154 # rig_modules comes from tellgate-vm.conf
for module in $rig_modules; do
    modprobe "$module" || { echo "vm: cannot load module $module" >/dev/ttyS0; poweroff -f; }
done
out=/dev/hvc0
[ -c "$out" ] || { echo "vm: no virtio console $out" >/dev/ttyS0; poweroff -f; }
# shellcheck disable=SC2154 # shell comes from tellgate-vm.conf
[ "$shell" = 1 ] && out=/dev/ttyS0
stty -F "$out" raw -echo 2>/dev/null
# Held open until the machine powers off: once its last user closed the port (the script and the
# watchdog, as they end), an open while the port was still closing could fail with EAGAIN, and
# the exit line was lost.
exec 9>"$out"
uptime_s() {
    cut -d' ' -f1 /proc/uptime
}
finish() {
    echo "@@tellgate-vm-exit $1 $(uptime_s)" >&9
    sync
    poweroff -f
}

# shellcheck disable=SC2154 # modules and udev come from tellgate-vm.conf
for module in $modules; do
    modprobe "$module" || { echo "vm: cannot load module $module" >"$out"; finish 125; }
done
ip link set lo up
hostname tellgate-vm

# shellcheck disable=SC2154
if [ "$udev" = 1 ]; then
    mkdir -p /run/udev
    /usr/lib/systemd/systemd-udevd --daemon 2>/dev/null ||
        { echo "vm: systemd-udevd did not start" >"$out"; finish 125; }
    udevadm trigger --action=add --type=devices --subsystem-match=input --subsystem-match=hid \
        --subsystem-match=hidraw --subsystem-match=misc
    udevadm settle --timeout=30
fi

mkdir -p /run/user/0 /run/user/65534 /root
chmod 700 /run/user/0 /run/user/65534
chown nobody:nogroup /run/user/65534
cd /tmp || finish 125
echo "@@tellgate-vm-start $(uptime_s)" >"$out"
HOME=/root XDG_RUNTIME_DIR=/run/user/0 /bin/sh /opt/tellgate/test.sh "$@" </dev/null >"$out" 2>&1 &
script=$!
# A script that hangs is stopped a little before the host gives up on the machine, so that what
# was running and what each background program said come out with it.
# shellcheck disable=SC2154 # script_timeout comes from tellgate-vm.conf
(
    sleep "$script_timeout"
    touch /run/script-timed-out
    echo "vm: the script did not finish within $script_timeout s; what ran:"
    ps | grep -v ' \[.*\]$'
    for file in /tmp/*.out; do
        [ -f "$file" ] || continue
        echo "--- $file:"
        tail -n 20 "$file" | sed 's/^/  | /'
    done
    kill -9 "$script"
) >"$out" 2>&1 &
watchdog=$!
wait "$script" 2>/dev/null
status=$?
kill "$watchdog" 2>/dev/null
[ -e /run/script-timed-out ] && status=124
if [ "$shell" = 1 ]; then
    echo "vm: the script ended with status $status; here is a shell (exit powers the machine off)" >"$out"
    HOME=/root XDG_RUNTIME_DIR=/run/user/0 setsid cttyhack sh -i
fi
finish "$status"
