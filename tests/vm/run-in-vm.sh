#!/usr/bin/env bash
# Runs one test script inside a throwaway virtual machine: Debian's kernel under QEMU (TCG, no KVM
# needed) with an initramfs of busybox, the input modules and the files carried in. The script's
# output comes back on standard output, and this runner exits with the script's exit status.
# See tests/vm/README.md for the options and the environment the script finds.
# The rig writes only into its cache and its work folder. Any failure of its own ends it with 125,
# even one inside a command substitution, which bash would otherwise let pass.
set -eEuo pipefail
shopt -s inherit_errexit

usage() {
    cat <<'EOF'
Usage: run-in-vm.sh [OPTION]... SCRIPT [ARG]...
Runs SCRIPT with busybox sh inside a virtual machine and exits with its status.
  --file HOST[=GUEST]  carry a file in (default GUEST: /opt/tellgate/bin/NAME); an ELF program
                       brings its shared libraries along (ldd); repeatable
  --udev               start systemd-udevd and run udevadm trigger and settle before the script
  --module NAME        load one more kernel module (of drivers/input, hid, usb, char, virtio,
                       net, lib or crypto); repeatable
  --without-module NAME
                       leave out one of the modules loaded by default (uinput, evdev, uhid,
                       hid-generic, inet_diag, tcp_diag); repeatable
  --timeout SECONDS    stop the machine after this long and fail (default 120)
  --memory MB          the machine's memory (default 512)
  --cache DIR          where the kernel is kept (default $TELLGATE_VM_CACHE, else
                       ${XDG_CACHE_HOME:-$HOME/.cache}/tellgate-vm)
  --keep               keep the work folder (initramfs, console log) and print its path
  --shell              after the script, a shell in the machine on this terminal (exit powers
                       off); no timeout
  -h, --help           this text
Exit status: the script's own; 124 when the script or the machine timed out; 125 when the rig
itself failed (no kernel, no qemu, a boot that never reached the script).
EOF
}

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cache="${TELLGATE_VM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tellgate-vm}"
timeout_s=120
memory=512
udev=0
keep=0
shell=0
files=()
# The input and HID modules, and the socket diagnostics through which Tellgate learns the user
# behind a client's TCP connection.
modules=(uinput evdev uhid hid-generic inet_diag tcp_diag)
# The rig's own: the virtio console that carries the script's output, loaded before anything else.
rig_modules=(virtio_pci virtio_console)
# The parts of the kernel's module tree that the cache keeps (the rest is hundreds of MB of
# drivers no test needs); a change to this list makes a cache folder of its own.
kept_modules=(drivers/input drivers/hid drivers/usb drivers/char drivers/virtio net lib crypto)
kept_tag="$(echo "${kept_modules[*]}" | sha256sum | cut -c1-8)"

fetching=""  # the cache's folder of a download under way, gone if the rig fails
rig_fail() {
    echo "run-in-vm: $*" >&2
    [ -z "$fetching" ] || rm -rf "$fetching"
    exit 125
}
# A failure already reported (125, from a command substitution) is not reported twice.
trap 'failed=$?; ((failed == 125)) && exit 125; rig_fail "failed ($failed): $BASH_COMMAND"' ERR

while (($#)); do
    case "$1" in
    --file) files+=("${2:?--file needs a path}"); shift 2 ;;
    --udev) udev=1; shift ;;
    --module) modules+=("${2:?--module needs a name}"); shift 2 ;;
    --without-module)
        left_out="${2:?--without-module needs a name}"
        kept=()
        for module in "${modules[@]}"; do [ "$module" = "$left_out" ] || kept+=("$module"); done
        ((${#kept[@]} < ${#modules[@]})) || rig_fail "$left_out is not loaded by default"
        modules=("${kept[@]}")
        shift 2 ;;
    --timeout) timeout_s="${2:?--timeout needs seconds}"; shift 2 ;;
    --memory) memory="${2:?--memory needs megabytes}"; shift 2 ;;
    --cache) cache="${2:?--cache needs a folder}"; shift 2 ;;
    --keep) keep=1; shift ;;
    --shell) shell=1; shift ;;
    -h | --help) usage; exit 0 ;;
    --) shift; break ;;
    -*) usage >&2; rig_fail "unknown option $1" ;;
    *) break ;;
    esac
