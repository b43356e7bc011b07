#include "playback/fft_kernels.h"

#include <atomic>

#define FFT_KERNEL_NAMESPACE fft_portable
#define FFT_KERNEL_NAME "SSE2"
#define FFT_KERNEL_AVX 0
#include "playback/fft_kernels.inc"

#if defined(__x86_64__) && defined(VIREOLA_FFT_AVX2)
namespace fft_avx2 {
extern const FftKernels kKernels;  // fft_kernels_avx2.cpp, built for AVX2 with FMA
}
#endif

bool FftPairGroupsTransposed(int size) {
    if (size < 16)
        return false;
    while (size > 16)
        size /= 4;
    return size == 16;
}

const FftKernels& PortableFftKernels() {
    return fft_portable::kKernels;
}

const FftKernels* Avx2FftKernels() {
#if defined(__x86_64__) && defined(VIREOLA_FFT_AVX2)
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (supported)
        return &fft_avx2::kKernels;
#endif
    return nullptr;
}

namespace {
std::atomic<const FftKernels*> g_chosen{nullptr};
}

const FftKernels& BestFftKernels() {
    static const FftKernels& fastest = Avx2FftKernels() ? *Avx2FftKernels() : PortableFftKernels();
    const FftKernels* chosen = g_chosen;
    return chosen != nullptr ? *chosen : fastest;
}

void UseFftKernels(const FftKernels* kernels) {
    g_chosen = kernels;
}
