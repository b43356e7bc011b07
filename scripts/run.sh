#!/usr/bin/env bash
# Installs what building and running need (when missing), builds the player and starts it with the
# arguments given. The player is then build/release/bin/vireola, which starts without this script.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VIREOLA_BUILD:-$root/build/release}

bash "$root/scripts/install-deps.sh" run
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIREOLA_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
exec "$build/bin/vireola" "$@"
