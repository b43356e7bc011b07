#include "playback/real_fft.h"

#include <cmath>

namespace {

// The twiddles of one radix-4 stage: real and imaginary parts of w^k, w^2k and w^3k, q of each.
struct Twiddles {
    Twiddles(const double* w, int q)
        : w1r(w), w1i(w + q), w2r(w + 2 * q), w2i(w + 3 * q), w3r(w + 4 * q), w3i(w + 5 * q) {}
    const double *w1r, *w1i, *w2r, *w2i, *w3r, *w3i;
};

// One radix-4 decimation-in-frequency butterfly run over a group of 4q points (inputs at k, k + q,
// k + 2q, k + 3q). The outputs go out in the order (0, 2, 1, 3), which makes it exactly two radix-2
// steps, so the whole transform ends in plain bit-reversed order. Split arrays and restrict pointers
// let the compiler vectorise over k.
void Radix4(double* __restrict r0, double* __restrict r1, double* __restrict r2, double* __restrict r3,
            double* __restrict i0, double* __restrict i1, double* __restrict i2, double* __restrict i3,
            const double* __restrict w, int q) {
    const Twiddles t(w, q);
    for (int k = 0; k < q; ++k) {
        const double apcR = r0[k] + r2[k], apcI = i0[k] + i2[k];
        const double amcR = r0[k] - r2[k], amcI = i0[k] - i2[k];
        const double bpdR = r1[k] + r3[k], bpdI = i1[k] + i3[k];
        const double bmdR = r1[k] - r3[k], bmdI = i1[k] - i3[k];
        r0[k] = apcR + bpdR;
        i0[k] = apcI + bpdI;
        const double sR = apcR - bpdR, sI = apcI - bpdI;  // times w^2k
        r1[k] = sR * t.w2r[k] - sI * t.w2i[k];
        i1[k] = sR * t.w2i[k] + sI * t.w2r[k];
        const double tR = amcR + bmdI, tI = amcI - bmdR;  // amc - i bmd, times w^k
        r2[k] = tR * t.w1r[k] - tI * t.w1i[k];
        i2[k] = tR * t.w1i[k] + tI * t.w1r[k];
        const double uR = amcR - bmdI, uI = amcI + bmdR;  // amc + i bmd, times w^3k
        r3[k] = uR * t.w3r[k] - uI * t.w3i[k];
        i3[k] = uR * t.w3i[k] + uI * t.w3r[k];
    }
}

// The radix-4 decimation-in-time butterfly run: the transpose of Radix4, taking its output order.
void Radix4Dit(double* __restrict r0, double* __restrict r1, double* __restrict r2, double* __restrict r3,
               double* __restrict i0, double* __restrict i1, double* __restrict i2, double* __restrict i3,
               const double* __restrict w, int q) {
    const Twiddles t(w, q);
    for (int k = 0; k < q; ++k) {
        const double aR = r0[k], aI = i0[k];
        const double bR = r1[k] * t.w2r[k] - i1[k] * t.w2i[k], bI = r1[k] * t.w2i[k] + i1[k] * t.w2r[k];
        const double cR = r2[k] * t.w1r[k] - i2[k] * t.w1i[k], cI = r2[k] * t.w1i[k] + i2[k] * t.w1r[k];
        const double dR = r3[k] * t.w3r[k] - i3[k] * t.w3i[k], dI = r3[k] * t.w3i[k] + i3[k] * t.w3r[k];
        const double apbR = aR + bR, apbI = aI + bI, ambR = aR - bR, ambI = aI - bI;
        const double cpdR = cR + dR, cpdI = cI + dI, cmdR = cR - dR, cmdI = cI - dI;
        r0[k] = apbR + cpdR;
        i0[k] = apbI + cpdI;
        r2[k] = apbR - cpdR;
        i2[k] = apbI - cpdI;
        r1[k] = ambR + cmdI;  // amb - i cmd
        i1[k] = ambI - cmdR;
        r3[k] = ambR - cmdI;  // amb + i cmd
        i3[k] = ambI + cmdR;
    }
}

// The radix-4 butterfly with all twiddles 1 on each group of 4 points. With (p, q) = (1, 2) it is the
// last step in frequency; with (2, 1), inputs and outputs 1 and 2 exchanged, the first step in time.
void Radix4Unit(double* __restrict re, double* __restrict im, int size, int p, int q) {
    for (int g = 0; g < size; g += 4) {
        double* r = re + g;
        double* i = im + g;
        const double apcR = r[0] + r[q], apcI = i[0] + i[q];
        const double amcR = r[0] - r[q], amcI = i[0] - i[q];
        const double bpdR = r[p] + r[3], bpdI = i[p] + i[3];
        const double bmdR = r[p] - r[3], bmdI = i[p] - i[3];
        r[0] = apcR + bpdR;
        i[0] = apcI + bpdI;
        r[p] = apcR - bpdR;
        i[p] = apcI - bpdI;
        r[q] = amcR + bmdI;
        i[q] = amcI - bmdR;
        r[3] = amcR - bmdI;
        i[3] = amcI + bmdR;
    }
}

// The radix-2 step of an odd power of two (pairs, twiddle 1): last in frequency, first in time.
void Radix2Last(double* __restrict re, double* __restrict im, int size) {
    for (int g = 0; g < size; g += 2) {
        const double r = re[g + 1], i = im[g + 1];
        re[g + 1] = re[g] - r;
        im[g + 1] = im[g] - i;
        re[g] += r;
        im[g] += i;
    }
}

// Complex products bin by bin (in whatever order both sides share).
void MultiplyBins(double* __restrict re, double* __restrict im, const double* __restrict hr,
                  const double* __restrict hi, int n) {
    for (int j = 0; j < n; ++j) {
        const double r = re[j] * hr[j] - im[j] * hi[j];
        const double i = re[j] * hi[j] + im[j] * hr[j];
        re[j] = r;
        im[j] = i;
    }
}

}  // namespace

