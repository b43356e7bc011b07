// What the fuzz targets that activate classes need: the build's class manifest (beside the targets
// in the build's bin folder) and the COM run time.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/com/objbase.h"

inline void StartFuzzEnvironment() {
    if (!getenv("VIREOLA_MANIFEST")) {
        char self[PATH_MAX] = {};
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        std::string path(self, n > 0 ? size_t(n) : 0);
        path = path.substr(0, path.find_last_of('/') + 1) + "vireola.manifest";
        setenv("VIREOLA_MANIFEST", path.c_str(), 1);
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}
