// Builds ASF files for tests: header objects, fixed-size data packets of payloads, a simple index.
// Every object is written as the format lays it out, so a test changes only the field it is about.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/mmreg.h"

namespace asftest {

using Bytes = std::vector<BYTE>;

inline void Put(Bytes& b, ULONGLONG v, int n) {
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in the file's byte order.
inline void PutGuid(Bytes& b, const char* text) {
    BYTE raw[16];
    int n = 0;
    for (const char* p = text; *p && n < 32; ++p) {
        if (*p == '-')
            continue;
        const int v = *p <= '9' ? *p - '0' : (*p | 0x20) - 'a' + 10;
        raw[n / 2] = static_cast<BYTE>(n % 2 ? raw[n / 2] << 4 | v : v);
        ++n;
    }
    const BYTE order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (BYTE i : order)
        b.push_back(raw[i]);
}

inline void Append(Bytes& b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}

// UTF-16 with its zero character.
inline Bytes Text(const std::u16string& text) {
    Bytes b;
    for (char16_t c : text)
        Put(b, c, 2);
    Put(b, 0, 2);
    return b;
}

constexpr const char* kHeader = "75b22630-668e-11cf-a6d9-00aa0062ce6c";
constexpr const char* kFileProperties = "8cabdca1-a947-11cf-8ee4-00c00c205365";
constexpr const char* kStreamProperties = "b7dc0791-a9b7-11cf-8ee6-00c00c205365";
constexpr const char* kHeaderExtension = "5fbf03b5-a92e-11cf-8ee3-00c00c205365";
constexpr const char* kExtendedStreamProperties = "14e6a5cb-c672-4332-8399-a96952065b5a";
constexpr const char* kCodecList = "86d15240-311d-11d0-a3a4-00a0c90348f6";
constexpr const char* kContentDescription = "75b22633-668e-11cf-a6d9-00aa0062ce6c";
constexpr const char* kExtendedContent = "d2d0a440-e307-11d2-97f0-00a0c95ea850";
constexpr const char* kContentEncryption = "2211b3fb-bd23-11d2-b4b7-00a0c955fc6e";
constexpr const char* kData = "75b22636-668e-11cf-a6d9-00aa0062ce6c";
constexpr const char* kSimpleIndex = "33000890-e5b1-11cf-89f4-00a0c90349cb";
constexpr const char* kAudioMedia = "f8699e40-5b4d-11cf-a8fd-00805f5c442b";
constexpr const char* kVideoMedia = "bc19efc0-5b4d-11cf-a8fd-00805f5c442b";

// An object with its 24-byte head; `size` overrides the size field when not 0.
inline Bytes Object(const char* id, const Bytes& body, ULONGLONG size = 0) {
    Bytes b;
    PutGuid(b, id);
    Put(b, size ? size : 24 + body.size(), 8);
    Append(b, body);
    return b;
}

struct FileProps {
    ULONGLONG playDuration = 10000000;  // 100-ns units
    ULONGLONG preroll = 0;              // ms
    DWORD flags = 2;
    DWORD minPacket = 256;
    DWORD maxPacket = 256;
    ULONGLONG packets = 0;
};

inline Bytes FileProperties(const FileProps& p) {
    Bytes b(16, 0);  // file id
    Put(b, 0, 8);    // file size
    Put(b, 0, 8);    // creation date
    Put(b, p.packets, 8);
    Put(b, p.playDuration, 8);
    Put(b, p.playDuration, 8);  // send duration
    Put(b, p.preroll, 8);
    Put(b, p.flags, 4);
    Put(b, p.minPacket, 4);
    Put(b, p.maxPacket, 4);
    Put(b, 128000, 4);
    return Object(kFileProperties, b);
}

// A wmav2-like stereo format unless told otherwise.
inline Bytes WaveFormat(WORD tag = 0x161, WORD channels = 2, DWORD rate = 44100, WORD blockAlign = 743,
                        Bytes extra = Bytes(10, 0)) {
    Bytes b;
    Put(b, tag, 2);
    Put(b, channels, 2);
    Put(b, rate, 4);
    Put(b, 16000, 4);
    Put(b, blockAlign, 2);
    Put(b, 16, 2);
    Put(b, extra.size(), 2);
    Append(b, extra);
    return b;
}

inline Bytes StreamProperties(BYTE number, const Bytes& typeData, const char* type = kAudioMedia,
                              WORD moreFlags = 0) {
    Bytes b;
    PutGuid(b, type);
    b.insert(b.end(), 16, 0);  // error correction type
    Put(b, 0, 8);              // time offset
    Put(b, typeData.size(), 4);
    Put(b, 0, 4);  // error correction data
    Put(b, number | moreFlags, 2);
    Put(b, 0, 4);
    Append(b, typeData);
    return Object(kStreamProperties, b);
}

// The Header Object around the given objects.
inline Bytes Header(const std::vector<Bytes>& objects, BYTE reserved2 = 2) {
    Bytes body;
    Put(body, objects.size(), 4);
    body.push_back(1);
    body.push_back(reserved2);
    for (const Bytes& o : objects)
        Append(body, o);
    return Object(kHeader, body);
}

inline Bytes HeaderExtension(const std::vector<Bytes>& objects) {
    Bytes inner;
    for (const Bytes& o : objects)
        Append(inner, o);
    Bytes b(16, 0);
    Put(b, 6, 2);
    Put(b, inner.size(), 4);
    Append(b, inner);
    return Object(kHeaderExtension, b);
}

inline Bytes ExtendedStreamProperties(WORD number, DWORD maxObjectSize) {
    Bytes b(64, 0);
    std::memcpy(&b[40], &maxObjectSize, 4);
    std::memcpy(&b[48], &number, 2);
    return Object(kExtendedStreamProperties, b);
}

struct Descriptor {
    std::u16string name;
    WORD type;
    Bytes value;
};

inline Bytes ExtendedContent(const std::vector<Descriptor>& descriptors) {
    Bytes b;
    Put(b, descriptors.size(), 2);
    for (const Descriptor& d : descriptors) {
        const Bytes name = Text(d.name);
        Put(b, name.size(), 2);
        Append(b, name);
        Put(b, d.type, 2);
        Put(b, d.value.size(), 2);
        Append(b, d.value);
    }
    return Object(kExtendedContent, b);
}

inline Bytes ContentDescription(const std::vector<std::u16string>& five) {
    Bytes lengths, texts;
    for (const std::u16string& t : five) {
        const Bytes text = t.empty() ? Bytes() : Text(t);
        Put(lengths, text.size(), 2);
        Append(texts, text);
    }
    Append(lengths, texts);
    return Object(kContentDescription, lengths);
}

inline Bytes CodecList(const std::u16string& audioName) {
    Bytes b(16, 0);
    Put(b, 1, 4);
    Put(b, 2, 2);  // audio
    Put(b, audioName.size() + 1, 2);
    Append(b, Text(audioName));
    Put(b, 1, 2);
    Append(b, Text(u""));
    Put(b, 2, 2);
    Put(b, 0x161, 2);
    return Object(kCodecList, b);
}

struct Payload {
    BYTE stream = 1;
    DWORD offset = 0;  // into the media object, or the presentation time of a compressed payload
    DWORD objectSize = 0;
    DWORD time = 0;  // presentation time, ms
    Bytes data;
    bool compressed = false;  // data holds sub-payloads (length byte, bytes)
};

// One packet of `size` bytes holding the payloads (multiple-payload layout), padded with zeros.
inline Bytes Packet(DWORD size, const std::vector<Payload>& payloads, DWORD sendTime = 0) {
    Bytes b;
    b.push_back(0x01 | (2 << 3));  // several payloads, padding length as a word
    b.push_back(0x5D);             // replicated length byte, offset dword, object number byte, stream byte
    Put(b, 0, 2);                  // padding, set below
    Put(b, sendTime, 4);
    Put(b, 0, 2);
    b.push_back(static_cast<BYTE>(payloads.size() | 0x80));  // payload lengths as words
    BYTE number = 0;
    for (const Payload& p : payloads) {
        b.push_back(p.stream);
        b.push_back(number++);
        Put(b, p.offset, 4);
        if (p.compressed) {
            b.push_back(1);
            b.push_back(0);
        } else {
            b.push_back(8);
            Put(b, p.objectSize ? p.objectSize : p.data.size(), 4);
            Put(b, p.time, 4);
        }
        Put(b, p.data.size(), 2);
        Append(b, p.data);
    }
    if (b.size() <= size) {
        const size_t padding = size - b.size();
        b[2] = static_cast<BYTE>(padding);
        b[3] = static_cast<BYTE>(padding >> 8);
        b.resize(size, 0);
    }
    return b;
}

inline Bytes DataObject(const std::vector<Bytes>& packets, ULONGLONG sizeOverride = 0) {
    Bytes b(16, 0);
    Put(b, packets.size(), 8);
    Put(b, 0x0101, 2);
    for (const Bytes& p : packets)
        Append(b, p);
    return Object(kData, b, sizeOverride);
}

inline Bytes SimpleIndex(ULONGLONG interval, const std::vector<DWORD>& packets, DWORD claimedCount = 0) {
    Bytes b(16, 0);
    Put(b, interval, 8);
    Put(b, 1, 4);
    Put(b, claimedCount ? claimedCount : packets.size(), 4);
    for (DWORD p : packets) {
        Put(b, p, 4);
        Put(b, 1, 2);
    }
    return Object(kSimpleIndex, b);
}

// Bytes of `n` with a recognisable pattern.
inline Bytes Pattern(size_t n, BYTE seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<BYTE>(seed + i * 7);
    return b;
}

// A file of the given header objects and one packet of 256 bytes holding a small object of stream
// `stream` at `time` ms.
inline Bytes OnePacketFile(const std::vector<Bytes>& objects, BYTE stream = 1, DWORD time = 0) {
    Bytes file = Header(objects);
    Append(file, DataObject({Packet(256, {Payload{stream, 0, 0, time, Pattern(20, 1)}})}));
    return file;
}

// A file of `count` packets of `packetSize`, packet i holding one whole object of 20 bytes at time
// i * step ms, with an audio stream 1 and the given play duration.
inline Bytes SimpleFile(DWORD count, DWORD packetSize = 256, DWORD step = 100,
                        std::vector<Bytes> extraHeader = {}, Bytes trailer = {}) {
    FileProps props;
    props.packets = count;
    props.minPacket = props.maxPacket = packetSize;
    props.playDuration = ULONGLONG(count) * step * 10000;
    std::vector<Bytes> objects{FileProperties(props), StreamProperties(1, WaveFormat())};
    for (Bytes& o : extraHeader)
        objects.push_back(std::move(o));
    std::vector<Bytes> packets;
    for (DWORD i = 0; i < count; ++i) {
        Payload p;
        p.time = i * step;
        p.data = Pattern(20, static_cast<BYTE>(i));
        packets.push_back(Packet(packetSize, {p}, i * step));
    }
    Bytes file = Header(objects);
    Append(file, DataObject(packets));
    Append(file, trailer);
    return file;
}

}  // namespace asftest