done
(($#)) || { usage >&2; rig_fail "no test script given"; }
[[ "$timeout_s" =~ ^[0-9]+$ ]] || rig_fail "--timeout needs whole seconds, not $timeout_s"
# The machine stops a hanging script itself, half the bound (at least 10 s) before the host would
# stop the machine: the boot and the report of what ran take seconds on a loaded host.
script_timeout=$timeout_s
if ((timeout_s > 15)); then
    script_timeout=$((timeout_s - (timeout_s / 2 > 10 ? timeout_s / 2 : 10)))
fi
script="$1"
shift
[ -f "$script" ] || rig_fail "no such script: $script"

for tool in qemu-system-x86_64 busybox dpkg-deb apt-get flock; do
    command -v "$tool" >/dev/null ||
        rig_fail "$tool is missing (scripts/setup.sh installs qemu-system-x86 and busybox-static)"
done
busybox="$(command -v busybox)"
# A dynamic busybox would need its libraries in the machine; the static one needs nothing.
ldd "$busybox" >/dev/null 2>&1 && rig_fail "$busybox is not the static busybox (install busybox-static)"

# Package lists of the rig's own, in the cache, for when the host's (which are only read, never
# updated) lack the kernel package: no root needed, nothing changed outside the cache.
own_lists=(-o "Dir::State::Lists=$cache/apt/lists" -o "Dir::Cache=$cache/apt/cache")
# apt's download sandbox user cannot write to a root-owned cache folder; root needs no sandbox.
apt_options=()
if [ "$(id -u)" -eq 0 ]; then apt_options=(-o APT::Sandbox::User=root); fi

# The name of the kernel package that linux-image-amd64 stands for today in the lists that the
# options name (the host's without any), or nothing.
kernel_package() {
    { apt-cache "$@" depends linux-image-amd64 2>/dev/null || true; } |
        awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { print $2; exit }'
}

# Downloads Debian's kernel package into the folder $1: through the host's package lists, else
# through lists of the rig's own, fetched into the cache.
download_kernel() {
    local into="$1" package
    package="$(kernel_package)"
    if [ -n "$package" ] &&
        (cd "$into" && apt-get download -qq "${apt_options[@]}" "$package" >&2); then
        return 0
    fi
    echo "run-in-vm: fetching package lists of its own into $cache/apt to find the kernel" >&2
    mkdir -p "$cache/apt/lists/partial" "$cache/apt/cache/archives/partial"
    apt-get update -qq "${apt_options[@]}" "${own_lists[@]}" >&2 ||
        rig_fail "cannot find Debian's kernel package: the package lists could not be fetched (apt-get update)"
    package="$(kernel_package "${own_lists[@]}")"
    [ -n "$package" ] || rig_fail "cannot find Debian's kernel package (apt-cache depends linux-image-amd64)"
    (cd "$into" && apt-get download -qq "${apt_options[@]}" "${own_lists[@]}" "$package" >&2) ||
        rig_fail "cannot download $package"
}

# Downloads Debian's kernel package (never installing it), unpacks it and keeps the kernel image
# and the kept module trees in $cache/kernel-VERSION-TAG, which it sets kdir to.
fetch_kernel() {
    local work deb unpacked version dest
    work="$(mktemp -d "$cache/fetch.XXXXXX")"
    fetching="$work"
    download_kernel "$work"
    deb="$(ls "$work"/*.deb)"
    unpacked="$work/unpacked"
    dpkg-deb -x "$deb" "$unpacked"
    # Debian 12 ships the modules in /lib; later releases in /usr/lib.
    local modules_root="$unpacked/lib/modules"
    [ -d "$modules_root" ] || modules_root="$unpacked/usr/lib/modules"
    version="$(ls "$modules_root")"
    dest="$cache/kernel-$version-$kept_tag"
    rm -rf "$dest.new"
    find "$cache" -maxdepth 1 -name 'fetch.*' -mmin +60 -exec rm -rf {} + 2>/dev/null || true
    mkdir -p "$dest.new"
    cp "$unpacked/boot/vmlinuz-$version" "$dest.new/vmlinuz"
    local tree from="$modules_root/$version"
    for tree in "${kept_modules[@]}"; do
        [ -d "$from/kernel/$tree" ] || continue
        mkdir -p "$dest.new/lib/modules/$version/kernel/$(dirname "$tree")"
        cp -r "$from/kernel/$tree" "$dest.new/lib/modules/$version/kernel/$tree"
    done
    cp "$from/modules.builtin" "$from/modules.order" "$dest.new/lib/modules/$version/"
    "$busybox" depmod -b "$dest.new" "$version"
    rm -rf "$work" "$dest"
    fetching=""
    mv "$dest.new" "$dest"
    kdir="$dest"
}

# The kernel decompresses itself, which takes seconds under emulation; the ELF image inside
# (unpacked once, with xz) boots at once through its PVH entry point. Leaves no vmlinux on failure.
unpack_vmlinux() {
    local dir="$1" offset
    command -v xz >/dev/null || return 0
    offset="$(LC_ALL=C grep -obUa $'\xfd7zXZ' "$dir/vmlinuz" | head -n 1 | cut -d: -f1 || true)"
    [ -n "$offset" ] || return 0
    # xz stops with an error at the data that follows the stream; what it wrote is whole.
    tail -c +$((offset + 1)) "$dir/vmlinuz" | xz -dcq >"$dir/vmlinux.new" 2>/dev/null || true
    if [ "$(head -c 4 "$dir/vmlinux.new" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; then
        mv "$dir/vmlinux.new" "$dir/vmlinux"
    else
        rm -f "$dir/vmlinux.new"
    fi
}

# Sets kdir to the kernel folder to use: the newest one in the cache, else a fresh download. It
# runs in this shell, not in a command substitution, so that a failure ends the run.
find_kernel() {
    mkdir -p "$cache"
    exec 8>"$cache/lock"
    flock 8
    local found
    found="$(ls -d "$cache"/kernel-*-"$kept_tag"/vmlinuz 2>/dev/null | sort -V | tail -n 1 || true)"
    kdir=""
    if [ -n "$found" ]; then kdir="$(dirname "$found")"; else fetch_kernel; fi
    # Only ever a kernel folder of the cache: an empty one would turn the paths below into the
    # host's own (/vmlinuz, /lib/modules) and write /vmlinux.
    case "$kdir" in
    "$cache"/kernel-*) [ -f "$kdir/vmlinuz" ] || rig_fail "no kernel in $kdir" ;;
    *) rig_fail "no kernel folder in $cache" ;;
    esac
    [ -f "$kdir/vmlinux" ] || unpack_vmlinux "$kdir"
    flock -u 8
}

# Packs a staged folder into a newc cpio archive (the kernel unpacks a chain of them in order).
pack() {
    (cd "$1" && find . -mindepth 1 | "$busybox" cpio -o -H newc 2>/dev/null) >"$2"
}

# Copies a host file to the same path under a staging folder, with the shared libraries of an ELF
# program, each at the path the loader finds it at.
stage_with_libraries() {
    local from="$1" to="$2" stage="$3"
    mkdir -p "$stage$(dirname "$to")"
    if [ -d "$from" ]; then
        cp -rL "$from" "$stage$to"
        return
    fi
    local elf=0
    [ "$(head -c 4 "$from" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] && elf=1
    # Debug information is most of a test binary and only slows the machine's unpacking.
    if ((elf)) && command -v objcopy >/dev/null; then
        objcopy --strip-debug "$from" "$stage$to"
    else
        cp -L "$from" "$stage$to"
    fi
    if ((elf)) && ldd "$from" >/dev/null 2>&1; then
        local lib missing
        missing="$(ldd "$from" | awk '/=> not found/ { print $1 }' | tr '\n' ' ')"
        [ -z "$missing" ] || rig_fail "$from needs ${missing% }, which the loader cannot find here"
        for lib in $(ldd "$from" | awk '/=> \// { print $3 } /^[ \t]*\/[^ ]+ \(/ { print $1 }'); do
            [ -e "$stage$lib" ] && continue
            mkdir -p "$stage$(dirname "$lib")"
            cp -L "$lib" "$stage$lib"
        done
    fi
}

# The layer that rarely changes: busybox with its applet links, the modules, users and groups.
base_layer() {
    local kdir="$1" version key layer stage
    version="$(basename "$(ls -d "$kdir"/lib/modules/*)")"
    key="$( (echo "$kdir ${rig_modules[*]} ${modules[*]}"; sha256sum "$busybox"; cat "$here/run-in-vm.sh") | sha256sum | cut -c1-16)"
    layer="$cache/layers/base-$key.cpio"
    if [ ! -f "$layer" ]; then
        mkdir -p "$cache/layers"
        stage="$(mktemp -d "$cache/layers/stage.XXXXXX")"
        mkdir -p "$stage"/{bin,sbin,etc,proc,sys,dev,run,tmp,root,usr/bin,usr/sbin,opt/tellgate/bin}
        cp "$busybox" "$stage/bin/busybox"
        local applet
        for applet in $("$busybox" --list); do
            [ "$applet" = busybox ] || ln -s busybox "$stage/bin/$applet"
        done
        printf '%s\n' 'root:x:0:0:root:/root:/bin/sh' 'nobody:x:65534:65534:nobody:/nonexistent:/bin/false' \
            >"$stage/etc/passwd"
        # Debian's fixed groups, and the ones its udev rules name, so that udev gives nodes the
        # owners a desktop has.
        printf '%s\n' root:x:0: tty:x:5: disk:x:6: lp:x:7: kmem:x:15: dialout:x:20: cdrom:x:24: \
            tape:x:26: audio:x:29: video:x:44: plugdev:x:46: users:x:100: input:x:101: kvm:x:102: \
            render:x:103: sgx:x:104: nogroup:x:65534: >"$stage/etc/group"
        # Only the modules asked for and what they depend on, found through modules.dep.
        local mdir="$kdir/lib/modules/$version" name path
        mkdir -p "$stage/lib/modules/$version"
        for name in "${rig_modules[@]}" "${modules[@]}"; do
            path="$(awk -v want="$name" -F: '{ n = $1; sub(/.*\//, "", n); sub(/\.ko.*/, "", n); gsub(/_/, "-", n);
                   w = want; gsub(/_/, "-", w); if (n == w) { print $0; exit } }' "$mdir/modules.dep")"
            [ -n "$path" ] || grep -q "/${name//-/[-_]}\.ko" "$mdir/modules.builtin" ||
                rig_fail "no module $name in $mdir"
            for path in $(echo "$path" | tr -d ':'); do
                mkdir -p "$stage/lib/modules/$version/$(dirname "$path")"
                cp "$mdir/$path" "$stage/lib/modules/$version/$path"
            done
        done
        cp "$mdir/modules.builtin" "$mdir/modules.order" "$stage/lib/modules/$version/"
        "$busybox" depmod -b "$stage" "$version"
        pack "$stage" "$layer.new.$$"
        mv "$layer.new.$$" "$layer"
        rm -rf "$stage"
        # Layers of older kernels, busyboxes and runners, unused for a day; stages of runs cut short.
        find "$cache/layers" -name '*.cpio' -mtime +1 -delete 2>/dev/null || true
        find "$cache/layers" -maxdepth 1 -name 'stage.*' -mmin +60 -exec rm -rf {} + 2>/dev/null || true
    fi
    touch "$layer"
    echo "$layer"
}

# systemd-udevd with its rules and hardware database; only machines started with --udev carry it.
udev_layer() {
    local udevadm key layer stage
    udevadm="$(command -v udevadm || true)"
    [ -n "$udevadm" ] || rig_fail "--udev needs udevadm (package udev)"
    key="$( (sha256sum "$udevadm"; ls -l /usr/lib/udev/rules.d /usr/lib/udev/hwdb.bin /etc/udev/hwdb.bin 2>/dev/null || true) |
        sha256sum | cut -c1-16)"
    layer="$cache/layers/udev-$key.cpio"
    if [ ! -f "$layer" ]; then
        mkdir -p "$cache/layers"
        stage="$(mktemp -d "$cache/layers/stage.XXXXXX")"
        stage_with_libraries "$udevadm" /usr/bin/udevadm "$stage"
        mkdir -p "$stage/usr/lib/systemd" "$stage/usr/lib/udev" "$stage/etc/udev/rules.d"
        ln -s ../../bin/udevadm "$stage/usr/lib/systemd/systemd-udevd"
        cp -r /usr/lib/udev/rules.d "$stage/usr/lib/udev/"
        # The hardware database is where systemd-hwdb put it: /usr/lib/udev, or /etc/udev.
        if [ -f /usr/lib/udev/hwdb.bin ]; then
            cp /usr/lib/udev/hwdb.bin "$stage/usr/lib/udev/"
        elif [ -f /etc/udev/hwdb.bin ]; then
            cp /etc/udev/hwdb.bin "$stage/etc/udev/"
        fi
        pack "$stage" "$layer.new.$$"
        mv "$layer.new.$$" "$layer"
        rm -rf "$stage"
    fi
    echo "$layer"
}

