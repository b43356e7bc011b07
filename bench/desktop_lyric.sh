#!/usr/bin/env bash
# The desktop lyric's costs, on private Xvfb servers. Not part of the tests or CI.
# 1. desktop_lyric_bench without and with a compositing manager (xcompmgr): one 1920-pixel line drawn
#    with outline, shadow and gradient, a two-line frame composed and handed to the window, against
#    the same lines drawn by plain pango and cairo.
# 2. The whole program playing a song for PLAY_SECONDS with its LRC, under xcompmgr: processor time
#    and resident memory with the desktop lyric hidden and shown (goals: under 2 % of one core, under
#    10 MB added), and, when it can be driven here, osdlyrics showing the same LRC for the same song
#    played by Audacious through its MPRIS plug-in.
#
# Usage: bench/desktop_lyric.sh
#   BUILD  build folder (default build/rel)   JOBS  build jobs (default 3)   PLAY_SECONDS (default 30)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/rel}
jobs=${JOBS:-3}
seconds=${PLAY_SECONDS:-30}

source "$root/bench/install_missing.sh"
install_missing xvfb xcompmgr xdotool libbenchmark-dev

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIREOLA_TESTS=OFF -DVIREOLA_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs" --target vireola desktop_lyric_bench

echo "== Drawing, no compositing manager"
"$build/bin/desktop_lyric_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
echo "== Drawing, under xcompmgr"
"$build/bin/desktop_lyric_bench" --compositor --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

