#include "platform/winhttp/url_head.h"

#include <cctype>

namespace vireola::winhttp {

namespace {

bool IsHex(char c) {
    return isxdigit(static_cast<unsigned char>(c)) != 0;
}

// A registered name or IPv4 address: letters, digits, "-._~" and percent escapes (an escaped
// international name is decoded later, by libcurl).
bool IsHostName(std::string_view host) {
    for (size_t i = 0; i < host.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(host[i]);
        if (c == '%') {
            if (i + 2 >= host.size() || !IsHex(host[i + 1]) || !IsHex(host[i + 2]))
                return false;
            i += 2;
        } else if (!isalnum(c) && c != '-' && c != '.' && c != '_' && c != '~') {
            return false;
        }
    }
    return true;
}

// An IPv6 address with an optional zone ("fe80::1%25eth0").
bool IsIpv6Literal(std::string_view inner) {
    size_t zone = inner.find('%');
    std::string_view address = inner.substr(0, zone);
    if (address.empty())
        return false;
    for (char c : address)
        if (!IsHex(c) && c != ':' && c != '.')
            return false;
    return zone == inner.npos || (inner.size() > zone + 3 && IsHostName(inner.substr(zone)));
}

bool IsPort(std::string_view port) {
    if (port.size() > 5)
        return false;
    long value = 0;
    for (char c : port) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value <= 65535;
}

}  // namespace

bool ParseUrlHead(std::string_view url, UrlHead* head) {
    size_t colon = url.find("://");
    if (colon == url.npos || colon == 0 || !isalpha(static_cast<unsigned char>(url[0])))
        return false;
    std::string scheme;
    for (char c : url.substr(0, colon)) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!isalnum(u) && c != '+' && c != '-' && c != '.')
            return false;
        scheme += static_cast<char>(tolower(u));
    }
    std::string_view authority = url.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (size_t at = authority.rfind('@'); at != authority.npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority, port;
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == authority.npos || !IsIpv6Literal(authority.substr(1, close - 1)))
            return false;
        host = authority.substr(0, close + 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return false;
        port = rest.empty() ? rest : rest.substr(1);
    } else if (size_t sep = authority.find(':'); sep != authority.npos) {
        host = authority.substr(0, sep);
        port = authority.substr(sep + 1);
        if (!IsHostName(host))
            return false;
    } else if (!IsHostName(host)) {
        return false;
    }
    if (!IsPort(port))
        return false;
    head->scheme = std::move(scheme);
    head->host = std::string(host);
    return true;
}

}  // namespace vireola::winhttp
