#!/usr/bin/env bash
# Sets everything up and runs the whole test suite (unit, window offscreen and under a virtual X
# display, end to end against the real binary, the installed files) in three builds: the normal one
# with warnings as errors, AddressSanitizer with UndefinedBehaviorSanitizer, and ThreadSanitizer;
# then the fuzz build (clang), which runs each fuzz harness for a bounded time.
# TELLGATE_PRESETS="default" runs only the builds named.
# A build that fails does not stop the others, so that one run shows every failure; the summary
# at the end says which builds passed, which failed (and where), and which were not run.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root" || exit 1
read -r -a presets <<<"${TELLGATE_PRESETS:-default asan tsan fuzz}"
all=(default asan tsan fuzz)
passed=() failed=()
for preset in "${presets[@]}"; do
    echo "== $preset build"
    started=$SECONDS
    if ! "$root/scripts/setup.sh" "$preset"; then
        failed+=("$preset (setup or build, after $((SECONDS - started)) s)")
    elif ! ctest --preset "$preset"; then
        failed+=("$preset (tests, after $((SECONDS - started)) s)")
    else
        passed+=("$preset ($((SECONDS - started)) s)")
    fi
done
not_run=()
for preset in "${all[@]}"; do
    [[ " ${presets[*]} " == *" $preset "* ]] || not_run+=("$preset")
done
echo "== passed: ${passed[*]:-none}"
((${#failed[@]})) && echo "== FAILED: ${failed[*]}"
((${#not_run[@]})) && echo "== not run: ${not_run[*]} (TELLGATE_PRESETS=\"${presets[*]}\")"
echo "== ${SECONDS} s in all"
((${#failed[@]} == 0))
