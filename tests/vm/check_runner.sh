#!/usr/bin/env bash
# Checks the runner itself, since every machine test trusts it: the script's output and exit
# status come back whole, a machine that hangs fails with 124, and a missing kernel fails with 125
# rather than passing. Usage: check_runner.sh RUNNER
set -uo pipefail
runner="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failed=0

check() {  # check WHAT EXPECTED ACTUAL
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1: expected [$2], got [$3]"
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
"$runner" --timeout 20 "$scratch/hang.sh" >"$scratch/out" 2>"$scratch/err"
check "status of a script that hangs" 124 $?
check "output before the hang" "before the hang" "$(head -n 1 "$scratch/out")"
grep -q "sleep 1000" "$scratch/out" || { echo "FAIL: the hang's processes were not shown"; cat "$scratch/out"; failed=1; }
grep -q "did not finish within 10 s" "$scratch/err" || { echo "FAIL: no timeout message"; cat "$scratch/err"; failed=1; }

# A machine that cannot even boot within its bound (a hung boot looks the same) is stopped.
"$runner" --timeout 2 "$scratch/hang.sh" >"$scratch/out" 2>"$scratch/err"
check "status of a machine stopped while booting" 124 $?
grep -q "the machine did not finish within 2 s" "$scratch/err" ||
    { echo "FAIL: no message about the machine"; cat "$scratch/err"; failed=1; }

# No kernel in the cache and none to be had: package tools that find and fetch nothing.
mkdir "$scratch/bin"
for tool in apt-cache apt-get; do printf '#!/bin/sh\nexit 100\n' >"$scratch/bin/$tool"; done
printf '#!/bin/sh\nexec "$@"\n' >"$scratch/bin/sudo"
chmod +x "$scratch/bin"/*
printf 'exit 0\n' >"$scratch/pass.sh"
PATH="$scratch/bin:$PATH" "$runner" --cache "$scratch/empty-cache" "$scratch/pass.sh" >"$scratch/out" 2>"$scratch/err"
check "status without a kernel" 125 $?
grep -q "cannot find Debian's kernel package" "$scratch/err" ||
    { echo "FAIL: no message about the kernel"; cat "$scratch/err"; failed=1; }

((failed)) || echo "runner: status, output, hang and missing kernel: ok"
exit "$failed"
