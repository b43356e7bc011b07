/*
 * Converts text between UTF-8 and UTF-16 by appending to a string, with one worker per direction.
 * AppendUtf8 and AppendUtf16 take an escapeBytes switch: the plain text functions pass false and
 * get U+FFFD for whatever is broken, while PathFromBytes and PathToBytes pass true so that
 * undecodable bytes survive as lone low surrogates. The path functions belong together: a path
 * widened by PathFromBytes and narrowed by Utf16ToUtf8 loses its escaped bytes to U+FFFD. Nothing
 * is remembered between calls, so a sequence split over two appends counts as broken in both.
 */
#include "platform/base/utf.h"

#include <algorithm>

namespace vireola {
namespace {

// A byte of a file name that is not part of valid UTF-8 travels as one lone low surrogate.
constexpr char16_t kEscapedByte = 0xDC00;

// escapeBytes: each byte of an invalid sequence becomes kEscapedByte + byte instead of the whole
// broken sequence becoming one U+FFFD.
void AppendUtf8(std::u16string& out, std::string_view s, bool* hadInvalid, bool escapeBytes) {
    // The flag is reset here, so it speaks for this call alone even when `out` already holds text
    // from earlier appends.
    if (hadInvalid)
        *hadInvalid = false;
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        // Runs of ASCII, most of any text, are widened in one step.
        size_t ascii = i;
        while (ascii < n && static_cast<unsigned char>(s[ascii]) < 0x80)
            ++ascii;
        if (ascii > i) {
            const size_t at = out.size();
            out.resize(at + (ascii - i));
            std::copy(s.begin() + i, s.begin() + ascii, out.begin() + at);
            i = ascii;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(s[i]);
        // These defaults serve bytes that cannot start a sequence (0x80..0xC1 and 0xF5..0xFF): one
        // replacement for one byte.
        char32_t cp = 0xFFFD;
        size_t len = 1;
        bool decoded = false;
        if (c < 0x80) {
            cp = c;
            decoded = true;
        } else if (c >= 0xC2 && c <= 0xF4) {
            size_t need = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            // The mask strips the length marker from the lead byte, and each continuation byte
            // then adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            char32_t v = c & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
            size_t k = 1;
            for (; k < need && i + k < n; ++k) {
                unsigned char d = static_cast<unsigned char>(s[i + k]);
                if ((d & 0xC0) != 0x80)
                    break;
                // Reject overlong and out-of-range forms at the second byte, as decoders must.
                if (k == 1 && ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) ||
                               (c == 0xF0 && d < 0x90) || (c == 0xF4 && d > 0x8F)))
                    break;
                v = (v << 6) | (d & 0x3F);
            }
            if (k == need) {
                cp = v;
                decoded = true;
                len = need;
            } else {
                // k is at least 1, so the loop moves on: E2 82 41 gives one U+FFFD for the first
                // two bytes and then 'A'.
                len = k;  // skip the valid prefix of a broken sequence as one replacement
            }
        }
        if (!decoded && hadInvalid)
            *hadInvalid = true;
        // Escaping advances by a single byte, not by len, so the rest of the broken sequence is
        // judged again and escaped in turn: a truncated E2 82 becomes U+DCE2 U+DC82.
        if (!decoded && escapeBytes) {
            out.push_back(static_cast<char16_t>(kEscapedByte + c));
            ++i;
            continue;
        }
        i += len;
        if (cp >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give D83D and
            // lower ten bits DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
}

void AppendUtf16(std::string& out, std::u16string_view s, bool* hadInvalid, bool escapeBytes) {
    if (hadInvalid)
        *hadInvalid = false;
    for (size_t i = 0; i < s.size(); ++i) {
        size_t ascii = i;
        while (ascii < s.size() && s[ascii] < 0x80)
            ++ascii;
        if (ascii > i) {
            const size_t at = out.size();
            out.resize(at + (ascii - i));
            std::transform(s.begin() + i, s.begin() + ascii, out.begin() + at,
                           [](char16_t c) { return static_cast<char>(c); });
            // One less than the end of the run, because the loop's own ++i still follows.
            i = ascii - 1;
            continue;
        }
        char32_t cp = s[i];
        // A pair consumes its low half here, so a low half in DC80..DCFF is not mistaken for an
        // escaped byte: D83D DC80 is U+1F480.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (escapeBytes && cp >= kEscapedByte + 0x80 && cp <= kEscapedByte + 0xFF) {
            // An unpaired DC80..DCFF gives back its original byte and does not count as invalid.
            // DC00..DC7F is left to the branch below, as ASCII bytes are not escaped.
            out.push_back(static_cast<char>(cp - kEscapedByte));
            continue;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;  // lone surrogate
            if (hadInvalid)
                *hadInvalid = true;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
}

}  // namespace

void AppendUtf8AsUtf16(std::u16string& out, std::string_view s, bool* hadInvalid) {
    AppendUtf8(out, s, hadInvalid, false);
}

void AppendUtf16AsUtf8(std::string& out, std::u16string_view s, bool* hadInvalid) {
    AppendUtf16(out, s, hadInvalid, false);
}

std::u16string PathFromBytes(std::string_view bytes) {
    std::u16string out;
    // Each input byte yields at most one UTF-16 unit, so this reservation is enough for the whole
    // result.
    out.reserve(bytes.size());
    AppendUtf8(out, bytes, nullptr, true);
    return out;
}

std::string PathToBytes(std::u16string_view path) {
    std::string out;
    // Just a lower bound: a unit outside ASCII can take up to three bytes, and the string then
    // grows.
    out.reserve(path.size());
    AppendUtf16(out, path, nullptr, true);
    return out;
}

std::u16string Utf8ToUtf16(std::string_view s, bool* hadInvalid) {
    std::u16string out;
    out.reserve(s.size());
    AppendUtf8AsUtf16(out, s, hadInvalid);
    return out;
}

std::string Utf16ToUtf8(std::u16string_view s, bool* hadInvalid) {
    std::string out;
    out.reserve(s.size());
    AppendUtf16AsUtf8(out, s, hadInvalid);
    return out;
}

}  // namespace vireola
