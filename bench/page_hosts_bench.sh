#!/usr/bin/env bash
# The page hosts' benchmark (bench/page_hosts_bench.cpp) on an Xvfb of its own, large enough for its
# two page windows side by side. Not part of the tests or CI.
#
# Usage: bench/page_hosts_bench.sh [benchmark arguments]
#   BUILD  build folder (default build/rel; configured with the benchmarks and the tests' web helper)
#   JOBS   build jobs (default 3)
#   PIN    cores the benchmark is pinned to with taskset (default 2,3; empty: none)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/rel}
jobs=${JOBS:-3}
pin=${PIN-2,3}

source "$root/bench/xvfb.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIREOLA_TESTS=ON -DVIREOLA_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs" --target page_hosts_bench

xvfb_pid=""
trap '[ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true' EXIT
start_xvfb "$build/page-hosts-bench-xvfb.log"

pinned=()
[ -n "$pin" ] && pinned=(taskset -c "$pin")
echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
"${pinned[@]}" "$build/bin/page_hosts_bench" "$@"
echo "Machine: load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
