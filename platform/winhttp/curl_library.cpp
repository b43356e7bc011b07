/*
 * Libcurl's functions are reached through a table of pointers that is filled at run time. A call
 * to Curl first passes the load gate, where it may wait, then runs a one-time initialiser that
 * opens the library, resolves the table and initialises libcurl. The gate's flag is guarded by its
 * mutex, and each change of it wakes the waiters so that they test it again.
 */
#include "platform/winhttp/curl_library.h"

#include "platform/base/debug_channel.h"
#include "platform/base/library_functions.h"
#include "platform/winhttp/winhttp_extras.h"

namespace vireola::winhttp {

std::unique_ptr<CurlApi> LoadCurl(const char* file, std::string* error) {
    LibraryFunctions library(file);
    auto api = std::make_unique<CurlApi>();
// For easy_init this becomes library.Take(api->easy_init, "curl_easy_init"), so a member and its
// symbol always share one name.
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

bool LoadGate::Pass(std::chrono::milliseconds limit, const std::atomic<bool>* stop) {
    std::unique_lock<std::mutex> lock(m_lock);
    const auto stopped = [stop] { return stop && stop->load(); };
    // A set stop ends the wait too, so it is asked again: otherwise an aborted caller would count
    // as having passed.
    return m_changed.wait_for(lock, limit, [&] { return !m_held || stopped(); }) && !stopped();
}

void LoadGate::Wake() {
    // Taken so that a waiter cannot miss the wake between testing its stop and sleeping.
    { std::lock_guard<std::mutex> lock(m_lock); }
    m_changed.notify_all();
}

static LoadGate& TheLoadGate() {
    static LoadGate* gate = new LoadGate;  // never destroyed: a request may pass it during exit
    return *gate;
}

void HoldLibraryLoad(bool hold) {
    TheLoadGate().Hold(hold);
}

void WakeCurlWaiters() {
    TheLoadGate().Wake();
}

bool PassLibraryLoadHold(const std::atomic<bool>* stop) {
    if (TheLoadGate().Pass(kLoadHoldLimit, stop))
        return true;
    // Only a stop refuses the load. When the limit ran out instead, the hold is overridden and the
    // load goes ahead.
    if (stop && stop->load())
        return false;
    debug::Trace(debug::Area::net, "a library is loaded before the hold on loads ended");
    return true;
}

const CurlApi* Curl(const std::atomic<bool>* stop) {
    static std::atomic<bool> done{false};
    if (!done.load(std::memory_order_acquire) && !PassLibraryLoadHold(stop))
        return nullptr;
    // A failure is kept as well: after a null from here no later call tries to load again. A
    // caller stopped at the gate never gets this far, so it leaves the load open to others.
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
    done.store(true, std::memory_order_release);
    return api;
}

}  // namespace vireola::winhttp