bool CRealFft::Ready(int n, const double* a) {
    if (n < 4 || (n & (n - 1)) != 0 || a == nullptr)
        return false;
    Prepare(n);
    return true;
}

void CRealFft::Prepare(int n) {
    if (n == m_n)
        return;
    m_n = n;
    const int half = n / 2;
    m_cos.resize(n / 4 + 1);
    m_sin.resize(n / 4 + 1);
    for (int k = 0; k <= n / 4; ++k) {
        const double angle = 2.0 * M_PI * k / n;
        m_cos[k] = std::cos(angle);
        m_sin[k] = std::sin(angle);
    }
    m_half.Prepare(half);
    m_re.resize(half);
    m_im.resize(half);
}

void CRealFft::Plan::Prepare(int points) {
    if (points == size)
        return;
    size = points;
    stage.clear();
    for (int len = size; len >= 8; len /= 4) {
        const int q = len / 4;
        for (int power = 1; power <= 3; ++power) {
            for (int k = 0; k < q; ++k)
                stage.push_back(std::cos(2.0 * M_PI * power * k / len));
            for (int k = 0; k < q; ++k)
                stage.push_back(-std::sin(2.0 * M_PI * power * k / len));
        }
    }
    bitrev.resize(size);
    int bits = 0;
    while ((1 << bits) < size)
        ++bits;
    for (int i = 0; i < size; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b))
                r |= 1 << (bits - 1 - b);
        bitrev[i] = r;
    }
}

void CRealFft::Plan::Forward(double* re, double* im) const {
    const double* w = stage.data();
    int len = size;
    for (; len >= 8; len /= 4) {
        const int q = len / 4;
        for (int g = 0; g < size; g += len) {
            double* r = re + g;
            double* i = im + g;
            Radix4(r, r + q, r + 2 * q, r + 3 * q, i, i + q, i + 2 * q, i + 3 * q, w, q);
        }
        w += 6 * q;
    }
    if (len == 4)
        Radix4Unit(re, im, size, 1, 2);
    else if (len == 2)
        Radix2Last(re, im, size);
}

