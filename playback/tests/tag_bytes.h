// Builders of tag bytes for tests: ID3v2 frames and tags, ID3v1 blocks, APEv2 tags, Lyrics3 blocks,
// and a few MPEG frame headers standing in for audio.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace tagbytes {

// Gives the low n bytes of v, most significant first, and drops higher bits. Be(0x1234, 3) is 00
// 12 34. n must stay within 1 to 4, since a shift by 32 or more is undefined.
inline std::string Be(uint32_t v, int n) {
    std::string s;
    for (int i = n - 1; i >= 0; --i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

// Four bytes, least significant first, the order APEv2 uses for its numbers: Le(2000) is D0 07 00
// 00.
inline std::string Le(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

// Spreads the low 28 bits over four bytes of seven bits, so no size byte has its top bit set. 200
// becomes 00 00 01 48, as 1 * 128 + 72.
inline std::string Synchsafe(uint32_t v) {
    std::string s;
    for (int shift = 21; shift >= 0; shift -= 7)
        s.push_back(static_cast<char>((v >> shift) & 0x7F));
    return s;
}

// ID3v2.2 has a three-byte size and no flags; id should have three characters, which is not
// checked.
inline std::string Frame22(const std::string& id, const std::string& body) {
    return id + Be(body.size(), 3) + body;
}

// The size counts the body alone, without the ten header bytes, as a plain big-endian number.
inline std::string Frame23(const std::string& id, const std::string& body, uint16_t flags = 0) {
    return id + Be(body.size(), 4) + Be(flags, 2) + body;
}

// Differs from Frame23 only in its synchsafe size, which shows from 128 body bytes on: 00 00 01 00
// here, 00 00 00 80 there.
inline std::string Frame24(const std::string& id, const std::string& body, uint16_t flags = 0) {
    return id + Synchsafe(body.size()) + Be(flags, 2) + body;
}

// A text frame body: encoding byte and text.
inline std::string Text(const std::string& text, char encoding = 0) {
    return std::string(1, encoding) + text;
}

// The size covers frames and padding but not the ten-byte header.
inline std::string Tag(int major, const std::string& frames, uint8_t flags = 0, size_t padding = 0) {
    std::string body = frames + std::string(padding, '\0');
    return std::string("ID3") + static_cast<char>(major) + '\0' + static_cast<char>(flags) +
           Synchsafe(body.size()) + body;
}

// Always n bytes: longer text is cut and shorter text zero-filled, so a full field has no
// terminator.
inline std::string Field(const std::string& s, size_t n) {
    std::string f = s.substr(0, n);
    f.resize(n, '\0');
    return f;
}

// Both layouts come to 128 bytes. A track of 0 or more takes the last two comment bytes for a zero
// and the number; -1 leaves the comment all 30.
inline std::string Id3v1(const std::string& title, const std::string& artist = "", int track = -1,
                         uint8_t genre = 255, const std::string& comment = "") {
    std::string b = "TAG" + Field(title, 30) + Field(artist, 30) + Field("", 30) + Field("", 4);
    if (track >= 0)
        b += Field(comment, 28) + '\0' + static_cast<char>(track);
    else
        b += Field(comment, 30);
    return b + static_cast<char>(genre);
}

inline std::string ApeItem(const std::string& key, const std::string& value, uint32_t flags = 0) {
    return Le(value.size()) + Le(flags) + key + '\0' + value;
}

// The size in both records counts items and footer but not the header, hence body plus 32. The
// flags mark a tag with a header (bit 31) and the header record itself (bit 29).
inline std::string Ape(const std::vector<std::pair<std::string, std::string>>& items, uint32_t version = 2000,
                       bool header = true) {
    std::string body;
    for (const auto& [k, v] : items)
        body += ApeItem(k, v);
    auto record = [&](uint32_t flags) {
        return "APETAGEX" + Le(version) + Le(body.size() + 32) + Le(items.size()) + Le(flags) +
               std::string(8, '\0');
    };
    return (header ? record(0xA0000000u) : std::string()) + body + record(header ? 0x80000000u : 0);
}

inline std::string Lyrics3(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string block = "LYRICSBEGIN";
    char len[16];
    for (const auto& [id, content] : fields) {
        std::snprintf(len, sizeof len, "%05zu", content.size());
        block += id + len + content;
    }
    // The size is taken before the digits and end mark are added: one LYR field of "words" gives
    // 11 + 8 + 5 = 24.
    std::snprintf(len, sizeof len, "%06zu", block.size());
    return block + len + "LYRICS200";
}

// Frames of MPEG-1 layer III, 128 kbit/s, 44.1 kHz, with zero payload: enough to stand for audio.
inline std::string MpegAudio(int frames) {
    // The explicit length keeps the header's zero byte, and 144 * 128000 / 44100 rounds down to a
    // frame of 417 bytes.
    std::string frame = std::string("\xFF\xFB\x90\x00", 4) + std::string(417 - 4, '\0');
    std::string audio;
    for (int i = 0; i < frames; ++i)
        audio += frame;
    return audio;
}

}  // namespace tagbytes
