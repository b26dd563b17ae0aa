#!/usr/bin/env bash
# Sets everything up and starts Tellgate; arguments go to tellgate (try --help).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" >&2
exec "$root/build/src/tellgate" "$@"