void CRealFft::ForwardHalf(const double* a) {
    const int half = m_n / 2;
    for (int m = 0; m < half; ++m) {
        m_re[m] = a[2 * m];
        m_im[m] = a[2 * m + 1];
    }
    m_half.Forward(m_re.data(), m_im.data());
}

CRealFft::Bins CRealFft::Split(int k, int p, int q) const {
    const double* re = m_re.data();
    const double* im = m_im.data();
    const double evenR = (re[p] + re[q]) * 0.5, evenI = (im[p] - im[q]) * 0.5;
    const double oddR = (im[p] + im[q]) * 0.5, oddI = -(re[p] - re[q]) * 0.5;
    const double c = m_cos[k], s = m_sin[k];
    return {evenR, evenI, c * oddR + s * oddI, c * oddI - s * oddR};
}

void CRealFft::Plan::ForwardFromBitReversed(double* re, double* im) const {
    // The radix-4 stages of Forward in reverse order, each with the same twiddles.
    int lengths[16];
    const double* twiddles[16];
    int stages = 0;
    const double* w = stage.data();
    int len = size;
    for (; len >= 8; len /= 4) {
        lengths[stages] = len;
        twiddles[stages++] = w;
        w += 6 * (len / 4);
    }
    if (len == 4)
        Radix4Unit(re, im, size, 2, 1);
    else if (len == 2)
        Radix2Last(re, im, size);
    while (stages-- > 0) {
        const int q = lengths[stages] / 4;
        for (int g = 0; g < size; g += lengths[stages]) {
            double* r = re + g;
            double* i = im + g;
            Radix4Dit(r, r + q, r + 2 * q, r + 3 * q, i, i + q, i + 2 * q, i + 3 * q, twiddles[stages], q);
        }
    }
}

void CRealFft::Convolve(int n, const double* spectrum, double* a) {
    if (spectrum == nullptr || !Ready(n, a))
        return;
    const int half = n / 2;
    double* re = m_re.data();
    double* im = m_im.data();
    const int* rev = m_half.bitrev.data();
    const double* h = spectrum;
    ForwardHalf(a);
    // Bins k and h - k of the half-length spectrum, in bit-reversed places: split into the real
    // signal's bins X[k] and X[h - k] as Transform does, multiply, and recombine as the inverse does.
    const double dc = (re[0] + im[0]) * h[0], nyquist = (re[0] - im[0]) * h[1];
    re[0] = (dc + nyquist) * 0.5;
    im[0] = (dc - nyquist) * 0.5;
    for (int k = 1; k <= half / 2; ++k) {
        const int p = rev[k], q = rev[half - k];
        const Bins x = Split(k, p, q);
        const double c = m_cos[k], s = m_sin[k];
        const double xkR = x.evenR + x.wR, xkI = x.evenI + x.wI, xmR = x.evenR - x.wR, xmI = x.wI - x.evenI;
        const double hkR = h[2 * k], hkI = -h[2 * k + 1];
        const double hmR = h[2 * (half - k)], hmI = -h[2 * (half - k) + 1];
        const double ykR = xkR * hkR - xkI * hkI, ykI = xkR * hkI + xkI * hkR;
        const double ymR = xmR * hmR - xmI * hmI, ymI = xmR * hmI + xmI * hmR;
        const double e2R = (ykR + ymR) * 0.5, e2I = (ykI - ymI) * 0.5;
        const double dR = (ykR - ymR) * 0.5, dI = (ykI + ymI) * 0.5;
        const double o2R = dR * c - dI * s, o2I = dR * s + dI * c;
        re[p] = e2R - o2I;
        im[p] = e2I + o2R;
        if (k != half - k) {
            re[q] = e2R + o2I;
            im[q] = o2R - e2I;
        }
    }
    m_half.ForwardFromBitReversed(im, re);
    for (int m = 0; m < half; ++m) {
        a[2 * m] = re[m];
        a[2 * m + 1] = im[m];
    }
}

