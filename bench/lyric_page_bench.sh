#!/usr/bin/env bash
# Processor time of the whole program while it plays a song with a lyric on a private Xvfb: with the
# online music window on its lyric page, the lyric scrolling (goal: under 1.5 % of one core), and for
# comparison with the window on its music page and with the window closed. Not part of the tests or CI.
#
# The song is a local MP3 with an LRC file beside it (a line every two seconds), so no online service is
# reached: the program's service address points at a closed port on this machine. Sound goes to the
# program's "null" backend, which keeps real time.
#
# Usage: bench/lyric_page_bench.sh
#   BUILD  build folder (default build/rel)   JOBS  build jobs (default 3)
#   SECONDS_MEASURED  span measured (default 30)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/rel}
jobs=${JOBS:-3}
span=${SECONDS_MEASURED:-30}

source "$root/bench/install_missing.sh"
source "$root/bench/xvfb.sh"
install_missing ffmpeg xvfb libx11-dev libxtst-dev g++

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIREOLA_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target vireola
probe="$build/bench-data/program_probe"
mkdir -p "$build/bench-data"
g++ -std=c++20 -O2 "$root/bench/program_probe.cpp" -lX11 -lXtst -o "$probe"

work=$(mktemp -d /tmp/vireola-lyric-bench-XXXXXX)
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

song="$work/song/pink.mp3"
mkdir -p "$work/song"
ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i "anoisesrc=color=pink:sample_rate=44100:amplitude=0.3:duration=120:seed=1" \
  -ac 2 -c:a libmp3lame -b:a 128k "$song"
for i in $(seq 0 59); do
  printf '[%02d:%02d.00]The line sung at second %d of the song\n' $((i * 2 / 60)) $((i * 2 % 60)) $((i * 2))
done >"$work/song/pink.lrc"

start_xvfb "$work/xvfb.log"

# A home of its own per run, so that each starts as the first run does: the online music window opens
# beside the main window, on its music page.
run() {  # name, then the probe's click arguments
  local home="$work/$1"; shift
  mkdir -p "$home/rt"; chmod 700 "$home/rt"
  env HOME="$home" XDG_RUNTIME_DIR="$home/rt" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    VIREOLA_UI_BACKEND=x11 VIREOLA_AUDIO=null VIREOLA_SERVICE_URL=http://127.0.0.1:9 \
    "$probe" 3 "$span" "$@" -- "$build/bin/vireola" "$song"
}
field() { sed -n "s/.*$1=\([-0-9.]*\).*/\1/p"; }

# The main window is 360 x 640 (its online-window button at 316,210 + 16); the online music window is
# 720 x 540 (its lyric tab at 467,20).
lyric=$(run lyric click=720,540,467,20)
music=$(run music)
closed=$(run closed click=360,640,332,226)

echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
printf '%-44s %s\n' "playing for ${span} s, the online music window..." "CPU, % of one core"
printf '%-44s %s\n' "on its lyric page, the lyric scrolling" "$(field cpu_percent <<<"$lyric")"
printf '%-44s %s\n' "on its music page" "$(field cpu_percent <<<"$music")"
printf '%-44s %s\n' "closed" "$(field cpu_percent <<<"$closed")"
