// One HTTP/1.1 request and its answer over a connection of its own, without libcurl: the name looked
// up, the connection made, TLS over it for https (tls_library.h), the request written and the answer
// read (response_reader.h). Most exchanges need nothing more, and libcurl with its thirty libraries
// is loaded only for those that go through a proxy or log in (http_engine.cpp decides).
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"
#include "platform/winhttp/http_engine.h"
#include "platform/winhttp/response_reader.h"

namespace vireola::winhttp {

struct DirectRequest {
    std::string method;                // an HTTP token, upper case
    std::string url;                   // absolute http or https, escaped
    std::vector<std::string> headers;  // "Name: value"; an empty value sends no such header
    std::string userAgent;             // empty: none is sent
    std::string_view body;             // sent with methods other than GET and HEAD
    HttpTimeouts timeouts;
    const char* trustedCertificate = nullptr;  // a PEM file trusted instead of the system's authorities
};

// Runs the exchange and hands the answer to `sink`. 0 when the answer was read whole or the sink
// stopped it (`*stopped` then says so); otherwise the ERROR_WINHTTP_* of the failure. Writing to
// `wakeFd` (an eventfd) while `cancel` is set ends it with ERROR_WINHTTP_OPERATION_CANCELLED.
LONG ExchangeDirect(const DirectRequest& request, ResponseReader::Sink* sink, int wakeFd,
                    const std::atomic<bool>& cancel, bool* stopped);

// The absolute URL a redirect's Location names from `base` (RFC 3986 reference resolution), without
// its fragment; a reference with a scheme of its own stands as it is.
std::string ResolveReference(std::string_view base, std::string_view reference);

// Whether the environment names a proxy (http_proxy, https_proxy, all_proxy and their upper-case
// forms where libcurl reads them).
bool EnvironmentNamesProxy();

}  // namespace vireola::winhttp
