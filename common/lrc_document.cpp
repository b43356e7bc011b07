#include "common/lrc_document.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/base/codepage.h"
#include "platform/base/utf.h"

namespace {

bool IsLineEnd(char16_t c) {
    return c == u'\r' || c == u'\n';
}

bool StartsWith(std::u16string_view text, size_t at, std::u16string_view prefix) {
    return text.compare(at, prefix.size(), prefix) == 0;
}

bool StartsWithNoCase(std::u16string_view text, size_t at, std::u16string_view prefix) {
    if (text.size() - at < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = text[at + i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

std::optional<LONG> Fits32(double value) {
    if (!(value >= std::numeric_limits<LONG>::min() && value <= std::numeric_limits<LONG>::max()))
        return std::nullopt;
    return static_cast<LONG>(value);
}

bool IsSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// A signed decimal after optional white space; digits up to the first other character. Nothing
// when it does not fit 32 bits; 0 without digits.
std::optional<LONG> ReadOffset(std::u16string_view value) {
    size_t i = 0;
    while (i < value.size() && IsSpace(value[i]))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == u'-' || value[i] == u'+'))
        negative = value[i++] == u'-';
    int64_t number = 0;
    for (; i < value.size() && value[i] >= u'0' && value[i] <= u'9'; ++i) {
        number = number * 10 + (value[i] - u'0');
        if (number > int64_t(1) << 32)
            return std::nullopt;
    }
    return Fits32(static_cast<double>(negative ? -number : number));
}

// A time group read as "[%d:%f]": minutes, a colon, seconds (single precision); what follows the
// seconds is ignored. Nothing when the group does not match or its time does not fit 32 bits.
std::optional<LONG> ReadTimeGroup(std::u16string_view group) {
    std::string narrow;
    for (char16_t c : group.substr(1))  // after the "["
        narrow += c < 0x80 ? static_cast<char>(c) : '\x7f';
    const char* p = narrow.c_str();
    const char* end = p + narrow.size();
    auto skipSpace = [&] {
        while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
            ++p;
    };
    auto sign = [&] {
        bool negative = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+'))
            ++p;
        return negative ? -1 : 1;
    };
    skipSpace();
    int minutesSign = sign();
    int64_t minutes = 0;
    auto [afterMinutes, minutesError] = std::from_chars(p, end, minutes);
    if (minutesError != std::errc() || afterMinutes == p || afterMinutes >= end || *afterMinutes != ':')
        return std::nullopt;
    p = afterMinutes + 1;
    skipSpace();
    int secondsSign = sign();
    float seconds = 0;
    auto [afterSeconds, secondsError] = std::from_chars(p, end, seconds);
    if (secondsError != std::errc() || afterSeconds == p)
        return std::nullopt;
    double ms = std::trunc(static_cast<double>(seconds) * secondsSign * 1000.0);
    return Fits32(static_cast<double>(minutes) * minutesSign * 60000.0 + ms);
}

struct Utf8Walk {
    int units = 0;
    size_t validBytes = 0;  // bytes of whole valid sequences
    bool invalid = false;
};

Utf8Walk WalkUtf8(const BYTE* bytes, size_t count) {
    Utf8Walk walk;
    size_t i = 0;
    while (i < count) {
        const BYTE lead = bytes[i];
        size_t length = lead < 0x80   ? 1
                        : lead < 0xC0 ? 0
                        : lead < 0xE0 ? 2
                        : lead < 0xF0 ? 3
                        : lead < 0xF8 ? 4
                                      : 0;
        if (length == 0) {
            walk.invalid = true;
            return walk;
        }
        if (count - i < length)
            return walk;  // cut short by the end
        const BYTE next = length > 1 ? bytes[i + 1] : 0;
        const bool bad = (lead == 0xC0 || lead == 0xC1) || (lead == 0xE0 && !(next & 0x20)) ||
                         (lead == 0xED && (next & 0x20)) || (lead == 0xF0 && !(next & 0x30)) ||
                         lead >= 0xF5 || (lead == 0xF4 && (next & 0x30));
        bool continuations = true;
        for (size_t k = 1; k < length; ++k)
            continuations = continuations && (bytes[i + k] & 0xC0) == 0x80;
        if (bad || !continuations) {
            walk.invalid = true;
            return walk;
        }
        walk.units += length == 4 ? 2 : 1;
        i += length;
        walk.validBytes = i;
    }
    return walk;
}

size_t BeforeZero(const BYTE* bytes, size_t length) {
    const BYTE* zero = std::find(bytes, bytes + length, BYTE(0));
    return static_cast<size_t>(zero - bytes);
}

std::u16string FromUtf8(const BYTE* bytes, size_t count) {
    return vireola::MultiByteToU16(CP_UTF8, std::string_view(reinterpret_cast<const char*>(bytes), count));
}

}  // namespace

void CLrcDocument::Clear() {
    m_title.clear();
    m_artist.clear();
    m_album.clear();
    m_editor.clear();
    m_plainText.clear();
    m_lines.clear();
}

int CLrcDocument::AddLine(const LrcLine& line) {
    auto at = std::lower_bound(m_lines.begin(), m_lines.end(), line.timeMs,
                               [](const LrcLine& l, LONG t) { return l.timeMs < t; });
    if (at != m_lines.end() && at->timeMs == line.timeMs)
        at->text = line.text;
    else
        at = m_lines.insert(at, line);
    return static_cast<int>(at - m_lines.begin());
}

int CLrcDocument::FindLineIndex(LONG timeMs) const {
    if (m_lines.empty())
        return -1;
    auto at = std::lower_bound(m_lines.begin(), m_lines.end(), timeMs,
                               [](const LrcLine& l, LONG t) { return l.timeMs < t; });
    if (at == m_lines.end())
        return static_cast<int>(m_lines.size()) - 1;
    int index = static_cast<int>(at - m_lines.begin());
    return at->timeMs == timeMs ? index : index - 1;
}

BOOL CLrcDocument::ParseLrcText(std::u16string_view text) {
    Clear();
    // Lines are gathered in file order and sorted once at the end (a stable sort keeps the later
    // of two lines with the same time last, and that one wins), so that a file of many lines out of
    // order costs n log n.
    std::vector<LrcLine> timed;
    LONG offset = 0;
    auto addTimes = [&](const std::vector<LONG>& times, std::u16string_view lineText) {
        for (LONG time : times)
            if (std::optional<LONG> at = Fits32(static_cast<double>(time) - offset))
                timed.push_back({std::u16string(lineText), *at});
    };

    char16_t buffer[kLrcLineLimit + 1];
    const char16_t* cursor = text.data();
    const char16_t* end = text.data() + text.size();
    for (int copied; (copied = ReadLrcLine(&cursor, end, buffer)) > 0;) {
        std::u16string_view line(buffer, static_cast<size_t>(copied));
        if (IsLineEnd(line.back()))
            line.remove_suffix(1);
        line = line.substr(0, line.find(u'\0'));
        size_t p = line.find(u'[');
        if (p == std::u16string_view::npos) {
            m_plainText.append(line).append(u"\r\n");
            continue;
        }
        // Tags at the start of the line.
        bool timePhase = false;
        while (p < line.size()) {
            std::u16string* tag = StartsWith(line, p, u"[ti:")   ? &m_title
                                  : StartsWith(line, p, u"[ar:") ? &m_artist
                                  : StartsWith(line, p, u"[al:") ? &m_album
                                  : StartsWith(line, p, u"[by:") ? &m_editor
                                                                 : nullptr;
            if (tag) {
                size_t close = line.find(u']', p + 1);
                if (close == std::u16string_view::npos)
                    break;
                tag->assign(line.substr(p + 4, close - p - 4));
                p = close + 1;
            } else if (StartsWithNoCase(line, p, u"[offset:")) {
                size_t close = line.rfind(u']');
                bool closed = close != std::u16string_view::npos && close >= p + 8;
                std::u16string_view value =
                    line.substr(p + 8, closed ? close - p - 8 : std::u16string_view::npos);
                if (std::optional<LONG> read = ReadOffset(value))
                    offset = *read;
                if (!closed)
                    break;
                p = close + 1;
            } else {
                timePhase = true;
                break;
            }
        }
        // Runs of time groups, each followed by its text. A "[" after the last "]" has no group.
        const size_t lastClose = line.rfind(u']');
        while (timePhase && p < line.size() && line[p] == u'[') {
            std::vector<LONG> times;
            size_t q = p;
            size_t textStart = q;
            for (;;) {
                if (q + 1 == line.size()) {
                    textStart = q;  // a "[" at the end of the line ends the run there
                    break;
                }
                if (lastClose == std::u16string_view::npos || lastClose < q) {
                    textStart = q + 1;
                    break;
                }
                const size_t close = line.find(u']', q + 1);
                if (std::optional<LONG> time = ReadTimeGroup(line.substr(q, close - q + 1)))
                    times.push_back(*time);
                q = close + 1;
                textStart = q;
                if (q >= line.size() || line[q] != u'[')
                    break;
            }
            if (textStart == p)
                break;  // a lone "[" at the end of the line
            size_t textEnd = line.find(u'[', textStart);
            if (textEnd == std::u16string_view::npos)
                textEnd = line.size();
            addTimes(times, line.substr(textStart, textEnd - textStart));
            p = textEnd;
        }
    }

    std::stable_sort(timed.begin(), timed.end(),
                     [](const LrcLine& a, const LrcLine& b) { return a.timeMs < b.timeMs; });
    for (size_t i = 0; i < timed.size(); ++i)
        if (i + 1 == timed.size() || timed[i + 1].timeMs != timed[i].timeMs)
            m_lines.push_back(std::move(timed[i]));
    if (m_lines.empty())
        return FALSE;
    m_lines.shrink_to_fit();
    return TRUE;
}

int CountUtf8Units(const BYTE* bytes, size_t count) {
    Utf8Walk walk = WalkUtf8(bytes, count);
    return walk.invalid ? -1 : walk.units;
}

bool IsUtf8Text(const BYTE* bytes, size_t length) {
    return CountUtf8Units(bytes, BeforeZero(bytes, length)) > 0;
}

std::u16string DecodeLrcBytes(const BYTE* bytes, size_t length, LrcBadUtf8 badUtf8) {
    if (length > 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        std::u16string text((length - 2) / 2, u'\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(bytes[2 + 2 * i] | bytes[3 + 2 * i] << 8);
        return text;
    }
    const UINT legacy = GetACP() == 950 ? 950 : 936;
    if (length > 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        const BYTE* body = bytes + 3;
        size_t count = BeforeZero(body, length - 3);
        if (badUtf8 == LrcBadUtf8::Stop)
            count = WalkUtf8(body, count).validBytes;
        return FromUtf8(body, count);
    }
    const size_t count = BeforeZero(bytes, length);
    if (CountUtf8Units(bytes, count) > 0)
        return FromUtf8(bytes, count);
    return vireola::MultiByteToU16(legacy, std::string_view(reinterpret_cast<const char*>(bytes), count));
}

BOOL LoadLrcFile(std::u16string& text, LPCWSTR path, LrcBadUtf8 badUtf8) {
    if (!path || !*path)
        return FALSE;
    const int fd = ::open(vireola::PathToBytes(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return FALSE;
    struct stat info;
    void* mapped = MAP_FAILED;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        mapped = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED)
        return FALSE;
    text = DecodeLrcBytes(static_cast<const BYTE*>(mapped), static_cast<size_t>(info.st_size), badUtf8);
    ::munmap(mapped, static_cast<size_t>(info.st_size));
    return TRUE;
}

int ReadLrcLine(const char16_t** cursor, const char16_t* end, char16_t (&line)[kLrcLineLimit + 1]) {
    const char16_t* p = *cursor;
    size_t copied = 0;
    while (p < end && copied < kLrcLineLimit) {
        const char16_t c = *p++;
        line[copied++] = c;
        if (IsLineEnd(c)) {
            if (p < end && IsLineEnd(*p))
                ++p;
            break;
        }
    }
    line[copied] = 0;
    *cursor = p;
    return static_cast<int>(copied);
}