# Quotes one word for the machine's shell.
quote() {
    local s="${1//\'/\'\\\'\'}"
    printf "'%s' " "$s"
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }
prepared=$(now_ms)
find_kernel
base="$(base_layer "$kdir")"
layers=("$base")
if ((udev)); then
    udev_cpio="$(udev_layer)"
    layers+=("$udev_cpio")
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/tellgate-vm.XXXXXX")"
if ((keep)); then echo "run-in-vm: work folder $work" >&2; else trap 'rm -rf "$work"' EXIT; fi

# The test's own layer: the init, the helpers, the script and the files, unpacked last.
stage="$work/stage"
mkdir -p "$stage/opt/tellgate/bin" "$stage/etc"
cp "$here/init.sh" "$stage/init"
chmod 755 "$stage/init"
cp "$here/lib.sh" "$stage/opt/tellgate/lib.sh"
cp "$script" "$stage/opt/tellgate/test.sh"
for spec in ${files[@]+"${files[@]}"}; do
    host="${spec%%=*}"
    guest="/opt/tellgate/bin/$(basename "$host")"
    [ "$spec" != "$host" ] && guest="${spec#*=}"
    [ -e "$host" ] || rig_fail "no such file: $host"
    stage_with_libraries "$host" "$guest" "$stage"
