// The answers of the online service, read by each request class (the first byte picks the class).
#include <cstdlib>

#include "casual/tests/answer_checks.h"
#include "fuzz/fuzz_environment.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!vireola::casual::CheckServiceAnswer(data, size))
        std::abort();
    return 0;
}
