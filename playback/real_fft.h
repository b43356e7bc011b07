// Real discrete Fourier transform of a power-of-two length, in place, in the packed layout the
// equaliser's filters are designed in:
//   a[0] = R[0] (DC), a[1] = R[n/2] (Nyquist), a[2k] = R[k], a[2k+1] = I[k] for 0 < k < n/2, with
//   R[k] = sum a[j] cos(2 pi j k / n) and I[k] = sum a[j] sin(2 pi j k / n).
// The inverse (sign -1) takes that layout back to n/2 times the signal; the caller scales by 2/n.
#pragma once

#include <vector>

#include "playback/fft_kernels.h"

class CRealFft {
public:
    // The inner loops to use: the fastest set for the processor unless a test chooses another.
    void UseKernels(const FftKernels& kernels) { m_kernels = &kernels; }

    // n: a power of two, at least 4; n = 0 frees the tables. Other n are ignored.
    void Transform(int n, int sign, double* a);
    // The same as Transform(n, 1, a), multiplying bin by bin with `spectrum` (packed; DC and Nyquist
    // as real factors), and Transform(n, -1, a), without packing the spectrum in between.
    void Convolve(int n, const double* spectrum, double* a);
    // The packed spectrum as ConvolvePair takes it: n complex bins in the order its transform gives
    // them, halved so that the results are scaled as Convolve's; 2n doubles (real parts, then
    // imaginary parts).
    void PairSpectrum(int n, const double* spectrum, double* pair);
    // Convolve of two blocks at once: a as the real and b as the imaginary part of one n-point complex
    // signal. The filter being real, the two results do not mix. With `halfZero` the upper halves of
    // a and b are taken as zero and not read (a zero-padded window), which saves work.
    void ConvolvePair(int n, const double* pair, double* a, double* b, bool halfZero = false);

private:
    // The tables of an unscaled complex transform of one power-of-two size, on split arrays.
    struct Plan {
        int size = 0;
        std::vector<double> stage;  // radix-4 twiddles of each stage: w^k, w^2k, w^3k, real then imaginary
        std::vector<int> bitrev;
        void Prepare(int points);
    };

    // Prepares the tables for n; false for a size it does not take or a null block.
    bool Ready(int n, const double* a);
    void Prepare(int n);
    // Even samples of a as the real and odd ones as the imaginary part of m_re/m_im, transformed.
    void ForwardHalf(const double* a);
    // Bin k of the real signal from bins k and n/2 - k of the half-length spectrum Z (at places p
    // and q): X[k] = even + W odd, with even = (Z[k] + conj Z[n/2-k]) / 2,
    // odd = (Z[k] - conj Z[n/2-k]) / 2i and W = e^(-2 pi i k / n).
    struct Bins {
        double evenR, evenI, wR, wI;  // even, and W odd
    };
    Bins Split(int k, int p, int q) const;

    const FftKernels* m_kernels = &BestFftKernels();
    int m_n = 0;
    std::vector<double> m_cos, m_sin;  // e^(-2 pi i k / n) = cos - i sin, k <= n/4
    Plan m_half;                       // the n/2-point transform of the real one
    Plan m_full;                       // the n-point transform of the pair
    std::vector<double> m_re, m_im;    // the n/2-point complex work signal, split
};
