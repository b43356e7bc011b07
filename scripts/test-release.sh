#!/usr/bin/env bash
# Builds the configuration scripts/run.sh builds (optimised, no sanitizers), with the tests that
# reach the components through the manifest as the program does, and runs them. The sanitizers keep
# libraries linked that a plain link drops, so what loads at run time is checked here. Compiler
# warnings fail the build unless VIREOLA_WERROR=OFF.
#
# The player and its helpers are built here too, in the same tree: a tree with tests builds them with
# the very commands a tree without tests (run.sh's) runs, which is checked first, against a tree
# without tests that is configured only. So they are built once and stand for run.sh's build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VIREOLA_RELEASE_TEST_BUILD:-$root/build/release-tests}
plain=${VIREOLA_RELEASE_PLAIN_BUILD:-$root/build/release-plain}
jobs=${VIREOLA_JOBS:-$(nproc)}

bash "$root/scripts/install-deps.sh"

tests=(bedrock_tests bedrock_manifest_tests playback_manifest_tests player_manifest_tests player_end_to_end_tests
  settings_manifest_tests casual_end_to_end_tests net_end_to_end_tests)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIREOLA_TESTS=ON \
  -DVIREOLA_WERROR="${VIREOLA_WERROR:-ON}" >/dev/null
cmake -S "$root" -B "$plain" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIREOLA_TESTS=OFF \
  -DVIREOLA_WERROR="${VIREOLA_WERROR:-ON}" >/dev/null

# What a build without tests makes: every target of its tree (not the tree's own utilities).
mapfile -t product < <(ninja -C "$plain" -t targets depth 1 | sed -n 's/^\([^/:]*\): phony$/\1/p' |
  grep -vxE 'all|clean|help|test|edit_cache|rebuild_cache|install|list_install_components' | sort)
# Its commands, with each tree's folder written alike, must be those of the tree with tests, and so
# must the files both configurations wrote for the build (generated headers, lists, the installed
# manifest). The build's own manifest is left out: with tests it also lists the tests' servers.
commands() { ninja -C "$1" -t commands "${product[@]}" | sed "s|$1|<build>|g" | sort; }
if ! diff <(commands "$plain") <(commands "$build") >"$plain/commands.diff"; then
  echo "A build without tests runs other commands than the same targets in a build with tests:" >&2
  head -40 "$plain/commands.diff" >&2
  exit 1
fi
while IFS= read -r -d '' file; do
  relative=${file#"$plain"/}
  if ! cmp -s <(sed "s|$plain|<build>|g" "$file") <(sed "s|$build|<build>|g" "$build/$relative"); then
    echo "A build without tests writes $relative otherwise than a build with tests" >&2
    exit 1
  fi
done < <(find "$plain" -type f ! -path '*/CMakeFiles/*' ! -name 'CMakeCache.txt' ! -name '*.cmake' \
  ! -name 'build.ninja' ! -name '.ninja_*' ! -name 'compile_commands.json' ! -name 'commands.diff' \
  ! -path "$plain/bin/vireola.manifest" -print0)

cmake --build "$build" -j "$jobs" --target "${product[@]}" "${tests[@]}"

export VIREOLA_UI_BACKEND=${VIREOLA_UI_BACKEND:-headless}
export VIREOLA_AUDIO=${VIREOLA_AUDIO:-null}
cd "$build"
ctest -j "$jobs" --output-on-failure --no-tests=error -R "^($(IFS='|'; echo "${tests[*]}"))\$" "$@"
