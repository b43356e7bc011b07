#!/usr/bin/env bash
# Rebuilds the MPEG audio fixtures of this folder. Needs g++, lame and twolame; CI does not run it
# (the files are committed). Every input is generated, so the output depends only on the encoders.
# Layer I frames and VBRI headers are built in code by the tests: no Debian encoder writes them.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

g++ -O2 -std=c++20 -o "$tmp/tone_gen" "$here/tone_gen.cpp"
gen="$tmp/tone_gen"

"$gen" wav "$tmp/s44.wav" 44100 2 1000
"$gen" wav "$tmp/m44.wav" 44100 1 2000
"$gen" wav "$tmp/m8.wav" 8000 1 1000
"$gen" junk "$tmp/junk.bin" 3000

lame_q=(lame --quiet --noreplaygain)

# 128 kbit/s CBR stereo with a leading ID3v2 tag.
"${lame_q[@]}" -b 128 --cbr --id3v2-only --tt "Fixture" --ta "Vireola" "$tmp/s44.wav" "$here/cbr_id3.mp3"
# VBR mono with a Xing header and its table of contents.
"${lame_q[@]}" -V 2 -m m "$tmp/m44.wav" "$here/vbr_xing.mp3"
# MPEG 2.5 layer III at 8 kHz.
"${lame_q[@]}" -b 16 -m m "$tmp/m8.wav" "$here/mpeg25_8k.mp3"
# Free format (bit-rate index 0).
"${lame_q[@]}" --freeformat -b 400 -m m "$tmp/m44.wav" "$tmp/free.mp3"
head -c 20000 "$tmp/free.mp3" > "$here/free_format.mp3"
# Junk before the first frame (as after a damaged tag), no tag, no Xing header.
"${lame_q[@]}" -b 64 --cbr -t -m m "$tmp/m44.wav" "$tmp/plain.mp3"
cat "$tmp/junk.bin" "$tmp/plain.mp3" > "$here/junk_start.mp3"
# Layer II, mono 64 kbit/s.
twolame --quiet -b 64 -m m "$tmp/m44.wav" "$here/layer2.mp2"
