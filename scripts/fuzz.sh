#!/usr/bin/env bash
# Builds the fuzz targets with clang (every library instrumented for coverage, under AddressSanitizer
# and UndefinedBehaviorSanitizer), seeds each from the test fixtures and fuzz/seeds, runs each for
# SECONDS and shows its coverage: libFuzzer's count of covered edges once the seeds have run and at
# the end. Any crash, sanitizer report or broken check fails the run and leaves the input in
# build/fuzz/findings/<target>/.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS defaults to 60; 0 runs the seeds only. Without targets every target runs. The corpus of
# each target grows in build/fuzz/corpus/<target> from run to run. A compiler warning fails the build
# (VIREOLA_WERROR=OFF lets warnings pass), as in the g++ builds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VIREOLA_FUZZ_BUILD:-$root/build/fuzz}
jobs=${VIREOLA_JOBS:-$(nproc)}
seconds=${1:-60}
shift || true

data=$root/testing/data
seeds=$root/fuzz/seeds
# The seeds of each target: files and folders of fixtures.
declare -A sources=(
  [fuzz_id3v2_tag]="$data/cbr_id3.mp3 $data/tags $root/playback/tests/data/fuzz"
  [fuzz_trailing_tags]="$data/tags $root/playback/tests/data/fuzz"
  [fuzz_mpeg_scan]="$data/cbr_id3.mp3 $data/junk_start.mp3 $data/mpeg25_8k.mp3 $data/layer2.mp2 $data/vbr_xing.mp3 $data/free_format.mp3"
  [fuzz_asf_reader]="$data/wmav1_m22.wma $data/wmav2_s44.wma $data/tags/tone.wma $root/addins/vxa_asf/tests/data/fuzz"
  [fuzz_asf_descriptions]="$seeds/asf_descriptions"
  [fuzz_asf_decoding]="$data/wmav1_m22.wma $data/wmav2_s44.wma"
  [fuzz_lrc]="$seeds/lrc"
  [fuzz_list_text]="$seeds/list_text"
  [fuzz_service_answers]="$seeds/service_answers"
  [fuzz_skin_layout]="$root/skin/package"
  [fuzz_http_response]="$seeds/http_response"
)
all=(fuzz_id3v2_tag fuzz_trailing_tags fuzz_mpeg_scan fuzz_asf_reader fuzz_asf_descriptions fuzz_asf_decoding fuzz_lrc
  fuzz_list_text fuzz_service_answers fuzz_skin_layout fuzz_http_response)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
for t in "${targets[@]}"; do
  [ -n "${sources[$t]:-}" ] || { echo "unknown fuzz target: $t" >&2; exit 2; }
done

bash "$root/scripts/install-deps.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVIREOLA_FUZZ=ON \
  -DVIREOLA_TESTS=OFF -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only \
  -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -DVIREOLA_WERROR="${VIREOLA_WERROR:-ON}" >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Each input runs in at most this long; a slower one is reported as a hang.
timeout_s=${VIREOLA_FUZZ_TIMEOUT:-20}
failed=()
printf '%-24s %10s %10s %10s\n' target seeds cov-seeds cov-end
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t
  findings=$build/findings/$t
  mkdir -p "$corpus" "$findings"
  count=0
  for s in ${sources[$t]}; do
    while IFS= read -r -d '' f; do
      cp -n "$f" "$corpus/" 2>/dev/null || true
      count=$((count + 1))
    done < <(find "$s" -type f -print0)
  done
  log=$build/$t.log
  args=(-timeout="$timeout_s" -rss_limit_mb=4096 -artifact_prefix="$findings/" -print_final_stats=1)
  if [ "$seconds" -gt 0 ]; then
    args+=(-max_total_time="$seconds")
  else
    args+=(-runs=0)
  fi
  status=0
  (cd "$build" && "$build/bin/$t" "${args[@]}" "$corpus" >"$log" 2>&1) || status=$?
  seeded=$(grep -m1 -oE 'INITED cov: [0-9]+' "$log" | grep -oE '[0-9]+$' || echo '?')
  final=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+$' || echo '?')
  printf '%-24s %10s %10s %10s\n' "$t" "$count" "$seeded" "$final"
  if [ "$status" -ne 0 ]; then
    failed+=("$t")
    echo "--- $t failed (exit $status); its log: $log" >&2
    grep -E 'ERROR|SUMMARY|Test unit written|==[0-9]+==' "$log" | head -20 >&2 || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets that failed: ${failed[*]}" >&2
  exit 1
fi
