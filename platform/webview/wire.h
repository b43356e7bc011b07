// The value tree and the frames the web helper, its web-process extension and the player exchange.
//
// A Value is a copy of what page script handed over (or of an answer going back): no object crosses
// a process by reference, so nothing can call back into a page while a call is served. Decoding
// checks every length against the bytes present and caps depth and node count; a frame that breaks a
// rule is refused as a whole.
//
// Plain C++ with no platform dependency: the helper and the extension link it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vireola::web {

struct Value {
    enum class Type : uint8_t { Undefined = 0, Null, Boolean, Number, String, Array, Object };
    Type type = Type::Undefined;
    bool boolean = false;
    double number = 0;
    std::string text;  // UTF-8
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;

    static Value Null() { return Of(Type::Null); }
    static Value Boolean(bool b) {
        Value v = Of(Type::Boolean);
        v.boolean = b;
        return v;
    }
    static Value Number(double n) {
        Value v = Of(Type::Number);
        v.number = n;
        return v;
    }
    static Value String(std::string s) {
        Value v = Of(Type::String);
        v.text = std::move(s);
        return v;
    }
    static Value Array() { return Of(Type::Array); }
    static Value Object() { return Of(Type::Object); }

    bool Is(Type t) const { return type == t; }
    // The member's value, or null when there is none (or this is no object).
    const Value* Find(const std::string& name) const;
    // Conveniences for reading frames: the default when the member is missing or of another type.
    std::string Text(const std::string& name, const std::string& fallback = {}) const;
    double Num(const std::string& name, double fallback = 0) const;
    bool Flag(const std::string& name, bool fallback = false) const;
    // Adds (or replaces) a member; returns *this for chaining.
    Value& Set(const std::string& name, Value v);

private:
    static Value Of(Type t) {
        Value v;
        v.type = t;
        return v;
    }
};

// Limits of what crosses: items of one array copied from a page, nodes and text bytes of one frame,
// nesting depth. A frame holds 10,000 songs of a page with every field of theirs.
constexpr size_t kMaxArrayItems = 10000;
constexpr size_t kMaxNodes = 400000;
constexpr size_t kMaxFrameBytes = 16u << 20;
constexpr int kMaxDepth = 16;

std::string Encode(const Value& v);
// False for bytes that are no whole, valid tree within the limits.
bool Decode(const std::string& bytes, Value* out);

// Frames on a stream socket: a 32-bit little-endian length, then the encoded value.
std::string Frame(const Value& v);
// Takes whole frames off the front of buf; false when a frame is malformed or too large (the
// stream is then unusable).
bool TakeFrames(std::string* buf, std::vector<Value>* out);

// Blocking helpers for sockets (EINTR retried). WriteAll: false on any failure. ReadFrame waits at
// most timeoutMs for a whole frame (-1: no limit); false on time-out, end of stream or a bad frame.
bool WriteAll(int fd, const std::string& bytes);
bool ReadFrame(int fd, int timeoutMs, std::string* pending, Value* out);

// Whether a page may use the script object: its address is https and its "host" or "host:port"
// (lower case, port only when not 443) is one of hosts.
bool IsServiceUrl(const std::string& url, const std::vector<std::string>& hosts);
// "host" or "host:port" of an http or https URL (lower case; the default port left out); empty
// for anything else, and for an address with user information.
std::string HostOf(const std::string& url);
// "http://host[:port]" or "https://host[:port]" of an http or https URL (as HostOf); empty else.
std::string OriginOf(const std::string& url);
// What the helper hands on of a page script's request, which the web process (sandboxed, so not
// trusted with it) reports: the top-level document becomes the one the helper itself committed
// (loaded, after redirects), and the calling frame's address is kept only when its origin is that
// document's or one the helper let into the page's frames (else it is emptied, which no allow-list
// takes).
void VouchForScriptRequest(const std::string& committedTop, const std::vector<std::string>& frameOrigins,
                           Value* request);

}  // namespace vireola::web
