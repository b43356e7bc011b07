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

private:
    void Prepare(int n);
    // Unscaled forward transform of the n/2 points in m_re/m_im (natural order in, bit-reversed out).
    // Swapping the two arrays gives the inverse transform.
    void ComplexFft(double* re, double* im) const;

    int m_n = 0;
    std::vector<double> m_cos, m_sin;  // e^(-2 pi i k / n) = cos - i sin, k <= n/4
    std::vector<double> m_stage;       // radix-4 twiddles of each stage: w^k, w^2k, w^3k, real then imaginary
    std::vector<int> m_bitrev;         // bit reversal of the n/2-point complex transform
    std::vector<double> m_re, m_im;    // the n/2-point complex work signal, split
};
