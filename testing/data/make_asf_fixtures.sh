#!/usr/bin/env bash
# Rebuilds the Windows Media audio fixtures of this folder and FFmpeg's own decode of each (raw
# 16-bit little-endian PCM, "*.s16"). Needs g++ and ffmpeg; CI does not run it (the files are
# committed). ffmpeg writes neither pictures nor an index for audio-only files, so
# asf_fixture_tool adds them.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

g++ -O2 -std=c++20 -o "$tmp/tone_gen" "$here/tone_gen.cpp"
g++ -O2 -std=c++20 -o "$tmp/asf_tool" "$here/asf_fixture_tool.cpp"
ff=(ffmpeg -hide_banner -loglevel error -y)

"$tmp/tone_gen" wav "$tmp/s44.wav" 44100 2 1200
"$tmp/tone_gen" wav "$tmp/m22.wav" 22050 1 1000
"$tmp/tone_gen" wav "$tmp/m48.wav" 48000 1 600
"$tmp/tone_gen" wav "$tmp/s32.wav" 32000 2 600
# A 16x16 picture.
"${ff[@]}" -f lavfi -i color=c=0x3366cc:s=16x16 -frames:v 1 "$tmp/cover.png"

# wmav2 stereo 44.1 kHz with tags in Unicode, a picture and a simple index.
"${ff[@]}" -i "$tmp/s44.wav" -c:a wmav2 -b:a 128k \
  -metadata title="Tïtle 标题" -metadata artist="Ärtist ♪" -metadata album="Albüm" \
  -metadata track=7 -metadata genre="Ambient" -metadata MyOwnTag="own value" \
  -metadata copyright="© Vireola" -metadata comment="Cömment" "$tmp/s44.wma"
"$tmp/asf_tool" picture "$tmp/s44.wma" "$tmp/s44p.wma" "$tmp/cover.png" image/png "Front cover" 3
"$tmp/asf_tool" index "$tmp/s44p.wma" "$here/wmav2_s44.wma"
# wmav1 mono 22.05 kHz, no index.
"${ff[@]}" -i "$tmp/m22.wav" -c:a wmav1 -b:a 32k "$here/wmav1_m22.wma"
# wmav2 mono 48 kHz, no index.
"${ff[@]}" -i "$tmp/m48.wav" -c:a wmav2 -b:a 64k "$here/wmav2_m48.wma"
# wmav1 stereo 32 kHz with a simple index.
"${ff[@]}" -i "$tmp/s32.wav" -c:a wmav1 -b:a 64k "$tmp/s32.wma"
"$tmp/asf_tool" index "$tmp/s32.wma" "$here/wmav1_s32.wma"

for f in wmav2_s44 wmav1_m22 wmav2_m48 wmav1_s32; do
  "${ff[@]}" -i "$here/$f.wma" -map 0:a -f s16le -acodec pcm_s16le "$here/$f.s16"
done

# FFmpeg reads the added picture back as the file's attached picture.
ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$here/wmav2_s44.wma" | grep -qx png
