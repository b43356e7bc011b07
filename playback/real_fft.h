// Real discrete Fourier transform of a power-of-two length, in place, in the packed layout the
// equaliser's filters are designed in:
//   a[0] = R[0] (DC), a[1] = R[n/2] (Nyquist), a[2k] = R[k], a[2k+1] = I[k] for 0 < k < n/2, with
//   R[k] = sum a[j] cos(2 pi j k / n) and I[k] = sum a[j] sin(2 pi j k / n).
// The inverse (sign -1) takes that layout back to n/2 times the signal; the caller scales by 2/n.
#pragma once

#include <complex>
#include <vector>

class CRealFft {
public:
    // n: a power of two, at least 4; n = 0 frees the tables. Other n are ignored.
    void Transform(int n, int sign, double* a);

private:
    void Prepare(int n);
    void ComplexFft(std::complex<double>* z, bool inverse) const;

    int m_n = 0;
    std::vector<std::complex<double>> m_twiddle;  // e^(-2 pi i k / n), k < n/2
    std::vector<double> m_stageTwiddle;           // per stage of the n/2-point transform, contiguous
    std::vector<int> m_bitrev;                    // bit reversal of the n/2-point complex transform
    std::vector<std::complex<double>> m_work;
};
