#!/usr/bin/env bash
# Installs what running needs, builds the program alone and starts it; arguments go to tellgate
# (try --help). The tests and their packages come with scripts/test.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" --run >&2
exec "$root/build/src/tellgate" "$@"
