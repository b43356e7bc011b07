// The inner loops of the equaliser's transforms: unscaled complex transforms of a power-of-two size
// on split arrays (real parts in one, imaginary parts in another), with radix-4 steps. They are built
// twice, for every x86-64 processor (SSE2) and for processors with AVX2 and FMA, and the faster set
// that the processor runs is chosen when first asked for.
#pragma once

struct FftKernels {
    const char* name;
    // Decimation in frequency: natural order in, bit-reversed order out. `twiddles` as CRealFft's plan
    // lays them out (per radix-4 stage: w^k, w^2k, w^3k, real then imaginary parts).
    void (*forward)(int size, const double* twiddles, double* re, double* im);
    // Decimation in time: bit-reversed order in, natural order out, with the same twiddles. Swapping
    // the two arrays of either transform gives the inverse transform.
    void (*forwardFromBitReversed)(int size, const double* twiddles, double* re, double* im);
    // Filters two real blocks at once: re and im as one complex signal, transformed, multiplied bin
    // by bin with (hr, hi) in bit-reversed order (within each group of 16 transposed as 4 x 4, for
    // the sizes of FftPairGroupsTransposed), and transformed back. `halfZero`: the upper half of the
    // signal is taken as zero and not read (a zero-padded window), which saves work.
    void (*convolvePair)(int size, const double* twiddles, const double* hr, const double* hi, double* re,
                         double* im, bool halfZero);
};

// Whether convolvePair takes its bins transposed in groups of 16 (sizes 16, 64, 256, 1024, ...).
bool FftPairGroupsTransposed(int size);

// The set for every x86-64 processor.
const FftKernels& PortableFftKernels();
// The set for AVX2 with FMA; null when the processor lacks them.
const FftKernels* Avx2FftKernels();
// The set that transforms made from now on use: the fastest the processor runs, unless a test or a
// benchmark has chosen one with UseFftKernels.
const FftKernels& BestFftKernels();
// Chooses the set for transforms made from now on; null goes back to the fastest.
void UseFftKernels(const FftKernels* kernels);
