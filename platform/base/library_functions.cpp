#include "platform/base/library_functions.h"

#include <dlfcn.h>

namespace vireola {

LibraryFunctions::LibraryFunctions(const char* file) : file_(file) {
    // Functions are bound when first called: of the thousands such a library and its own
    // dependencies offer, the program calls a few.
    handle_ = dlopen(file, RTLD_LAZY | RTLD_LOCAL);
    if (!handle_) {
        const char* reason = dlerror();
        openError_ = reason ? reason : file_ + ": cannot be opened";
    }
}

LibraryFunctions::~LibraryFunctions() {
    if (handle_ && !kept_)
        dlclose(handle_);
}

void* LibraryFunctions::Find(const char* name) {
    if (!handle_)
        return nullptr;
    void* address = dlsym(handle_, name);
    if (!address)
        missing_ += (missing_.empty() ? "" : ", ") + std::string(name);
    return address;
}

bool LibraryFunctions::Complete(std::string* error) {
    if (!handle_) {
        *error = openError_;
        return false;
    }
    if (!missing_.empty()) {
        *error = file_ + " lacks " + missing_;
        return false;
    }
    kept_ = true;
    return true;
}

}  // namespace vireola