done
{
    echo "udev=$udev"
    echo "shell=$shell"
    echo "script_timeout=$script_timeout"
    echo "rig_modules='${rig_modules[*]}'"
    echo "modules='${modules[*]}'"
    printf 'set -- '
    for arg in "$@"; do quote "$arg"; done
    echo
} >"$stage/etc/tellgate-vm.conf"
pack "$stage" "$work/test.cpio"
cat "${layers[@]}" "$work/test.cpio" >"$work/initrd"

kernel="$kdir/vmlinuz"
[ -f "$kdir/vmlinux" ] && kernel="$kdir/vmlinux"
# qboot starts the kernel sooner than the default firmware.
firmware=()
[ -f /usr/share/qemu/qboot.rom ] && firmware=(-bios /usr/share/qemu/qboot.rom)
: >"$work/output"
# The script's output leaves through a virtio console (/dev/hvc0), not a second serial port: the
# guest writes each piece and waits until QEMU has taken it, so nothing waits on an interrupt. A
# serial port's transmission stopped for good now and then on a loaded host (an interrupt lost
# under emulation): the script's output and its exit line never came, and a script that said
# more than the port's buffer holds hung until the host stopped the machine. One port, so the
# console is there as the driver binds, with no control messages to wait for.
output_port=(-device virtio-serial-pci,max_ports=1 -chardev file,id=output,path="$work/output"
             -device virtconsole,chardev=output)
