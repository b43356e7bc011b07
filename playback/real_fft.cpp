#include "playback/real_fft.h"

#include <cmath>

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

void CRealFft::ForwardHalf(const double* a) {
    const int half = m_n / 2;
    for (int m = 0; m < half; ++m) {
        m_re[m] = a[2 * m];
        m_im[m] = a[2 * m + 1];
    }
    m_kernels->forward(m_half.size, m_half.stage.data(), m_re.data(), m_im.data());
}

CRealFft::Bins CRealFft::Split(int k, int p, int q) const {
    const double* re = m_re.data();
    const double* im = m_im.data();
    const double evenR = (re[p] + re[q]) * 0.5, evenI = (im[p] - im[q]) * 0.5;
    const double oddR = (im[p] + im[q]) * 0.5, oddI = -(re[p] - re[q]) * 0.5;
    const double c = m_cos[k], s = m_sin[k];
    return {evenR, evenI, c * oddR + s * oddI, c * oddI - s * oddR};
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
    m_kernels->forwardFromBitReversed(m_half.size, m_half.stage.data(), im, re);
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
        // Within each group of 16, bin 4a + b sits at 4b + a where the kernels take it so.
        const int at = FftPairGroupsTransposed(n) ? (j & ~15) | ((j & 3) << 2) | ((j >> 2) & 3) : j;
        pair[at] = re * 0.5;
        pair[n + at] = im * 0.5;
    }
}

void CRealFft::ConvolvePair(int n, const double* pair, double* a, double* b, bool halfZero) {
    if (pair == nullptr || b == nullptr || !Ready(n, a))
        return;
    m_full.Prepare(n);
    // Bins in bit-reversed order, as PairSpectrum arranged the filter's.
    m_kernels->convolvePair(n, m_full.stage.data(), pair, pair + n, a, b, halfZero);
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
        m_kernels->forward(m_half.size, m_half.stage.data(), im, re);
        for (int m = 0; m < half; ++m) {
            a[2 * m] = re[rev[m]];
            a[2 * m + 1] = im[rev[m]];
        }
    }
}
