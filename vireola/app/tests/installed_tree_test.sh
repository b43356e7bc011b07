#!/usr/bin/env bash
# The tree `cmake --install` makes runs on its own: installed into an empty prefix, the player starts
# from there (its manifest, classes, skin and sound output found beside it, nothing of the build
# named), plays a song handed to it, and ends cleanly.
# Usage: installed_tree_test.sh <cmake> <build folder>
set -euo pipefail
cmake=$1
build=$2
tmp=$(mktemp -d)
player=0
cleanup() {
  if [ "$player" -gt 0 ]; then kill "$player" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

"$cmake" --install "$build" --prefix "$tmp/prefix" >/dev/null
program=$tmp/prefix/lib/vireola/vireola
[ -x "$program" ] || { echo "no player in the installed tree"; exit 1; }

# Three seconds of a tone, 8 kHz mono.
python3 - "$tmp/song.wav" <<'EOF'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(8000)
    w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(i / 10))) for i in range(24000)))
EOF

mkdir -m 0700 "$tmp/rt"
env -i PATH="$PATH" HOME="$tmp" XDG_RUNTIME_DIR="$tmp/rt" XDG_DATA_HOME="$tmp/data" \
  XDG_CONFIG_HOME="$tmp/config" VIREOLA_UI_BACKEND=headless VIREOLA_AUDIO="wav:$tmp/out.wav" \
  VIREOLA_SERVICE_URL=http://127.0.0.1:9/ ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
  "$program" "$tmp/song.wav" 2>"$tmp/stderr.txt" &
player=$!

# Played once a second of sound is written out; at most two minutes.
played=no
for _ in $(seq 1200); do
  if [ -f "$tmp/out.wav" ] && [ "$(stat -c %s "$tmp/out.wav")" -gt 200000 ]; then played=yes; break; fi
  if ! kill -0 "$player" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ "$played" != yes ]; then
  echo "the installed player did not play the song:"
  cat "$tmp/stderr.txt"
  exit 1
fi
kill -TERM "$player"
status=0
wait "$player" || status=$?
player=0
if [ "$status" -ne 0 ]; then
  echo "the installed player ended with $status:"
  cat "$tmp/stderr.txt"
  exit 1
fi
echo "The installed player played the song and ended cleanly."
