// The scheme and host of an absolute URL ("scheme://[user@]host[:port]/..."), read without libcurl:
// addresses are checked while windows are made, and libcurl is loaded only when a request needs it.
// The check is the shape only; what it lets through and the exchange still refuses fails at Send as
// an invalid URL.
#pragma once

#include <string>
#include <string_view>

namespace vireola::winhttp {

struct UrlHead {
    std::string scheme;  // lower case
    std::string host;    // as written; brackets kept around an IPv6 address
};

// False when `url` does not start with a scheme and "://", or its authority is malformed (a bad
// character in the host, an unclosed IPv6 bracket, a port that is not a number up to 65535). The
// host may be empty ("file:///etc/passwd").
bool ParseUrlHead(std::string_view url, UrlHead* head);

}  // namespace vireola::winhttp
