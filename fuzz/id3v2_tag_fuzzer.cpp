// The ID3v2 tag at the start of a file: parsing, reading into properties, and writing back.
#include <cstdlib>

#include "playback/tests/tag_fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!CheckId3v2Tag(data, size))
        std::abort();
    return 0;
}
