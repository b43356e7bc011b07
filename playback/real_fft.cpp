#include "playback/real_fft.h"

#include <cmath>
#include <utility>

namespace {
// A complex product without the library's infinity checks.
inline std::complex<double> Mul(std::complex<double> a, std::complex<double> b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
}  // namespace

void CRealFft::Prepare(int n) {
    if (n == m_n) return;
    m_n = n;
    const int half = n / 2;
    m_twiddle.resize(half);
    for (int k = 0; k < half; ++k) {
        const double angle = -2.0 * M_PI * k / n;
        m_twiddle[k] = {std::cos(angle), std::sin(angle)};
    }
    // Twiddles of every stage laid out one after the other, so the butterflies read them in order:
    // the stage of length len holds e^(-2 pi i k / len) for k < len/2.
    m_stageTwiddle.clear();
    for (int len = 2; len <= half; len <<= 1)
        for (int k = 0; k < len / 2; ++k) {
            m_stageTwiddle.push_back(m_twiddle[static_cast<size_t>(k) * (n / len)].real());
            m_stageTwiddle.push_back(m_twiddle[static_cast<size_t>(k) * (n / len)].imag());
        }
    m_bitrev.resize(half);
    int bits = 0;
    while ((1 << bits) < half) ++bits;
    for (int i = 0; i < half; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b)) r |= 1 << (bits - 1 - b);
        m_bitrev[i] = r;
    }
    m_work.resize(half);
}

// Iterative radix-2 transform of n/2 points, unscaled; the twiddles of the n-point table are
// reused by stepping through them. Products are written out by hand: std::complex multiplication
// goes through a library call that checks for infinities, several times slower on this path.
void CRealFft::ComplexFft(std::complex<double>* z, bool inverse) const {
    const int size = m_n / 2;
    for (int i = 0; i < size; ++i)
        if (i < m_bitrev[i]) std::swap(z[i], z[m_bitrev[i]]);
    double* d = reinterpret_cast<double*>(z);
    const double sign = inverse ? -1.0 : 1.0;
    // Length 2: the twiddle is 1.
    for (int i = 0; i < size; i += 2) {
        double* a = d + 2 * i;
        const double tr = a[2], ti = a[3];
        a[2] = a[0] - tr;
        a[3] = a[1] - ti;
        a[0] += tr;
        a[1] += ti;
    }
    const double* tw = m_stageTwiddle.data() + 2;  // past the length-2 stage
    for (int len = 4; len <= size; len <<= 1) {
        const int half = len / 2;
        for (int start = 0; start < size; start += len) {
            double* a = d + 2 * start;
            double* b = a + 2 * half;
            for (int k = 0; k < half; ++k) {
                const double wr = tw[2 * k], wi = sign * tw[2 * k + 1];
                const double br = b[2 * k], bi = b[2 * k + 1];
                const double tr = wr * br - wi * bi;
                const double ti = wr * bi + wi * br;
                b[2 * k] = a[2 * k] - tr;
                b[2 * k + 1] = a[2 * k + 1] - ti;
                a[2 * k] += tr;
                a[2 * k + 1] += ti;
            }
        }
        tw += 2 * half;
    }
}

void CRealFft::Transform(int n, int sign, double* a) {
    if (n == 0) {
        m_n = 0;
        m_twiddle = {};
        m_bitrev = {};
        m_stageTwiddle = {};
        m_work = {};
        return;
    }
    if (n < 4 || (n & (n - 1)) != 0 || a == nullptr) return;
    Prepare(n);
    const int half = n / 2;
    std::complex<double>* z = m_work.data();
    if (sign >= 0) {
        // Pack even and odd samples into one half-length complex signal, transform, then split.
        for (int m = 0; m < half; ++m) z[m] = {a[2 * m], a[2 * m + 1]};
        ComplexFft(z, false);
        const std::complex<double> z0 = z[0];
        a[0] = z0.real() + z0.imag();
        a[1] = z0.real() - z0.imag();
        for (int k = 1; k <= half / 2; ++k) {
            const std::complex<double> zk = z[k], zn = std::conj(z[half - k]);
            const std::complex<double> even = (zk + zn) * 0.5;
            const std::complex<double> diff = zk - zn;
            const std::complex<double> odd(diff.imag() * 0.5, -diff.real() * 0.5);  // diff / 2i
            const std::complex<double> wodd = Mul(m_twiddle[k], odd);
            const std::complex<double> xk = even + wodd;
            a[2 * k] = xk.real();
            a[2 * k + 1] = -xk.imag();
            if (k != half - k) {
                // X[n/2 - k] = conj(even) - conj(W^k odd) by the symmetry of a real signal.
                const std::complex<double> xm = std::conj(even) - std::conj(wodd);
                a[2 * (half - k)] = xm.real();
                a[2 * (half - k) + 1] = -xm.imag();
            }
        }
    } else {
        // Rebuild the half-length spectrum from the packed one and transform back.
        auto bin = [&](int k) -> std::complex<double> {
            if (k == 0) return {a[0], 0.0};
            if (k == half) return {a[1], 0.0};
            return {a[2 * k], -a[2 * k + 1]};
        };
        for (int k = 0; k < half; ++k) {
            const std::complex<double> xk = bin(k), xn = std::conj(bin(half - k));
            const std::complex<double> even = (xk + xn) * 0.5;
            const std::complex<double> odd = Mul((xk - xn) * 0.5, std::conj(m_twiddle[k]));
            m_work[k] = even + std::complex<double>(-odd.imag(), odd.real());  // even + i odd
        }
        ComplexFft(z, true);
        for (int m = 0; m < half; ++m) {
            a[2 * m] = z[m].real();
            a[2 * m + 1] = z[m].imag();
        }
    }
}
