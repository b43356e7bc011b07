#!/usr/bin/env bash
# Installs what is missing, builds the player and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VIREOLA_BUILD:-$root/build/release}

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIREOLA_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

if [ -x "$build/bin/vireola" ]; then
  exec "$build/bin/vireola" "$@"
fi
echo "Everything that exists was built in $build/bin; the player itself is not built yet."
