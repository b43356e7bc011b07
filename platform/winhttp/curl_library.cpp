#include "platform/winhttp/curl_library.h"

#include "platform/base/debug_channel.h"
#include "platform/base/library_functions.h"

namespace vireola::winhttp {

std::unique_ptr<CurlApi> LoadCurl(const char* file, std::string* error) {
    LibraryFunctions library(file);
    auto api = std::make_unique<CurlApi>();
#define VIREOLA_CURL_TAKE(name) library.Take(api->name, "curl_" #name);
    VIREOLA_CURL_FUNCTIONS(VIREOLA_CURL_TAKE)
#undef VIREOLA_CURL_TAKE
    if (!library.Complete(error))
        return nullptr;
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
