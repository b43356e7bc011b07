/*
 * Serialises Value trees to bytes, carries them as length-prefixed frames over stream sockets, and
 * reduces page URLs to comparable hosts and origins. Outgoing data passes through Encode and
 * Frame, whose result suits WriteAll; incoming bytes are cut into frames by TakeFrames or
 * ReadFrame and go through Decode, which lets a bounded Reader walk them. Bytes beyond the current
 * frame live in a buffer the caller owns, so the same buffer must be passed again for the same
 * stream. The URL checks all rest on HostOf, so both sides of a comparison must be in its normal
 * form.
 */
#include "platform/webview/wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace vireola::web {

// Names are compared exactly and the first match wins. The pointer leads into members, so adding a
// member may invalidate it.
const Value* Value::Find(const std::string& name) const {
    for (const auto& m : members)
        if (m.first == name)
            return &m.second;
    return nullptr;
}

std::string Value::Text(const std::string& name, const std::string& fallback) const {
    const Value* v = Find(name);
    return v && v->Is(Type::String) ? v->text : fallback;
}

double Value::Num(const std::string& name, double fallback) const {
    const Value* v = Find(name);
    return v && v->Is(Type::Number) ? v->number : fallback;
}

bool Value::Flag(const std::string& name, bool fallback) const {
    const Value* v = Find(name);
    return v && v->Is(Type::Boolean) ? v->boolean : fallback;
}

// Turns any value into an object, so it also works on a default-constructed one. Replacing in
// place keeps the member's position.
Value& Value::Set(const std::string& name, Value v) {
    type = Type::Object;
    for (auto& m : members)
        if (m.first == name) {
            m.second = std::move(v);
            return *this;
        }
    members.emplace_back(name, std::move(v));
    return *this;
}

namespace {

// Shifts rather than copying memory, so the order is little-endian on any host: 258 becomes the
// bytes 2, 1, 0, 0.
void PutU32(std::string& out, uint32_t n) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
}

uint32_t GetU32(const char* p) {
    uint32_t n = 0;
    // The cast through unsigned char matters where char is signed: a byte of 0xff would otherwise
    // widen to 0xffffffff and set every higher bit.
    for (int i = 0; i < 4; ++i)
        n |= static_cast<uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return n;
}

// Writes one type byte, then only the field that type uses, recursing for children. The string
// "hi" becomes 4, then 2, 0, 0, 0, then its two letters: seven bytes. The enum's numeric values
// are thus part of the format, and Reader::Read must change together with this.
void EncodeInto(const Value& v, std::string& out) {
    out.push_back(static_cast<char>(v.type));
    switch (v.type) {
        case Value::Type::Boolean:
            out.push_back(v.boolean ? 1 : 0);
            break;
        case Value::Type::Number: {
            char b[8];
            // Unlike lengths, a number goes out in the host's own byte order, so both ends must
            // represent double alike.
            std::memcpy(b, &v.number, 8);
            out.append(b, 8);
            break;
        }
        case Value::Type::String:
            PutU32(out, static_cast<uint32_t>(v.text.size()));
            out += v.text;
            break;
        case Value::Type::Array:
            PutU32(out, static_cast<uint32_t>(v.items.size()));
            for (const Value& item : v.items)
                EncodeInto(item, out);
            break;
        case Value::Type::Object:
            PutU32(out, static_cast<uint32_t>(v.members.size()));
            for (const auto& m : v.members) {
                PutU32(out, static_cast<uint32_t>(m.first.size()));
                out += m.first;
                EncodeInto(m.second, out);
            }
            break;
        default:
            break;
    }
}

// A cursor over bytes it does not own; the string must outlive it. Each read first compares the
// size needed with end_ - p_, so p_ never passes end_. After a failure the Value may be half
// filled, which is why Decode reads into a local one.
class Reader {
public:
    explicit Reader(const std::string& s) : p_(s.data()), end_(s.data() + s.size()) {}

