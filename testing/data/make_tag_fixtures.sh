#!/usr/bin/env bash
# Rebuilds the small audio files of tags/, one per file type that the tag reading knows: 0.2 s of
# an 8 kHz mono tone without any tag or metadata. Needs ffmpeg; CI does not run it (the files are
# committed). Tests write and read tags on copies of them.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/tags"
mkdir -p "$out"

encode() {  # name, codec options...
  local name="$1"; shift
  ffmpeg -v error -y -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.2" -ac 1 \
    -map_metadata -1 -fflags +bitexact -flags:a +bitexact "$@" "$out/$name"
}

encode tone.mp3 -c:a libmp3lame -b:a 32k -write_xing 0 -id3v2_version 0
encode tone.wav -c:a pcm_s16le
encode tone.aiff -c:a pcm_s16be
encode tone.flac -c:a flac
encode tone.oga -c:a flac -f ogg
encode tone.ogg -c:a libvorbis -q:a 0
encode tone.spx -c:a libspeex -f ogg
encode tone.wv -c:a wavpack
encode tone.tta -c:a tta
encode tone.m4a -c:a aac -b:a 16k
encode tone.wma -c:a wmav2 -b:a 32k
