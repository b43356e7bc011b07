// The description objects of an ASF file: tags, pictures and the codec list.
#include <cstdlib>

#include "addins/vxa_asf/tests/asf_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!CheckAsfDescriptions(data, size))
        std::abort();
    return 0;
}
