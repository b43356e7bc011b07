#include "platform/winhttp/curl_library.h"

#include <dlfcn.h>

#include "platform/base/debug_channel.h"

namespace vireola::winhttp {

std::unique_ptr<CurlApi> LoadCurl(const char* file, std::string* error) {
    void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        *error = reason ? reason : file;
        return nullptr;
    }
    auto api = std::make_unique<CurlApi>();
    std::string missing;
#define VIREOLA_CURL_RESOLVE(name)                                                   \
    api->name = reinterpret_cast<decltype(api->name)>(dlsym(handle, "curl_" #name)); \
    if (!api->name)                                                                  \
        missing += missing.empty() ? "curl_" #name : ", curl_" #name;
    VIREOLA_CURL_FUNCTIONS(VIREOLA_CURL_RESOLVE)
#undef VIREOLA_CURL_RESOLVE
    if (!missing.empty()) {
        *error = std::string(file) + " lacks " + missing;
        dlclose(handle);
        return nullptr;
    }
    return api;
}

const CurlApi* Curl() {
    static const CurlApi* const api = [] {
        std::string error;
        std::unique_ptr<CurlApi> loaded = LoadCurl("libcurl.so.4", &error);
        if (!loaded) {
            debug::Trace(debug::Area::net, "HTTP is not available: %s", error.c_str());
            return static_cast<CurlApi*>(nullptr);
        }
        if (loaded->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            debug::Trace(debug::Area::net, "HTTP is not available: libcurl did not initialise");
            return static_cast<CurlApi*>(nullptr);
        }
        return loaded.release();
    }();
    return api;
}

}  // namespace vireola::winhttp
