#!/usr/bin/env bash
# Sets everything up (as setup.sh does), builds the normal build and runs the benchmark: Tellgate's
# latencies, throughput, start-up, exit and memory beside bare loopback TCP, and its typing beside
# xdotool. Arguments go to tellgate_bench (--samples N, --stream N, --runs N, --typing N, and
# --only SECTION for one of in-process, driver, processes, window, typing, load). Prints figures; never
# fails on a timing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" default >&2
exec "$root/build/bench/tellgate_bench" "$@"
