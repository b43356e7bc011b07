// An ASF file as the Windows Media audio add-in's reader sees it: header, packets, seeking, tags.
#include <cstdlib>

#include "addins/vxa_asf/tests/asf_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!CheckAsfFile(data, size))
        std::abort();
    return 0;
}
