#include "playback/real_fft.h"

#include <cmath>

namespace {

// One radix-4 decimation-in-frequency butterfly run over a group of 4q points (inputs at k, k + q,
// k + 2q, k + 3q). The outputs go out in the order (0, 2, 1, 3), which makes it exactly two radix-2
// steps, so the whole transform ends in plain bit-reversed order. Split arrays and restrict pointers
// let the compiler vectorise over k. w holds the real and imaginary parts of w^k, w^2k, w^3k.
void Radix4(double* __restrict r0, double* __restrict r1, double* __restrict r2, double* __restrict r3,
            double* __restrict i0, double* __restrict i1, double* __restrict i2, double* __restrict i3,
            const double* __restrict w, int q) {
    const double* w1r = w;
    const double* w1i = w + q;
    const double* w2r = w + 2 * q;
    const double* w2i = w + 3 * q;
    const double* w3r = w + 4 * q;
    const double* w3i = w + 5 * q;
    for (int k = 0; k < q; ++k) {
        const double apcR = r0[k] + r2[k], apcI = i0[k] + i2[k];
        const double amcR = r0[k] - r2[k], amcI = i0[k] - i2[k];
        const double bpdR = r1[k] + r3[k], bpdI = i1[k] + i3[k];
        const double bmdR = r1[k] - r3[k], bmdI = i1[k] - i3[k];
        r0[k] = apcR + bpdR;
        i0[k] = apcI + bpdI;
        const double sR = apcR - bpdR, sI = apcI - bpdI;  // times w^2k
        r1[k] = sR * w2r[k] - sI * w2i[k];
        i1[k] = sR * w2i[k] + sI * w2r[k];
        const double tR = amcR + bmdI, tI = amcI - bmdR;  // amc - i bmd, times w^k
        r2[k] = tR * w1r[k] - tI * w1i[k];
        i2[k] = tR * w1i[k] + tI * w1r[k];
        const double uR = amcR - bmdI, uI = amcI + bmdR;  // amc + i bmd, times w^3k
        r3[k] = uR * w3r[k] - uI * w3i[k];
        i3[k] = uR * w3i[k] + uI * w3r[k];
    }
}

// The last radix-4 step (groups of 4, all twiddles 1).
void Radix4Last(double* __restrict re, double* __restrict im, int size) {
    for (int g = 0; g < size; g += 4) {
        double* r = re + g;
        double* i = im + g;
        const double apcR = r[0] + r[2], apcI = i[0] + i[2];
        const double amcR = r[0] - r[2], amcI = i[0] - i[2];
        const double bpdR = r[1] + r[3], bpdI = i[1] + i[3];
        const double bmdR = r[1] - r[3], bmdI = i[1] - i[3];
        r[0] = apcR + bpdR;
        i[0] = apcI + bpdI;
        r[1] = apcR - bpdR;
        i[1] = apcI - bpdI;
        r[2] = amcR + bmdI;
        i[2] = amcI - bmdR;
        r[3] = amcR - bmdI;
        i[3] = amcI + bmdR;
    }
}

// The last radix-2 step of an odd power of two (pairs, twiddle 1).
void Radix2Last(double* __restrict re, double* __restrict im, int size) {
    for (int g = 0; g < size; g += 2) {
        const double r = re[g + 1], i = im[g + 1];
        re[g + 1] = re[g] - r;
        im[g + 1] = im[g] - i;
        re[g] += r;
        im[g] += i;
    }
}

}  // namespace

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
    m_stage.clear();
    for (int len = half; len >= 8; len /= 4) {
        const int q = len / 4;
        for (int power = 1; power <= 3; ++power) {
            for (int k = 0; k < q; ++k)
                m_stage.push_back(std::cos(2.0 * M_PI * power * k / len));
            for (int k = 0; k < q; ++k)
                m_stage.push_back(-std::sin(2.0 * M_PI * power * k / len));
        }
    }
    m_bitrev.resize(half);
    int bits = 0;
    while ((1 << bits) < half)
        ++bits;
    for (int i = 0; i < half; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b))
                r |= 1 << (bits - 1 - b);
        m_bitrev[i] = r;
    }
    m_re.resize(half);
    m_im.resize(half);
}

void CRealFft::ComplexFft(double* re, double* im) const {
    const int size = m_n / 2;
    const double* w = m_stage.data();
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
        Radix4Last(re, im, size);
    else if (len == 2)
        Radix2Last(re, im, size);
}

void CRealFft::Transform(int n, int sign, double* a) {
    if (n == 0) {
        m_n = 0;
        m_cos = {};
        m_sin = {};
        m_stage = {};
        m_bitrev = {};
        m_re = {};
        m_im = {};
        return;
    }
    if (n < 4 || (n & (n - 1)) != 0 || a == nullptr)
        return;
    Prepare(n);
    const int half = n / 2;
    double* re = m_re.data();
    double* im = m_im.data();
    const int* rev = m_bitrev.data();
    if (sign >= 0) {
        // Even samples as the real and odd ones as the imaginary part of a half-length signal;
        // transform, then split its spectrum Z into that of the real signal:
        // X[k] = (Z[k] + conj Z[h-k]) / 2 + e^(-2 pi i k / n) (Z[k] - conj Z[h-k]) / 2i.
        for (int m = 0; m < half; ++m) {
            re[m] = a[2 * m];
            im[m] = a[2 * m + 1];
        }
        ComplexFft(re, im);
        a[0] = re[0] + im[0];
        a[1] = re[0] - im[0];
        for (int k = 1; k <= half / 2; ++k) {
            const int p = rev[k], q = rev[half - k];
            const double evenR = (re[p] + re[q]) * 0.5, evenI = (im[p] - im[q]) * 0.5;
            const double oddR = (im[p] + im[q]) * 0.5, oddI = -(re[p] - re[q]) * 0.5;
            const double c = m_cos[k], s = m_sin[k];
            const double wR = c * oddR + s * oddI, wI = c * oddI - s * oddR;
            a[2 * k] = evenR + wR;
            a[2 * k + 1] = -(evenI + wI);
            if (k != half - k) {
                // X[h - k] = conj(even - W odd), by the symmetry of a real signal.
                a[2 * (half - k)] = evenR - wR;
                a[2 * (half - k) + 1] = evenI - wI;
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
        ComplexFft(im, re);
        for (int m = 0; m < half; ++m) {
            a[2 * m] = re[rev[m]];
            a[2 * m + 1] = im[rev[m]];
        }
    }
}
