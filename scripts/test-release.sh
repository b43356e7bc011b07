#!/usr/bin/env bash
# Builds the configuration scripts/run.sh builds (optimised, no sanitizers), with the tests that
# reach the components through the manifest as the program does, and runs them. The sanitizers keep
# libraries linked that a plain link drops, so what loads at run time is checked here. Compiler
# warnings fail the build unless VIREOLA_WERROR=OFF.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VIREOLA_RELEASE_TEST_BUILD:-$root/build/release-tests}
jobs=${VIREOLA_JOBS:-$(nproc)}

bash "$root/scripts/install-deps.sh"

tests=(bedrock_tests bedrock_manifest_tests playback_manifest_tests player_manifest_tests player_end_to_end_tests
  settings_manifest_tests casual_end_to_end_tests net_end_to_end_tests)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIREOLA_TESTS=ON \
  -DVIREOLA_WERROR="${VIREOLA_WERROR:-ON}" >/dev/null
cmake --build "$build" -j "$jobs" --target "${tests[@]}"

export VIREOLA_UI_BACKEND=${VIREOLA_UI_BACKEND:-headless}
export VIREOLA_AUDIO=${VIREOLA_AUDIO:-null}
cd "$build"
ctest -j "$jobs" --output-on-failure --no-tests=error -R "^($(IFS='|'; echo "${tests[*]}"))\$" "$@"
