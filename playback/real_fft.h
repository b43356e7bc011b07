// Real discrete Fourier transform of a power-of-two length, in place, in the packed layout the
// equaliser's filters are designed in:
//   a[0] = R[0] (DC), a[1] = R[n/2] (Nyquist), a[2k] = R[k], a[2k+1] = I[k] for 0 < k < n/2, with
//   R[k] = sum a[j] cos(2 pi j k / n) and I[k] = sum a[j] sin(2 pi j k / n).
// The inverse (sign -1) takes that layout back to n/2 times the signal; the caller scales by 2/n.
#pragma once

#include <vector>

class CRealFft {
public:
    // n: a power of two, at least 4; n = 0 frees the tables. Other n are ignored.
    void Transform(int n, int sign, double* a);
    // The same as Transform(n, 1, a), multiplying bin by bin with `spectrum` (packed; DC and Nyquist
    // as real factors), and Transform(n, -1, a), without packing the spectrum in between.
    void Convolve(int n, const double* spectrum, double* a);

private:
    // Prepares the tables for n; false for a size it does not take or a null block.
    bool Ready(int n, const double* a);
    void Prepare(int n);
    // Unscaled forward transforms of the n/2 points in re/im: decimation in frequency (natural order
    // in, bit-reversed out) and in time (bit-reversed in, natural out). Swapping the two arrays gives
    // the inverse transform.
    void ComplexFft(double* re, double* im) const;
    void ComplexFftFromBitReversed(double* re, double* im) const;
    // Even samples of a as the real and odd ones as the imaginary part of m_re/m_im, transformed.
    void ForwardHalf(const double* a);
    // Bin k of the real signal from bins k and n/2 - k of the half-length spectrum Z (at places p
    // and q): X[k] = even + W odd, with even = (Z[k] + conj Z[n/2-k]) / 2,
    // odd = (Z[k] - conj Z[n/2-k]) / 2i and W = e^(-2 pi i k / n).
    struct Bins {
        double evenR, evenI, wR, wI;  // even, and W odd
    };
    Bins Split(int k, int p, int q) const;

    int m_n = 0;
    std::vector<double> m_cos, m_sin;  // e^(-2 pi i k / n) = cos - i sin, k <= n/4
    std::vector<double> m_stage;       // radix-4 twiddles of each stage: w^k, w^2k, w^3k, real then imaginary
    std::vector<int> m_bitrev;         // bit reversal of the n/2-point complex transform
    std::vector<double> m_re, m_im;    // the n/2-point complex work signal, split
};