    bool Read(Value* v, int depth) {
        // The root is at depth 0, so depth 16 is still accepted and 17 refused. The node count
        // runs over the whole tree, not per container.
        if (depth > kMaxDepth || ++nodes_ > kMaxNodes || p_ >= end_)
            return false;
        auto type = static_cast<Value::Type>(*p_++);
        v->type = type;
        switch (type) {
            case Value::Type::Undefined:
            case Value::Type::Null:
                return true;
            case Value::Type::Boolean:
                if (p_ >= end_)
                    return false;
                v->boolean = *p_++ != 0;
                return true;
            case Value::Type::Number:
                if (end_ - p_ < 8)
                    return false;
                std::memcpy(&v->number, p_, 8);
                p_ += 8;
                return true;
            case Value::Type::String:
                return Text(&v->text);
            case Value::Type::Array: {
                uint32_t n;
                // Every item takes at least one byte: a count beyond the bytes left is a lie.
                if (!Count(&n))
                    return false;
                v->items.resize(n);
                for (Value& item : v->items)
                    if (!Read(&item, depth + 1))
                        return false;
                return true;
            }
            case Value::Type::Object: {
                uint32_t n;
                if (!Count(&n))
                    return false;
                // Count has already bounded n, so a forged length cannot force a huge allocation
                // here. Repeated names are kept as they come, and Find then sees the first.
                v->members.resize(n);
                for (auto& m : v->members)
                    if (!Text(&m.first) || !Read(&m.second, depth + 1))
                        return false;
                return true;
            }
        }
        // Reached for a type byte outside the enum, which makes the whole tree invalid.
        return false;
    }
    bool AtEnd() const { return p_ == end_; }

private:
    bool Count(uint32_t* n) {
        if (end_ - p_ < 4)
            return false;
        *n = GetU32(p_);
        p_ += 4;
        return *n <= static_cast<size_t>(end_ - p_) && *n <= kMaxNodes;
    }
    bool Text(std::string* s) {
        uint32_t n;
        if (end_ - p_ < 4)
            return false;
        n = GetU32(p_);
        p_ += 4;
        if (n > static_cast<size_t>(end_ - p_))
            return false;
        s->assign(p_, n);
        p_ += n;
        return true;
    }

    const char* p_;
    const char* end_;
    size_t nodes_ = 0;
};

}  // namespace

std::string Encode(const Value& v) {
    std::string out;
    EncodeInto(v, out);
    return out;
}

bool Decode(const std::string& bytes, Value* out) {
    if (bytes.size() > kMaxFrameBytes)
        return false;
    Reader r(bytes);
    Value v;
    // Bytes left after the root value are an error too. On failure out stays untouched.
    if (!r.Read(&v, 0) || !r.AtEnd())
        return false;
    *out = std::move(v);
    return true;
}

std::string Frame(const Value& v) {
    std::string body = Encode(v);
    std::string out;
    // The length counts the body alone, without its own four bytes; the readers add those 4 back
    // when they step over a frame.
    PutU32(out, static_cast<uint32_t>(body.size()));
    return out + body;
}