# The kernel's own crypto self-tests are left out: they prove nothing here, cost time under
# emulation, and once on a loaded host one of them never ended (a soft lockup in cryptomgr_test
# until the host stopped the machine).
kernel_options="console=ttyS0 quiet loglevel=4 panic=-1 8250.nr_uarts=1 cryptomgr.notests"
booting=$(now_ms)
# The script's output streams out while the machine runs, framed by the init's lines
# "@@tellgate-vm-start UPTIME" and "@@tellgate-vm-exit STATUS UPTIME" (the last may follow output
# that did not end its line), which are left out. Plain emulation unless asked otherwise: a
# /dev/kvm that opens is no promise that KVM works (on some hosts the machine then hangs).
if ((shell)); then
    # The console is this terminal, the script's output included, with no bound on the machine.
    qemu-system-x86_64 -accel "${TELLGATE_VM_ACCEL:-tcg}" -m "$memory" -smp 2 \
        -nodefaults -no-user-config -display none -no-reboot \
        "${firmware[@]}" -kernel "$kernel" -initrd "$work/initrd" \
        -append "$kernel_options" \
        -serial mon:stdio "${output_port[@]}"
    exit
fi
timeout --kill-after=5 "$timeout_s" qemu-system-x86_64 -accel "${TELLGATE_VM_ACCEL:-tcg}" -m "$memory" -smp 2 \
    -nodefaults -no-user-config -display none -no-reboot \
    "${firmware[@]}" -kernel "$kernel" -initrd "$work/initrd" \
    -append "$kernel_options" \
    -chardev file,id=console,path="$work/console" -serial chardev:console \
    "${output_port[@]}" \
    </dev/null >"$work/qemu.log" 2>&1 &
