// An ASF file decoded as the engine plays it: the reader's blocks through the Windows Media audio
// decoder object, with its output bounded by the input's time and full scale.
#include <cstdlib>

#include "addins/vxa_asf/tests/asf_checks.h"
#include "fuzz/fuzz_environment.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!CheckAsfDecoding(data, size))
        std::abort();
    return 0;
}
