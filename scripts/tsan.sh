#!/usr/bin/env bash
# Builds the tests whose objects run threads with ThreadSanitizer and runs them; any data race or
# lock-order report fails the run. Not part of CI (on a 2-core machine its build and run add some
# 12 to 14 minutes, which with the fuzz build leaves too little room); run it after changing
# threaded code.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VIREOLA_TSAN_BUILD:-$root/build/tsan}
jobs=${VIREOLA_JOBS:-$(nproc)}

bash "$root/scripts/install-deps.sh"

tests=(platform_kernel_tests platform_com_tests platform_com_local_tests platform_dsound_tests platform_winhttp_tests
  common_tests common_http_tests common_singleton_tests settings_core_tests bedrock_tests
  playback_sound_tests player_tests player_http_tests casual_tests net_tests screenlyric_tests screenlyric_object_tests updater_tests
  platform_ui_tests platform_ui_x11_tests vireola_tests vireola_pages_tests widgets_tests pagehosts_tests
  platform_webview_tests platform_atl_tests)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVIREOLA_TSAN=ON \
  -DVIREOLA_TESTS=ON -DCMAKE_CXX_FLAGS="-O1" >/dev/null
cmake --build "$build" -j "$jobs" --target "${tests[@]}"

# No thread-leak reports: the program joins its display reader and its request threads at its end
# (EndBackend, EndRequests; tested by the X tests of the program's end), which test programs skip.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:report_thread_leaks=0:suppressions=$root/scripts/tsan.supp}
export VIREOLA_UI_BACKEND=${VIREOLA_UI_BACKEND:-headless}
export VIREOLA_AUDIO=${VIREOLA_AUDIO:-null}
cd "$build"
ctest -j "$jobs" --output-on-failure --no-tests=error -R "^($(IFS='|'; echo "${tests[*]}"))\$" "$@"
