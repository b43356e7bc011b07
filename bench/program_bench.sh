#!/usr/bin/env bash
# The whole program against Audacious on a private Xvfb: time from the start of the process to the
# first painted main window, then, once the program and every process it started have been idle for
# 600 ms after a start with an empty list, the main process's resident memory and the processor time
# and proportional memory (PSS) of the whole process tree (helpers included); and processor time
# while playing an MP3 for 30 s. Audacious and the tools it needs are installed here,
# for the comparison only; the product depends on none of them. Not part of the tests or CI.
#
# Sound goes to devices that keep real time but play nothing: the program's "null" backend, and
# Audacious's SDL output with SDL's dummy driver. No online service is reached: the program's service
# address points at a closed port on this machine.
#
# Then, with a stored list of 1,000, 10,000 and 100,000 songs (the same files for both: names of one
# MP3), each program is started until it has been idle for 600 ms: the processor time from its start
# until then (its list is in), its resident memory then, and the time it takes to end (SIGTERM) with
# the list unchanged. Audacious stores its list itself: it is given the files once and ended.
#
# Usage: bench/program_bench.sh
#   BUILD  build folder (default build/rel)   JOBS  build jobs (default 3)
#   RUNS   starts per program (default 5)     PLAY_SECONDS  playback span (default 30)
#   LIST_SIZES  stored list sizes (default "1000 10000 100000"; empty: none)
#   PIN    cores both programs are pinned to with taskset (default 2,3; empty: none)
#   LISTS_ONLY=1  only the stored lists
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/rel}
jobs=${JOBS:-3}
runs=${RUNS:-5}
play_seconds=${PLAY_SECONDS:-30}
list_sizes=${LIST_SIZES-1000 10000 100000}
pin=${PIN-2,3}

source "$root/bench/install_missing.sh"
source "$root/bench/xvfb.sh"
install_missing audacious audacious-plugins ffmpeg xvfb libx11-dev libxtst-dev g++

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIREOLA_TESTS=OFF -DVIREOLA_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs" --target vireola list_scale_bench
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
pinned=()
[ -n "$pin" ] && pinned=(taskset -c "$pin")
vireola_env() {  # home, then a command
  local home=$1; shift
  mkdir -p "$home/rt"; chmod 700 "$home/rt"
  env HOME="$home" XDG_RUNTIME_DIR="$home/rt" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    VIREOLA_UI_BACKEND=x11 VIREOLA_AUDIO=null VIREOLA_SERVICE_URL=http://127.0.0.1:9 "$@"
}
vireola() {  # home, then the probe's arguments after "--"
  local home=$1; shift
  vireola_env "$home" "${pinned[@]}" "$probe" "$@"
}
audacious_run() {
  local home=$1; shift
  mkdir -p "$home"
  env HOME="$home" XDG_CONFIG_HOME="$home/config" SDL_AUDIODRIVER=dummy "${pinned[@]}" "$probe" "$@"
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

if [ "${LISTS_ONLY:-0}" != 1 ]; then
audacious_prepare "$work/aud-empty"
audacious_prepare "$work/aud-play"
# A first start of each makes its settings and warms the file cache; it is not counted. The player's
# first start shows the online music window, which the listener closes with the main window's button
# (a click where the default skin has it): the starts measured show no page window.
vireola "$work/vir-empty" 1 0 click=360,640,332,226 -- "$build/bin/vireola" >/dev/null
audacious_run "$work/aud-empty" 1 0 -- audacious >/dev/null

: >"$work/vireola.txt"; : >"$work/audacious.txt"
for _ in $(seq "$runs"); do
  vireola "$work/vir-empty" idle 0 -- "$build/bin/vireola" >>"$work/vireola.txt"
  audacious_run "$work/aud-empty" idle 0 -- audacious >>"$work/audacious.txt"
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
  tcpu=$(field tree_start_cpu_ms <"$work/$p.txt" | median)
  tpss=$(field tree_pss_kb <"$work/$p.txt" | median | awk '{ printf "%.1f", $1 / 1024 }')
  procs=$(field tree_procs <"$work/$p.txt" | median)
  tplay=$(field tree_cpu_percent <"$work/$p-play.txt")
  echo "           whole tree: $procs processes, processor time until idle $tcpu ms, PSS $tpss MB (medians); playing $tplay % core"
  if [ "$p" = vireola ]; then ours="$start $rss $tcpu $tpss"; else theirs="$start $rss $tcpu $tpss"; fi
done
echo "$ours $theirs" | awk '$5 > 0 && $6 > 0 && $7 > 0 && $8 > 0 {
  printf "start %.2fx Audacious (goal: at most 0.6x), memory after start %.2fx (goal: at most 0.9x)\n", $1 / $5, $2 / $6
  printf "whole tree: processor time until idle %.2fx Audacious (goal: at most 1.0x), PSS %.2fx (goal: at most 0.9x)\n", $3 / $7, $4 / $8 }'
