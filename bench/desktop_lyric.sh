#!/usr/bin/env bash
# The desktop lyric's costs, on private Xvfb servers. Not part of the tests or CI.
# 1. desktop_lyric_bench: one 1920-pixel line drawn with outline, shadow and gradient, a two-line frame
#    composed and handed to the window: the drawing work per line and per frame.
# 2. A real sweep: the desktop lyric scrolling a song's LRC (a line every two seconds, each wider than
#    the window, so it also scrolls sideways) for SPAN seconds of real time, without and with a
#    compositing manager (xcompmgr -c), against the same with the lyric hidden. Counted is the processor
#    time of everything the lyric makes work: the showing process with all its descendants, the X
#    server and the compositing manager, read from /proc/<pid>/stat at both ends of the span. All of
#    them run pinned to the same two cores (CORES); the runs are interleaved and repeated (REPEATS), and
#    the medians printed with the machine's load. Goal: the sum under 2 % of one core.
#    The showing process is the player itself (SUBJECTS=player: the program playing the song with the
#    lyric shown from its button) and desktop_lyric_bench --show-lyric (SUBJECTS=lyric: the product's
#    desktop lyric object alone, the same windows and render thread, without the rest of the player).
#    BEFORE names a second build folder whose binaries run interleaved with BUILD's, labelled "before".
# 3. With PEER=1, osdlyrics showing the same LRC for the same song played by Audacious (MPRIS).
#
# Usage: bench/desktop_lyric.sh
#   BUILD  build folder (default build/rel)   JOBS  build jobs (default 3)   SPAN (default 30)
#   REPEATS (default 3)   CORES (default 6,7)   SUBJECTS (default "player lyric")   DRAWING=0 skips 1.
#   BEFORE  another build folder to compare against (not built here)   NO_BUILD=1 builds nothing
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/rel}
jobs=${JOBS:-3}
span=${SPAN:-30}
repeats=${REPEATS:-3}
cores=${CORES:-6,7}
subjects=${SUBJECTS:-player lyric}
before=${BEFORE:-}

source "$root/bench/install_missing.sh"
install_missing xvfb xcompmgr xdotool libbenchmark-dev

if [ "${NO_BUILD:-0}" = 0 ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIREOLA_TESTS=OFF -DVIREOLA_BENCH=ON >/dev/null
  targets=desktop_lyric_bench
  [[ " $subjects " == *" player "* ]] && targets="$targets vireola"
  # shellcheck disable=SC2086
  cmake --build "$build" -j "$jobs" --target $targets
fi

if [ "${DRAWING:-1}" != 0 ]; then
  echo "== Drawing, no compositing manager"
  "$build/bin/desktop_lyric_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
fi

work=$(mktemp -d /tmp/vireola-lyric-bench-XXXXXX)
# Every process started, by id (runs happen in subshells, so a file keeps them).
track() { echo "$1" >>"$work/pids"; }
cleanup() {
  [ -e "$work/pids" ] && while read -r p; do kill "$p" 2>/dev/null || true; done <"$work/pids"
  rm -rf "$work"
}
trap cleanup EXIT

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
# Processor ticks of a process and of its waited-for children.
cpu_ticks() { [ -r "/proc/$1/stat" ] && sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 + $14 + $15 }' || echo 0; }
# The same summed over a process and all its descendants living now.
tree_ticks() {
  local sum=0 p
  for p in $(descendants "$1"); do sum=$((sum + $(cpu_ticks "$p"))); done
  echo "$sum"
}
descendants() {
  local all
  all=$(ps -e -o pid=,ppid=)
  awk -v root="$1" '{ parent[$1] = $2 } END {
    n = 1; list[1] = root; print root
    for (i = 1; i <= n; i++) for (p in parent) if (parent[p] == list[i]) { list[++n] = p; print p } }' <<<"$all"
}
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
free_display() {
  local n
  for n in $(seq 90 199); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then echo ":$n"; return 0; fi
  done
  return 1
}

