#include "platform/base/msvc_rand.h"

namespace {
thread_local unsigned g_state = 1;
}

namespace vireola {
void MsvcSrand(unsigned seed) {
    g_state = seed;
}

int MsvcRand() {
    g_state = g_state * 214013u + 2531011u;
    return static_cast<int>((g_state >> 16) & 0x7fff);
}
}  // namespace vireola