work=$(mktemp -d /tmp/vireola-lyric-bench-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

display=""
for n in $(seq 90 199); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free X display number" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
export DISPLAY=$display
xcompmgr >"$work/xcompmgr.log" 2>&1 &
pids+=($!)
sleep 1

# A minute of a quiet tone (16-bit mono WAV) and its lyric: a line every two seconds.
python3 - "$work/song.wav" "$work/song.lrc" <<'EOF'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(22050)
    w.writeframes(b"".join(struct.pack("<h", int(3000 * math.sin(i * 0.05))) for i in range(22050 * 60)))
with open(sys.argv[2], "w") as f:
    f.write("[ti:song]\n[ar:bench]\n")
    for i in range(30):
        f.write("[%02d:%02d.00]The line number %d of the song that scrolls along\n" % (i * 2 // 60, i * 2 % 60, i + 1))
EOF

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
# The window of the process with the size, as "x y".
window_at() {
  local pid=$1 size=$2 w
  for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    local geometry
    geometry=$(xdotool getwindowgeometry "$w")
    if grep -q "Geometry: $size" <<<"$geometry"; then
      sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p' <<<"$geometry"
      return 0
    fi
  done
  return 1
}
# Processor time (% of one core) and memory (kB) of a process over the playing span.
measure() {
  local pid=$1 c0 c1
  c0=$(cpu_ticks "$pid")
  sleep "$seconds"
  c1=$(cpu_ticks "$pid")
  echo "$(awk -v a="$c0" -v b="$c1" -v t="$ticks" -v s="$seconds" 'BEGIN { printf "%.2f", (b - a) / t / s * 100 }') $(rss_kb "$pid")"
}

run_vireola() {  # hidden | shown
  local home="$work/home-$1"
  mkdir -p "$home/rt"; chmod 700 "$home/rt"
  env HOME="$home" XDG_RUNTIME_DIR="$home/rt" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    VIREOLA_UI_BACKEND=x11 VIREOLA_AUDIO=null VIREOLA_SERVICE_URL=http://127.0.0.1:9 \
    "$build/bin/vireola" "$work/song.wav" >"$work/vireola-$1.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  local at=""
  for _ in $(seq 100); do at=$(window_at "$pid" 360x640) && break; sleep 0.1; done
  [ -n "$at" ] || { echo "vireola: no main window" >&2; return 1; }
  sleep 2
  local before
  before=$(rss_kb "$pid")
  if [ "$1" = shown ]; then
    read -r x y <<<"$at"
    xdotool mousemove $((x + 294)) $((y + 220)) click 1 mousemove 0 0
    # The lyric's window: 66 pixels high a line, one or two lines.
    local shown=""
    for _ in $(seq 100); do
      shown=$(window_at "$pid" '\(1000\|[5-9][0-9][0-9]\)x\(66\|132\)') && break
      sleep 0.1
    done
    [ -n "$shown" ] || { echo "vireola: the desktop lyric did not show" >&2; return 1; }
    sleep 3
  fi
  local result
  result=$(measure "$pid")
  kill "$pid"; wait "$pid" 2>/dev/null || true
  echo "$result $before"
}

read -r cpu_hidden rss_hidden before_hidden <<<"$(run_vireola hidden)"
read -r cpu_shown rss_shown before_shown <<<"$(run_vireola shown)"

echo "== The program playing ${seconds} s under xcompmgr ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
printf '%-34s %18s %14s\n' run "CPU, % of a core" "RSS, MB"
printf '%-34s %18s %14.1f\n' "vireola, desktop lyric hidden" "$cpu_hidden" "$(echo "$rss_hidden / 1024" | bc -l)"
printf '%-34s %18s %14.1f\n' "vireola, desktop lyric shown" "$cpu_shown" "$(echo "$rss_shown / 1024" | bc -l)"
# Its windows are made at the start, shown or not: the added memory is the one run's against the other's.
printf '%-34s %18s %14.1f\n' "memory added by showing it" "" "$(echo "($rss_shown - $rss_hidden) / 1024" | bc -l)"

# The peer: osdlyrics with Audacious over MPRIS, on a session bus of its own. Said plainly when it
# cannot be driven here.
if ! install_missing audacious audacious-plugins osdlyrics dbus-daemon dbus-x11 >/dev/null 2>&1; then
  echo "osdlyrics: not driven (the packages could not be installed)"
  exit 0
fi
home="$work/home-peer"
mkdir -p "$home/config/audacious"
eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")
export HOME="$home" XDG_CONFIG_HOME="$home/config" SDL_AUDIODRIVER=dummy
# Audacious writes its plugin registry at its first start: then only the SDL output (with SDL's dummy
# driver, as there is no sound device) and the MPRIS plug-in are enabled.
timeout 10 audacious --headless >/dev/null 2>&1 || true
registry="$home/config/audacious/plugin-registry"
awk '/^(output|general) /{ kind=$1; name=$2 }
     /^enabled / && name != "" {
       if (kind == "output") $0 = "enabled " (name ~ /sdlout\.so$/ ? 1 : 0)
       else if (name ~ /mpris2\.so$/) $0 = "enabled 1"
       name = "" }
     { print }' "$registry" >"$registry.new"
mv "$registry.new" "$registry"
audacious "$work/song.wav" >"$work/audacious.log" 2>&1 &
aud=$!
pids+=("$aud")
mpris() {
  gdbus call --session -d org.mpris.MediaPlayer2.audacious -o /org/mpris/MediaPlayer2 \
    -m org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player PlaybackStatus 2>/dev/null
}
for _ in $(seq 100); do mpris | grep -q Playing && break; sleep 0.1; done
if ! mpris | grep -q Playing; then
  echo "osdlyrics: not driven (Audacious does not say it plays over MPRIS; see $work/audacious.log)"
  exit 0
fi
# The LRC lies beside the song under the song's name, where osdlyrics looks by default.
osdlyrics >"$work/osdlyrics.log" 2>&1 &
osd=$!
pids+=("$osd")
has_daemon() {
  gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m org.freedesktop.DBus.NameHasOwner \
    org.osdlyrics.Daemon 2>/dev/null | grep -q true
}
for _ in $(seq 150); do has_daemon && break; sleep 0.1; done
if ! kill -0 "$osd" 2>/dev/null || ! has_daemon; then
  echo "osdlyrics: not driven (its front end runs, but its daemon, started through the session bus, never"
  echo "  came up, so it shows no lyric; its processor time would not be comparable; see $work/osdlyrics.log)"
  tail -5 "$work/osdlyrics.log" || true
  exit 0
fi
daemon=$(pgrep -n -f osdlyrics-daemon || true)
c0=$(cpu_ticks "$osd"); d0=0; [ -n "$daemon" ] && d0=$(cpu_ticks "$daemon")
sleep "$seconds"
c1=$(cpu_ticks "$osd"); d1=0; [ -n "$daemon" ] && d1=$(cpu_ticks "$daemon")
printf '%-34s %18s %14.1f\n' "osdlyrics (with its daemon)" \
  "$(awk -v a=$((c0 + d0)) -v b=$((c1 + d1)) -v t="$ticks" -v s="$seconds" 'BEGIN { printf "%.2f", (b - a) / t / s * 100 }')" \
  "$(echo "$(rss_kb "$osd") / 1024" | bc -l)"
echo "(osdlyrics shows the lyric only when it found it for the playing song; check $work/osdlyrics.log)"
