// The tags at the end of a file: APEv2, Lyrics3 and ID3v1, read, stripped and written again.
#include <cstdlib>

#include "playback/tests/tag_fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!CheckTrailingTags(data, size))
        std::abort();
    return 0;
}
