#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test. Fails on any test failure, sanitizer report or compiler warning
# (VIREOLA_WERROR=OFF lets warnings pass).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VIREOLA_TEST_BUILD:-$root/build/asan}

bash "$root/scripts/install-deps.sh"

jobs=$(nproc)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVIREOLA_SANITIZE=ON \
  -DVIREOLA_TESTS=ON -DCMAKE_CXX_FLAGS="-O1" -DVIREOLA_WERROR="${VIREOLA_WERROR:-ON}" >/dev/null
cmake --build "$build" -j "$jobs"

# A sanitizer report ends the process with a failure, so CTest counts it as a failed test.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export VIREOLA_UI_BACKEND=${VIREOLA_UI_BACKEND:-headless}
export VIREOLA_AUDIO=${VIREOLA_AUDIO:-null}
cd "$build"
ctest -j "$jobs" --output-on-failure --no-tests=error "$@"
