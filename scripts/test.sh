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
  -DVIREOLA_TESTS=ON -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DVIREOLA_WERROR="${VIREOLA_WERROR:-ON}" >/dev/null
cmake --build "$build" -j "$jobs"

# A sanitizer report ends the process with a failure, so CTest counts it as a failed test.
# intercept_tls_get_addr=0: this compiler's runtime takes a thread-local block that happens to start
# 16 bytes into a page for an old glibc's block with a header, reads the allocator's chunk header as
# that block's address and size, and the leak checker's scan of it then crashes at exit.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export VIREOLA_UI_BACKEND=${VIREOLA_UI_BACKEND:-headless}
export VIREOLA_AUDIO=${VIREOLA_AUDIO:-null}
cd "$build"
ctest -j "$jobs" --output-on-failure --no-tests=error "$@"
