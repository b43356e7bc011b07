// The reference the benchmarks measure against: libmpg123 decoding bytes on its own, to 32-bit float
// stereo at 44100 Hz, fed in chunks. Returns the frames decoded.
#pragma once

#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <algorithm>
#include <cstddef>
#include <vector>

inline size_t DecodeWithMpg123(const std::vector<unsigned char>& bytes, size_t chunkBytes) {
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    mpg123_param(h, MPG123_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(h);
    mpg123_format(h, 44100, MPG123_STEREO, MPG123_ENC_FLOAT_32);
    mpg123_open_feed(h);
    size_t frames = 0;
    size_t fed = 0;
    for (;;) {
        off_t number;
        unsigned char* audio;
        size_t n;
        const int ret = mpg123_decode_frame(h, &number, &audio, &n);
        if (ret == MPG123_NEED_MORE) {
            if (fed >= bytes.size())
                break;
            const size_t chunk = std::min(chunkBytes, bytes.size() - fed);
            mpg123_feed(h, bytes.data() + fed, chunk);
            fed += chunk;
        } else if (ret == MPG123_OK) {
            frames += n / 8;  // stereo float frames
            benchmark::DoNotOptimize(audio[0]);
        } else if (ret != MPG123_NEW_FORMAT) {
            break;
        }
    }
    mpg123_delete(h);
    return frames;
}