void CRealFft::PairSpectrum(int n, const double* spectrum, double* pair) {
    if (spectrum == nullptr || pair == nullptr || !Ready(n, spectrum))
        return;
    m_full.Prepare(n);
    for (int j = 0; j < n; ++j) {
        // H[k] = R[k] - i I[k] in the packed layout; H[n - k] = conj H[k] for a real filter.
        const int k = m_full.bitrev[j];
        const int bin = k <= n / 2 ? k : n - k;
        const double re = bin == 0 ? spectrum[0] : bin == n / 2 ? spectrum[1] : spectrum[2 * bin];
        double im = bin == 0 || bin == n / 2 ? 0.0 : -spectrum[2 * bin + 1];
        if (k > n / 2)
            im = -im;
        pair[j] = re * 0.5;
        pair[n + j] = im * 0.5;
    }
}

void CRealFft::ConvolvePair(int n, const double* pair, double* a, double* b) {
    if (pair == nullptr || b == nullptr || !Ready(n, a))
        return;
    m_full.Prepare(n);
    m_full.Forward(a, b);  // bins in bit-reversed order, as PairSpectrum arranged the filter's
    MultiplyBins(a, b, pair, pair + n, n);
    m_full.ForwardFromBitReversed(b, a);
}

void CRealFft::Transform(int n, int sign, double* a) {
    if (n == 0) {
        m_n = 0;
        m_cos = {};
        m_sin = {};
        m_half = {};
        m_full = {};
        m_re = {};
        m_im = {};
        return;
    }
    if (!Ready(n, a))
        return;
    const int half = n / 2;
    double* re = m_re.data();
    double* im = m_im.data();
    const int* rev = m_half.bitrev.data();
    if (sign >= 0) {
        // Even samples as the real and odd ones as the imaginary part of a half-length signal;
        // transform, then split its spectrum Z into that of the real signal:
        // X[k] = (Z[k] + conj Z[h-k]) / 2 + e^(-2 pi i k / n) (Z[k] - conj Z[h-k]) / 2i.
        ForwardHalf(a);
        a[0] = re[0] + im[0];
        a[1] = re[0] - im[0];
        for (int k = 1; k <= half / 2; ++k) {
            const Bins x = Split(k, rev[k], rev[half - k]);
            a[2 * k] = x.evenR + x.wR;
            a[2 * k + 1] = -(x.evenI + x.wI);
            if (k != half - k) {
                // X[h - k] = conj(even - W odd), by the symmetry of a real signal.
                a[2 * (half - k)] = x.evenR - x.wR;
                a[2 * (half - k) + 1] = x.evenI - x.wI;
            }
        }
    } else {
        // Rebuild the half-length spectrum from the packed one, bins k and h - k together, and
        // transform back (the inverse is the forward transform with real and imaginary parts swapped).
        auto binR = [&](int k) { return k == 0 ? a[0] : k == half ? a[1] : a[2 * k]; };
        auto binI = [&](int k) { return k == 0 || k == half ? 0.0 : -a[2 * k + 1]; };
        for (int k = 0; k <= half / 2; ++k) {
            const double xR = binR(k), xI = binI(k), yR = binR(half - k), yI = -binI(half - k);
            const double evenR = (xR + yR) * 0.5, evenI = (xI + yI) * 0.5;
            const double dR = (xR - yR) * 0.5, dI = (xI - yI) * 0.5;
            const double c = m_cos[k], s = m_sin[k];
            const double oddR = dR * c - dI * s, oddI = dR * s + dI * c;
            re[k] = evenR - oddI;
            im[k] = evenI + oddR;
            if (k != 0 && k != half - k) {
                re[half - k] = evenR + oddI;
                im[half - k] = oddR - evenI;
            }
        }
        m_half.Forward(im, re);
        for (int m = 0; m < half; ++m) {
            a[2 * m] = re[rev[m]];
            a[2 * m + 1] = im[rev[m]];
        }
    }
}
