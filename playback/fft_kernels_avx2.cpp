// The transform kernels built for AVX2 with FMA (this file alone gets those instructions); only
// called after the processor has been found to have them.
#include "playback/fft_kernels.h"

#define FFT_KERNEL_NAMESPACE fft_avx2
#define FFT_KERNEL_NAME "AVX2+FMA"
#define FFT_KERNEL_AVX 1
#include "playback/fft_kernels.inc"
