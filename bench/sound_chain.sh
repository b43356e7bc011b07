#!/usr/bin/env bash
# Builds the sound chain benchmark in the player's configuration (RelWithDebInfo, as scripts/run.sh), makes its input and runs it.
#
# The input is ten minutes of stereo pink noise as a 128 kbit/s MP3 (dense, so the decoder works as
# hard as on music). The reference tools (the mpg123 player, ffmpeg) and FFTW are installed here, for
# the comparison only: the product depends on none of them.
#
# Usage: bench/sound_chain.sh [benchmark options...]
#   BUILD  build folder (default build/rel)      JOBS  parallel build jobs (default 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/rel}
jobs=${JOBS:-3}

bash "$root/scripts/install-deps.sh"
source "$root/bench/install_missing.sh"
install_missing ffmpeg mpg123 libfftw3-dev

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIREOLA_BENCH=ON -DVIREOLA_TESTS=OFF \
  >/dev/null
cmake --build "$build" -j "$jobs" --target sound_chain_bench

input="$build/bench-data/pink_600s_128k.mp3"
if [ ! -s "$input" ]; then
  mkdir -p "$(dirname "$input")"
  # Two independent pink noise sources, so the channels differ as in music.
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "anoisesrc=color=pink:sample_rate=44100:amplitude=0.5:duration=600:seed=1" \
    -f lavfi -i "anoisesrc=color=pink:sample_rate=44100:amplitude=0.5:duration=600:seed=2" \
    -filter_complex "[0:a][1:a]amerge=inputs=2" -c:a libmp3lame -b:a 128k "$input.tmp.mp3"
  mv "$input.tmp.mp3" "$input"
fi

export VIREOLA_AUDIO=null
exec "$build/bin/sound_chain_bench" --input="$input" "$@"