bool TakeFrames(std::string* buf, std::vector<Value>* out) {
    size_t at = 0;
    // at never exceeds the buffer's size, so the unsigned subtraction cannot wrap.
    while (buf->size() - at >= 4) {
        uint32_t n = GetU32(buf->data() + at);
        if (n > kMaxFrameBytes)
            return false;
        // An incomplete frame stays in buf, length included, until more bytes are appended.
        if (buf->size() - at - 4 < n)
            break;
        Value v;
        if (!Decode(buf->substr(at + 4, n), &v))
            return false;
        out->push_back(std::move(v));
        at += 4 + n;
    }
    // Erasing once after the loop avoids shifting the rest for every frame. A false return skips
    // this, leaving buf as it was while out keeps the frames decoded before the bad one.
    buf->erase(0, at);
    return true;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE that would end the
        // process by default.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The socket is non-blocking and full: wait up to a second for room, then send again.
            // The poll result is not needed, as the next send reports any error.
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
            continue;
        }
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ReadFrame(int fd, int timeoutMs, std::string* pending, Value* out) {
    using Clock = std::chrono::steady_clock;
    // A fixed deadline keeps interruptions and partial reads from extending the wait, since each
    // pass computes what is left of it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        // One frame at a time: whatever follows stays in pending for the next call.
        if (pending->size() >= 4) {
            uint32_t n = GetU32(pending->data());
            if (n > kMaxFrameBytes)
                return false;
            if (pending->size() - 4 >= n) {
                Value v;
                bool ok = Decode(pending->substr(4, n), &v);
                // The frame is removed even when it did not decode.
                pending->erase(0, 4 + n);
                if (!ok)
                    return false;
                *out = std::move(v);
                return true;
            }
        }
        int wait = -1;
        if (timeoutMs >= 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // Checked only after pending, so a frame already buffered is returned even with a
            // timeout of 0. On a time-out the partial bytes stay in pending for the next call.
            if (left <= 0)
                return false;
            wait = static_cast<int>(left);
        }
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, wait);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        char buf[65536];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        pending->append(buf, static_cast<size_t>(n));
    }
}

std::string HostOf(const std::string& url) {
    std::string lower;
    lower.reserve(url.size());
    for (char c : url)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    size_t start;
    std::string defaultPort;
    if (lower.rfind("https://", 0) == 0) {
        start = 8;
        defaultPort = "443";
    } else if (lower.rfind("http://", 0) == 0) {
        start = 7;
        defaultPort = "80";
    } else {
        return {};
    }
    size_t end = lower.find_first_of("/?#", start);
    std::string authority = lower.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // User information is no part of the host, and a page naming one is not trusted with it.
    if (authority.empty() || authority.find('@') != std::string::npos)
        return {};
    size_t colon = authority.rfind(':');
    // A bracket after the last colon means that colon belongs to an IPv6 literal: "[::1]" has no
    // port, while "[::1]:443" does.
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        std::string port = authority.substr(colon + 1);
        // An empty port counts as the default one, so "host:" and, under https, "host:443" both
        // become "host"; "host:80" under https keeps its port.
        if (port.empty() || port == defaultPort)
            authority.erase(colon);
        else if (port.find_first_not_of("0123456789") != std::string::npos)
            return {};
    }
    return authority;
}

std::string OriginOf(const std::string& url) {
    std::string host = HostOf(url);
    if (host.empty())
        return {};
    const bool secure = url.size() > 4 && (url[4] == 's' || url[4] == 'S');
    return (secure ? "https://" : "http://") + host;
}

void VouchForScriptRequest(const std::string& committedTop, const std::vector<std::string>& frameOrigins,
                           Value* request) {
    const std::string origin = OriginOf(request->Text("frame"));
    // The empty check comes first because two addresses without an origin would otherwise compare
    // equal. Entries of frameOrigins are matched exactly, so they must have the form OriginOf
    // returns.
    const bool known = !origin.empty() &&
                       (origin == OriginOf(committedTop) ||
                        std::find(frameOrigins.begin(), frameOrigins.end(), origin) != frameOrigins.end());
    request->Set("top", Value::String(committedTop));
    if (!known)
        request->Set("frame", Value::String(""));
}

bool IsServiceUrl(const std::string& url, const std::vector<std::string>& hosts) {
    // HostOf accepts plain http as well, so the scheme is tested here first, ignoring letter case.
    if (url.size() < 8 || !std::equal(url.begin(), url.begin() + 8, "https://", [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        }))
        return false;
    std::string host = HostOf(url);
    return !host.empty() && std::find(hosts.begin(), hosts.end(), host) != hosts.end();
}

}  // namespace vireola::web
