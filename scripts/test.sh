#!/usr/bin/env bash
# Sets everything up and runs the whole test suite (unit, window offscreen and under a virtual X
# display, end to end against the real binary, the installed files) in three builds: the normal one
# with warnings as errors, AddressSanitizer with UndefinedBehaviorSanitizer, and ThreadSanitizer.
# TELLGATE_PRESETS="default" runs only the builds named.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
read -r -a presets <<<"${TELLGATE_PRESETS:-default asan tsan}"
for preset in "${presets[@]}"; do
    echo "== $preset build"
    "$root/scripts/setup.sh" "$preset"
    ctest --preset "$preset"
done
