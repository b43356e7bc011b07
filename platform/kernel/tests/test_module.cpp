// A shared object for the module tests to load, with a version resource.
#include "platform/kernel/winver.h"

extern "C" __attribute__((visibility("default"))) int vireola_test_answer() {
    return 42;
}

VIREOLA_DEFINE_VERSION_INFO(9, 1, 300, 4);