# Starts the subject, shows or hides its lyric; prints its process id.
start_player() {  # bin shown|hidden tag
  local bin=$1 home="$work/home-$3"
  rm -rf "$home"; mkdir -p "$home/rt"; chmod 700 "$home/rt"
  env HOME="$home" XDG_RUNTIME_DIR="$home/rt" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    VIREOLA_UI_BACKEND=x11 VIREOLA_AUDIO=null VIREOLA_SERVICE_URL=http://127.0.0.1:9 \
    taskset -c "$cores" "$bin/vireola" "$work/song.wav" >"$work/$3.log" 2>&1 &
  local pid=$! at=""
  track "$pid"
  for _ in $(seq 200); do at=$(window_at "$pid" 360x640) && break; sleep 0.1; done
  [ -n "$at" ] || { echo "vireola: no main window" >&2; return 1; }
  sleep 2
  if [ "$2" = shown ]; then
    read -r x y <<<"$at"
    xdotool mousemove $((x + 294)) $((y + 220)) click 1 mousemove 0 0
    local shown=""
    for _ in $(seq 100); do
      shown=$(window_at "$pid" '\(1000\|[5-9][0-9][0-9]\)x\(66\|132\)') && break
      sleep 0.1
    done
    [ -n "$shown" ] || { echo "vireola: the desktop lyric did not show" >&2; return 1; }
  fi
  echo "$pid"
}
start_lyric() {  # bin shown|hidden tag
  local flag="" home="$work/home-$3"
  [ "$2" = hidden ] && flag=--hidden
  # A first run's options (one line), whatever the user running this has stored.
  rm -rf "$home"; mkdir -p "$home/rt"; chmod 700 "$home/rt"
  # shellcheck disable=SC2086
  env HOME="$home" XDG_RUNTIME_DIR="$home/rt" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    taskset -c "$cores" "$1/desktop_lyric_bench" --show-lyric "$work/song.lrc" $flag >"$work/$3.log" 2>&1 &
  local pid=$!
  track "$pid"
  if [ "$2" = shown ]; then
    local size='[0-9]*x\(66\|132\)'
    for _ in $(seq 300); do window_at "$pid" "$size" >/dev/null && break; sleep 0.1; done
    window_at "$pid" "$size" >/dev/null || { echo "the desktop lyric did not show" >&2; return 1; }
  fi
  echo "$pid"
}

# One run: prints "subject build compositor lyric own% server% compositor% sum% rssMB".
run_once() {  # subject label bin compositor(none|xcompmgr) lyric(shown|hidden)
  local subject=$1 label=$2 bin=$3 comp=$4 lyric=$5 display server cm=0 pid tag
  display=$(free_display) || { echo "no free X display number" >&2; return 1; }
  tag="$subject-$label-$comp-$lyric"
  taskset -c "$cores" Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb-$tag.log" 2>&1 &
  server=$!
  track "$server"
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  export DISPLAY=$display
  if [ "$comp" = xcompmgr ]; then
    taskset -c "$cores" xcompmgr -c >"$work/xcompmgr-$tag.log" 2>&1 &
    cm=$!
    track "$cm"
    sleep 1
  fi
  pid=$("start_$subject" "$bin" "$lyric" "$tag") || { kill "$server" $cm 2>/dev/null; return 1; }
  sleep 3
  local p0 s0 c0 p1 s1 c1
  p0=$(tree_ticks "$pid"); s0=$(cpu_ticks "$server"); c0=$(cpu_ticks "$cm")
  sleep "$span"
  p1=$(tree_ticks "$pid"); s1=$(cpu_ticks "$server"); c1=$(cpu_ticks "$cm")
  local rss
  rss=$(rss_kb "$pid")
  kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true
  [ "$cm" != 0 ] && { kill "$cm" 2>/dev/null || true; wait "$cm" 2>/dev/null || true; }
  kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true
  awk -v s="$subject" -v l="$label" -v c="$comp" -v y="$lyric" -v t="$ticks" -v d="$span" -v r="$rss" \
    -v p=$((p1 - p0)) -v x=$((s1 - s0)) -v m=$((c1 - c0)) \
    'BEGIN { k = 100 / t / d; printf "%s %s %s %s %.2f %.2f %.2f %.2f %.1f\n", s, l, c, y, p * k, x * k, m * k, (p + x + m) * k, r / 1024 }'
}

