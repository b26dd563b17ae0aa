#!/usr/bin/env bash
# Checks the runner itself, since every machine test trusts it: the script's output and exit
# status come back whole, a machine that hangs fails with 124, and a missing module or kernel fails
# with 125 rather than passing, writing nothing outside the rig's cache. Usage: check_runner.sh
# RUNNER
set -uo pipefail
runner="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failed=0

check() {  # check WHAT EXPECTED ACTUAL; what the rig said of the last run comes with a failure
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1: expected [$2], got [$3]"
        sed 's/^/  rig: /' "$scratch/err" 2>/dev/null
        failed=1
    fi
}

cat >"$scratch/status.sh" <<'SCRIPT'
for arg in "$@"; do echo "arg <$arg>"; done
echo "to stderr" >&2
printf 'no newline at the end'
exit 7
SCRIPT
"$runner" "$scratch/status.sh" "two words" "it's" "" >"$scratch/out" 2>"$scratch/err"
check "status of a script that exits 7" 7 $?
check "output of that script" "arg <two words>
arg <it's>
arg <>
to stderr
no newline at the end" "$(cat "$scratch/out")"

# A hanging script is stopped within the machine, which shows what was running.
printf 'echo before the hang\nsleep 1000 >/tmp/sleeper.out\n' >"$scratch/hang.sh"
"$runner" --timeout 40 "$scratch/hang.sh" >"$scratch/out" 2>"$scratch/err"
check "status of a script that hangs" 124 $?
check "output before the hang" "before the hang" "$(head -n 1 "$scratch/out")"
grep -q "sleep 1000" "$scratch/out" || { echo "FAIL: the hang's processes were not shown"; cat "$scratch/out"; failed=1; }
grep -q "did not finish within 20 s" "$scratch/err" || { echo "FAIL: no timeout message"; cat "$scratch/err"; failed=1; }

# A machine that cannot even boot within its bound (a hung boot looks the same) is stopped.
"$runner" --timeout 2 "$scratch/hang.sh" >"$scratch/out" 2>"$scratch/err"
check "status of a machine stopped while booting" 124 $?
grep -q "the machine did not finish within 2 s" "$scratch/err" ||
    { echo "FAIL: no message about the machine"; cat "$scratch/err"; failed=1; }

# A module that is not there fails the rig inside a command substitution: 125 all the same.
"$runner" --module no-such-module "$scratch/status.sh" >"$scratch/out" 2>"$scratch/err"
check "status with a module that is not there" 125 $?
grep -q "no module no-such-module" "$scratch/err" ||
    { echo "FAIL: no message about the module"; cat "$scratch/err"; failed=1; }

# No kernel in the cache and none to be had: package tools that find and fetch nothing, and log
# how they were called. The rig never asks for root and never updates the host's package lists:
# it writes only into its cache and its work folder (here in the scratch folder); a kernel folder
# left empty once made it boot the host's /vmlinuz and write /vmlinux at the root.
mkdir "$scratch/bin" "$scratch/tmp"
printf '#!/bin/sh\nexit 100\n' >"$scratch/bin/apt-cache"
printf '#!/bin/sh\necho "apt-get $*" >>"%s/calls"\nexit 100\n' "$scratch" >"$scratch/bin/apt-get"
printf '#!/bin/sh\necho "sudo $*" >>"%s/calls"\nexit 1\n' "$scratch" >"$scratch/bin/sudo"
chmod +x "$scratch/bin"/*
printf 'exit 0\n' >"$scratch/pass.sh"
touch "$scratch/before"
PATH="$scratch/bin:$PATH" TMPDIR="$scratch/tmp" "$runner" --cache "$scratch/empty-cache" \
    "$scratch/pass.sh" >"$scratch/out" 2>"$scratch/err"
check "status without a kernel" 125 $?
grep -q "cannot find Debian's kernel package" "$scratch/err" ||
    { echo "FAIL: no message about the kernel"; cat "$scratch/err"; failed=1; }
if grep -q '^sudo ' "$scratch/calls" 2>/dev/null; then
    echo "FAIL: the rig asked for root"; cat "$scratch/calls"; failed=1
fi
if grep '^apt-get update' "$scratch/calls" 2>/dev/null | grep -qv "Dir::State::Lists=$scratch/empty-cache/"; then
    echo "FAIL: the rig updated package lists outside its cache"; cat "$scratch/calls"; failed=1
fi
for written in /vmlinux /vmlinux.new; do
    if [ -e "$written" ] && [ "$written" -nt "$scratch/before" ]; then
        echo "FAIL: the rig wrote $written"; failed=1
    fi
done
check "what the rig left in its work folder" "" "$(ls -A "$scratch/tmp")"

((failed)) || echo "runner: status, output, hang, missing module and missing kernel: ok"
exit "$failed"
