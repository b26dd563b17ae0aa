#!/usr/bin/env bash
# Sets everything up and runs the whole test suite: unit, window (offscreen Qt and a virtual X
# display), end to end against the real binary, and the checks of the installed files.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TELLGATE_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh" "$build" -DTELLGATE_WERROR=ON
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 300