builds="after:$build"
[ -n "$before" ] && builds="before:$before $builds"
load0=$(cut -d' ' -f1-3 /proc/loadavg)
results="$work/results"
: >"$results"
for r in $(seq "$repeats"); do
  for subject in $subjects; do
    for comp in none xcompmgr; do
      for lyric in hidden shown; do
        for b in $builds; do
          # The lyric alone hidden shows next to nothing: once per build is enough.
          [ "$subject" = lyric ] && [ "$lyric" = hidden ] && [ "$r" -gt 1 ] && continue
          line=$(run_once "$subject" "${b%%:*}" "${b#*:}/bin" "$comp" "$lyric") || continue
          echo "$line" >>"$results"
          echo "run $r: $line" >&2
        done
      done
    done
  done
done
load1=$(cut -d' ' -f1-3 /proc/loadavg)

echo "== A ${span} s sweep, medians of ${repeats} interleaved runs, pinned to cores $cores"
echo "   machine: $(nproc) cores, load average (1, 5, 15 min) $load0 at the start, $load1 at the end"
printf '%-7s %-7s %-9s %-7s %10s %10s %12s %8s %8s\n' subject build composit lyric "own %" "X server %" "composit. %" "sum %" "RSS MB"
# Medians per subject, build, compositor and lyric: "key fields..." sorted.
awk '
  function median(list,   a, n, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { key = $1 " " $2 " " $3 " " $4; keys[key] = 1
    for (f = 5; f <= 9; f++) v[key, f] = v[key, f] " " $f }
  END {
    for (key in keys)
      printf "%s %.2f %.2f %.2f %.2f %.1f\n", key, median(v[key, 5]), median(v[key, 6]), median(v[key, 7]),
        median(v[key, 8]), median(v[key, 9])
  }' "$results" | sort >"$work/medians"
awk '{ printf "%-7s %-7s %-9s %-7s %10.2f %10.2f %12.2f %8.2f %8.1f\n", $1, $2, $3, $4, $5, $6, $7, $8, $9 }' "$work/medians"
echo "== Added by showing the lyric: the sum of the medians, shown minus hidden (goal under 2 % of a core)"
awk '{ key = $1 " " $2 " " $3; if ($4 == "shown") shown[key] = $8; else hidden[key] = $8 }
  END { for (key in shown) if (key in hidden) printf "%-25s %8.2f %%\n", key, shown[key] - hidden[key] }' \
  "$work/medians" | sort

# The peer (PEER=1): osdlyrics with Audacious over MPRIS, on a session bus of its own, under xcompmgr,
# its own processor time only. Said plainly when it cannot be driven here.
[ "${PEER:-0}" = 1 ] || exit 0
export DISPLAY
DISPLAY=$(free_display)
taskset -c "$cores" Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb-peer.log" 2>&1 &
track $!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.1; done
taskset -c "$cores" xcompmgr -c >"$work/xcompmgr-peer.log" 2>&1 &
track $!
if ! install_missing audacious audacious-plugins osdlyrics dbus-daemon dbus-x11 >/dev/null 2>&1; then
  echo "osdlyrics: not driven (the packages could not be installed)"
  exit 0
fi
home="$work/home-peer"
mkdir -p "$home/config/audacious"
eval "$(dbus-launch --sh-syntax)"
track "$DBUS_SESSION_BUS_PID"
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
track "$aud"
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
track "$osd"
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
sleep "$span"
c1=$(cpu_ticks "$osd"); d1=0; [ -n "$daemon" ] && d1=$(cpu_ticks "$daemon")
printf '%-34s %8s %% of a core, %6.1f MB\n' "osdlyrics (with its daemon)" \
  "$(awk -v a=$((c0 + d0)) -v b=$((c1 + d1)) -v t="$ticks" -v s="$span" 'BEGIN { printf "%.2f", (b - a) / t / s * 100 }')" \
  "$(echo "$(rss_kb "$osd") / 1024" | bc -l)"
echo "(osdlyrics shows the lyric only when it found it for the playing song; check $work/osdlyrics.log)"
