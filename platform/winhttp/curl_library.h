// libcurl, loaded by the first request that needs it (a proxy or a login) rather than at program start: with
// its TLS, Kerberos, LDAP and IDN libraries it is some thirty libraries that a start does not need. Addresses
// are checked without it (url_head.h). The headers still give the types; the functions are called through
// this table.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace vireola::winhttp {

// Every libcurl function this layer calls.
// clang-format off
#define VIREOLA_CURL_FUNCTIONS(X)                                                                   \
    X(global_init) X(free)                                                                          \
    X(url) X(url_set) X(url_get) X(url_cleanup)                                                     \
    X(easy_init) X(easy_setopt) X(easy_getinfo) X(easy_cleanup)                                     \
    X(slist_append) X(slist_free_all)                                                               \
    X(multi_init) X(multi_add_handle) X(multi_perform) X(multi_poll) X(multi_info_read)             \
    X(multi_remove_handle) X(multi_wakeup) X(multi_cleanup)
// clang-format on

struct CurlApi {
#define VIREOLA_CURL_MEMBER(name) decltype(&curl_##name) name = nullptr;
    VIREOLA_CURL_FUNCTIONS(VIREOLA_CURL_MEMBER)
#undef VIREOLA_CURL_MEMBER
};

// The system's libcurl, loaded and initialised once (thread-safe); null when it cannot be loaded,
// which is said once on the net channel. Until it is loaded, a call waits while the load is held
// (HoldLibraryLoad in winhttp_extras.h), at most kLoadHoldLimit; it returns null at once when `stop`
// is set meanwhile and WakeCurlWaiters is called (an aborted request does not wait for the hold).
const CurlApi* Curl(const std::atomic<bool>* stop = nullptr);
void WakeCurlWaiters();

// Waits while the program holds library loads, at most kLoadHoldLimit; false when `stop` was set
// meanwhile (and WakeCurlWaiters called).
bool PassLibraryLoadHold(const std::atomic<bool>* stop);

constexpr std::chrono::seconds kLoadHoldLimit{3};

// A hold that waiters pass once it ends or their limit is up.
class LoadGate {
public:
    void Hold(bool hold);
    // True when the hold ended (or there was none), false when the limit ran out or `stop` was set
    // first. A waiter sees `stop` once Wake is called after it was set.
    bool Pass(std::chrono::milliseconds limit, const std::atomic<bool>* stop = nullptr);
    void Wake();

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_held = false;
};

// Loads `file` and resolves every function of the table; null with the reason in `error` when the
// file cannot be loaded or lacks one of them. A loaded library stays loaded.
std::unique_ptr<CurlApi> LoadCurl(const char* file, std::string* error);

}  // namespace vireola::winhttp
