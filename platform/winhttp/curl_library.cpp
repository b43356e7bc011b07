#include "platform/winhttp/curl_library.h"

#include "platform/base/debug_channel.h"
#include "platform/base/library_functions.h"
#include "platform/winhttp/winhttp_extras.h"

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

void LoadGate::Hold(bool hold) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_held = hold;
    }
    m_changed.notify_all();
}

bool LoadGate::Pass(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, limit, [this] { return !m_held; });
}

static LoadGate& TheLoadGate() {
    static LoadGate* gate = new LoadGate;  // never destroyed: a request may pass it during exit
    return *gate;
}

void HoldLibraryLoad(bool hold) {
    TheLoadGate().Hold(hold);
}

const CurlApi* Curl() {
    static const CurlApi* const api = [] {
        if (!TheLoadGate().Pass(kLoadHoldLimit))
            debug::Trace(debug::Area::net, "libcurl is loaded before its hold ended");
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
