#!/usr/bin/env bash
# The whole program against Audacious on a private Xvfb: time from the start of the process to the
# first painted main window, resident memory a few seconds after a start with an empty list, and
# processor time while playing an MP3 for 30 s. Audacious and the tools it needs are installed here,
# for the comparison only; the product depends on none of them. Not part of the tests or CI.
#
# Sound goes to devices that keep real time but play nothing: the program's "null" backend, and
# Audacious's SDL output with SDL's dummy driver. No online service is reached: the program's service
# address points at a closed port on this machine.
#
# Usage: bench/program_bench.sh
#   BUILD  build folder (default build/rel)   JOBS  build jobs (default 3)
#   RUNS   starts per program (default 5)     PLAY_SECONDS  playback span (default 30)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/rel}
jobs=${JOBS:-3}
runs=${RUNS:-5}
play_seconds=${PLAY_SECONDS:-30}

source "$root/bench/install_missing.sh"
source "$root/bench/xvfb.sh"
install_missing audacious audacious-plugins ffmpeg xvfb libx11-dev libxtst-dev g++

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIREOLA_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target vireola
probe="$build/bench-data/program_probe"
mkdir -p "$build/bench-data"
g++ -std=c++20 -O2 "$root/bench/program_probe.cpp" -lX11 -lXtst -o "$probe"

song="$build/bench-data/pink_45s_128k.mp3"
if [ ! -s "$song" ]; then
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "anoisesrc=color=pink:sample_rate=44100:amplitude=0.3:duration=45:seed=1" \
    -ac 2 -c:a libmp3lame -b:a 128k "$song.tmp.mp3"
  mv "$song.tmp.mp3" "$song"
fi

work=$(mktemp -d /tmp/vireola-program-bench-XXXXXX)
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb "$work/xvfb.log"

# Each program gets a home of its own per kind of run: one for the starts with an empty list, one
# for playing.
vireola() {  # home, then the probe's arguments after "--"
  local home=$1; shift
  mkdir -p "$home/rt"; chmod 700 "$home/rt"
  env HOME="$home" XDG_RUNTIME_DIR="$home/rt" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    VIREOLA_UI_BACKEND=x11 VIREOLA_AUDIO=null VIREOLA_SERVICE_URL=http://127.0.0.1:9 "$probe" "$@"
}
audacious_run() {
  local home=$1; shift
  mkdir -p "$home"
  env HOME="$home" XDG_CONFIG_HOME="$home/config" SDL_AUDIODRIVER=dummy "$probe" "$@"
}
# Audacious picks its output from its plugin registry, written at its first start: only the SDL
# output stays enabled.
audacious_prepare() {
  local home=$1
  audacious_run "$home" 1 0 -- audacious >/dev/null
  local registry="$home/config/audacious/plugin-registry"
  awk '/^output /{ name=$2 } /^enabled / && name != "" { $0 = "enabled " (name ~ /sdlout\.so$/ ? 1 : 0); name="" } { print }' \
    "$registry" >"$registry.new"
  mv "$registry.new" "$registry"
}

field() { sed -n "s/.*$1=\([-0-9.]*\).*/\1/p"; }
median() { sort -n | awk '{ a[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

audacious_prepare "$work/aud-empty"
audacious_prepare "$work/aud-play"
# A first start of each makes its settings and warms the file cache; it is not counted.
vireola "$work/vir-empty" 1 0 -- "$build/bin/vireola" >/dev/null
audacious_run "$work/aud-empty" 1 0 -- audacious >/dev/null

: >"$work/vireola.txt"; : >"$work/audacious.txt"
for _ in $(seq "$runs"); do
  vireola "$work/vir-empty" 3 0 -- "$build/bin/vireola" >>"$work/vireola.txt"
  audacious_run "$work/aud-empty" 3 0 -- audacious >>"$work/audacious.txt"
done
vireola "$work/vir-play" 3 "$play_seconds" -- "$build/bin/vireola" "$song" >"$work/vireola-play.txt"
audacious_run "$work/aud-play" 3 "$play_seconds" -- audacious "$song" >"$work/audacious-play.txt"

echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
printf '%-10s %28s %24s %26s\n' program "start to painted window, ms" "RSS after start, MB" "CPU playing ${play_seconds} s, % core"
for p in vireola audacious; do
  starts=$(field start_ms <"$work/$p.txt" | tr '\n' ' ')
  start=$(field start_ms <"$work/$p.txt" | median)
  rss=$(field rss_kb <"$work/$p.txt" | median | awk '{ printf "%.1f", $1 / 1024 }')
  cpu=$(field cpu_percent <"$work/$p-play.txt")
  printf '%-10s %28s %24s %26s\n' "$p" "$start (median)" "$rss (median)" "$cpu"
  echo "           starts: $starts"
done