fi

[ -n "$list_sizes" ] || exit 0
echo
echo "Stored lists: processor time from the start until idle (the list is in), memory then, time to end"
echo "(${runs} runs each, interleaved, medians${pin:+, both pinned to cores $pin})"
printf '%-10s %8s %22s %16s %14s\n' program songs "processor time, ms" "RSS, MB" "exit, ms"
for size in $list_sizes; do
  songs="$work/songs-$size"
  mkdir -p "$songs"
  cp "$song" "$songs/song000000.mp3"
  # Names of one file, made in one process (a process a name takes minutes for 100,000).
  python3 - "$songs" "$size" "$work/list-$size.m3u" <<'PY'
import os, shutil, sys
folder, count, m3u = sys.argv[1], int(sys.argv[2]), sys.argv[3]
first = os.path.join(folder, "song000000.mp3")
with open(m3u, "w") as out:
    for i in range(count):
        path = os.path.join(folder, "song%06d.mp3" % i)
        if i % 50000 == 0 and i:  # a file takes at most 65,000 names
            shutil.copyfile(first, path)
            source = path
        elif i:
            os.link(source if i > 50000 else first, path)
        out.write(path + "\n")
PY
  vhome="$work/vir-list-$size"; ahome="$work/aud-list-$size"
  vireola_env "$vhome" "$build/bin/list_scale_bench" --store "$size" "$songs"
  audacious_prepare "$ahome"
  # Audacious reads the files once, keeps the list, and is ended; the list is then its stored one.
  audacious_run "$ahome" idle 0 -- audacious "$work/list-$size.m3u" >/dev/null
  stored=$(cat "$ahome"/config/audacious/playlists/*.audpl 2>/dev/null | grep -c '^uri=' || true)
  [ "$stored" -ge "$size" ] || echo "Audacious stored $stored of $size songs" >&2
  : >"$work/vir-list-$size.txt"; : >"$work/aud-list-$size.txt"
  vireola "$vhome" idle 0 -- "$build/bin/vireola" >/dev/null  # warms the file cache
  for _ in $(seq "$runs"); do
    vireola "$vhome" idle 0 -- "$build/bin/vireola" >>"$work/vir-list-$size.txt"
    audacious_run "$ahome" idle 0 -- audacious >>"$work/aud-list-$size.txt"
  done
  for p in vir aud; do
    name=$([ $p = vir ] && echo vireola || echo audacious)
    cpu=$(field start_cpu_ms <"$work/$p-list-$size.txt" | median)
    rss=$(field rss_kb <"$work/$p-list-$size.txt" | median | awk '{ printf "%.1f", $1 / 1024 }')
    out=$(field exit_ms <"$work/$p-list-$size.txt" | median)
    printf '%-10s %8s %22s %16s %14s\n' "$name" "$size" "$cpu" "$rss" "$out"
  done
done
echo "goals: at 100,000 songs processor time at most 0.5x Audacious's and memory at most 0.8x;"
echo "       cost at 100,000 at most 11x the cost at 10,000; ending with an unchanged list of 100,000 under 200 ms"
