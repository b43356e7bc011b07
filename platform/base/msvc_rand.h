// The C run time's rand/srand of Windows, for code whose results depend on RAND_MAX 32767 and on the
// sequence: state = state * 214013 + 2531011, result (state >> 16) & 0x7fff. The state is per thread
// and starts at 1 on each thread, as there.
//
// Differs from Windows: named MsvcRand/MsvcSrand so they do not replace the C library's rand.
#pragma once

namespace vireola {
inline constexpr int kMsvcRandMax = 32767;
void MsvcSrand(unsigned seed);
int MsvcRand();
}  // namespace vireola