machine=$!
# A runner stopped from outside (ctest's own timeout, Ctrl-C) takes its machine with it.
trap 'kill "$machine" 2>/dev/null; wait "$machine"; exit 130' INT TERM
tail -c +1 -s 0.1 -f --pid="$machine" "$work/output" | tr -d '\r' | awk '
    /^@@tellgate-vm-start / { next }
    /@@tellgate-vm-exit [0-9]+ [0-9.]+$/ { sub(/@@tellgate-vm-exit [0-9]+ [0-9.]+$/, ""); if ($0 == "") next }
    { print; fflush() }' &
streamer=$!
status=0
wait "$machine" || status=$?
wait "$streamer" || true
ran=$(($(now_ms) - booting))

start_line="$(tr -d '\r' <"$work/output" | grep -o '^@@tellgate-vm-start [0-9.]*$' | head -n 1 || true)"
exit_line="$(tr -d '\r' <"$work/output" | grep -o '@@tellgate-vm-exit [0-9]* [0-9.]*$' | tail -n 1 || true)"
script_status="" end_uptime=""
[ -n "$exit_line" ] && read -r _ script_status end_uptime <<<"$exit_line"
if [ -n "$start_line" ] && [ -n "$exit_line" ]; then
    awk -v prep="$((booting - prepared))" -v start="${start_line##* }" -v end="$end_uptime" -v all="$ran" \
        'BEGIN { printf "run-in-vm: prepared in %.1f s, booted in %.1f s, script ran %.1f s, machine %.1f s in all\n",
                 prep / 1000, start, end - start, all / 1000 }' >&2
fi
if [ "$script_status" = 124 ]; then
    echo "run-in-vm: the script did not finish within $script_timeout s" >&2
fi
if [ -n "$script_status" ]; then
    # The console carries only the kernel's warnings and errors: worth seeing beside a failure.
    if [ "$script_status" -ne 0 ] && grep -qv 'reboot: Power down' "$work/console"; then
        echo "run-in-vm: the kernel's console:" >&2
        grep -v 'reboot: Power down' "$work/console" | tail -n 40 >&2
    fi
    exit "$script_status"
fi
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "run-in-vm: the machine did not finish within $timeout_s s; its console:" >&2
    tail -n 40 "$work/console" >&2
    exit 124
fi
echo "run-in-vm: the machine stopped (qemu status $status) before the script finished; its console:" >&2
tail -n 40 "$work/console" >&2
cat "$work/qemu.log" >&2
exit 125
