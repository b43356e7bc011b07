#include "playback/sample_convert.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

DWORD PcmToDouble(const BYTE* in, double* out, DWORD bytes, WORD bits) {
    const DWORD width = bits / 8;
    if (width < 1 || width > 4)
        return 0;
    const DWORD count = bytes / width;
    for (DWORD i = 0; i < count; ++i, in += width) {
        switch (width) {
            case 1:
                out[i] = (static_cast<int>(in[0]) - 128) / 128.0;
                break;
            case 2:
                out[i] = static_cast<int16_t>(in[0] | (in[1] << 8)) / 32768.0;
                break;
            case 3: {
                int32_t v = in[0] | (in[1] << 8) | (in[2] << 16);
                if (v & 0x800000)
                    v -= 0x1000000;
                out[i] = v / 8388608.0;
                break;
            }
            default: {
                const uint32_t u =
                    in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<uint32_t>(in[3]) << 24);
                out[i] = static_cast<int32_t>(u) / 2147483648.0;
                break;
            }
        }
    }
    return count * 8;
}

DWORD FloatToDouble(const BYTE* in, double* out, DWORD bytes) {
    const DWORD count = bytes / 4;
    for (DWORD i = 0; i < count; ++i) {
        float f;
        std::memcpy(&f, in + i * 4, 4);
        out[i] = f;
    }
    return count * 8;
}

DWORD DoubleToPcm(WORD bits, BYTE* samples, DWORD bytes) {
    const DWORD width = bits / 8;
    if (width < 1 || width > 4)
        return 0;
    const DWORD count = bytes / 8;
    const double scale = std::ldexp(1.0, bits - 1);
    const double lo = -scale;
    const double hi = scale - 1;
    // The output never overtakes the input: it is at most half as wide.
    DWORD i = 0;
#if defined(__SSE2__)
    if (width == 2) {
        // The render format of nearly every stream, four samples at a time. Clamping before rounding
        // gives the same result as after, the bounds being integers; max puts NaN on the lower bound
        // as the scalar path does, and the conversion rounds in the current mode like nearbyint.
        const __m128d vscale = _mm_set1_pd(scale), vlo = _mm_set1_pd(lo), vhi = _mm_set1_pd(hi);
        for (; i + 4 <= count; i += 4) {
            const BYTE* in = samples + static_cast<size_t>(i) * 8;
            const __m128d a = _mm_min_pd(
                _mm_max_pd(_mm_mul_pd(_mm_loadu_pd(reinterpret_cast<const double*>(in)), vscale), vlo), vhi);
            const __m128d b = _mm_min_pd(
                _mm_max_pd(_mm_mul_pd(_mm_loadu_pd(reinterpret_cast<const double*>(in + 16)), vscale), vlo),
                vhi);
            const __m128i n = _mm_unpacklo_epi64(_mm_cvtpd_epi32(a), _mm_cvtpd_epi32(b));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(samples + static_cast<size_t>(i) * 2),
                             _mm_packs_epi32(n, n));
        }
    }
#endif
    for (; i < count; ++i) {
        double x;
        std::memcpy(&x, samples + static_cast<size_t>(i) * 8, 8);
        double v = std::nearbyint(x * scale);  // current rounding mode: nearest, ties to even
        if (!(v >= lo))
            v = lo;  // NaN lands here too
        if (v > hi)
            v = hi;
        const int64_t n = static_cast<int64_t>(v);
        BYTE* o = samples + static_cast<size_t>(i) * width;
        if (width == 1) {
            o[0] = static_cast<BYTE>(n + 128);
        } else {
            const uint32_t u = static_cast<uint32_t>(n);
            for (DWORD b = 0; b < width; ++b)
                o[b] = static_cast<BYTE>(u >> (8 * b));
        }
    }
    return count * width;
}
