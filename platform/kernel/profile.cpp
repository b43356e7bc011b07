/*
 * Answers the Windows profile queries from INI text and prints debug strings. A query that needs
 * the file reads and parses it afresh, so nothing is cached and an edit shows in the next call.
 * Parse builds sections in file order, FindSection and FindKey pick the first match, and CopyOne
 * or CopyList hands the result to the caller as one string or a terminated list.
 */
#include "platform/kernel/profile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/debug_channel.h"
#include "platform/base/utf.h"

namespace {

struct Entry {
    std::u16string raw;  // the line as written, trimmed
    std::u16string key;  // empty for a bare word
    std::u16string value;
    // Tells "=x", which has an empty key, from the bare word "x", which has none.
    bool hasKey = false;
};

struct Section {
    std::u16string name;
    std::vector<Entry> entries;
};

// '\r' counts as blank so that files with CRLF line ends leave nothing behind after the split at
// '\n'.
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r';
}

std::u16string Trim(std::u16string s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Folds ASCII letters only; other letters must match exactly in section and key names.
char16_t Fold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

bool SameName(const std::u16string& a, LPCWSTR b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != 0; ++i)
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    // Both must end together: "Font" against "Fonts" stops at index 4 with 's' left over and
    // fails.
    return i == a.size() && b[i] == 0;
}

std::u16string ReadText(LPCWSTR fileName) {
    std::ifstream in(vireola::Utf16ToUtf8(fileName), std::ios::binary);
    // A file that cannot be opened reads as empty text, so queries fall back to their defaults.
    if (!in)
        return {};
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        // After the two mark bytes the rest is taken as little-endian UTF-16 in the host's own
        // byte order. The division drops an odd last byte: 5 bytes give 2 characters.
        std::u16string text((bytes.size() - 2) / 2, u'\0');
        std::memcpy(text.data(), bytes.data() + 2, text.size() * 2);
        return text;
    }
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    return vireola::Utf8ToUtf16(bytes);
}

std::vector<Section> Parse(LPCWSTR fileName) {
    std::vector<Section> sections;
    if (fileName == nullptr)
        return sections;
    const std::u16string text = ReadText(fileName);
    size_t pos = 0;
    // pos may equal the size after a final newline; that pass sees an empty line and moves pos
    // past the end.
    while (pos <= text.size()) {
        size_t end = text.find(u'\n', pos);
        if (end == std::u16string::npos)
            end = text.size();
        const std::u16string line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        // A ';' starts a comment only at the beginning of a line; later in the line it belongs to
        // the value.
        if (line.empty() || line[0] == u';')
            continue;
        if (line[0] == u'[') {
            const size_t close = line.find(u']');
            // Without a closing bracket the rest of the line is the name, so "[Main" and "[Main]"
            // both give "Main".
            sections.push_back(
                {Trim(line.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1)), {}});
            continue;
        }
        // Entries before the first section header have no owner and are dropped.
        if (sections.empty())
            continue;
        Entry e;
        e.raw = line;
        // Splits at the first '=': "a=b=c" has key "a" and value "b=c".
        const size_t eq = line.find(u'=');
        if (eq != std::u16string::npos) {
            e.hasKey = true;
            e.key = Trim(line.substr(0, eq));
            e.value = Trim(line.substr(eq + 1));
            // The size test keeps a lone quote from matching itself. One pair is removed after
            // trimming, so blanks inside the quotes survive; `raw` still has the quotes.
            if (e.value.size() >= 2 && (e.value.front() == u'"' || e.value.front() == u'\'') &&
                e.value.back() == e.value.front())
                e.value = e.value.substr(1, e.value.size() - 2);
        }
        sections.back().entries.push_back(std::move(e));
    }
    return sections;
}

// The result points into `sections` and is valid only while that vector lives unchanged. When a
// name repeats, entries under the later header are not found.
const Section* FindSection(const std::vector<Section>& sections, LPCWSTR name) {
    for (const Section& s : sections)
        if (SameName(s.name, name))
            return &s;
    return nullptr;
}

const Entry* FindKey(const Section& s, LPCWSTR key) {
    for (const Entry& e : s.entries)
        if (e.hasKey && SameName(e.key, key))
            return &e;
    return nullptr;
}

DWORD CopyOne(const std::u16string& value, LPWSTR out, DWORD size) {
    if (out == nullptr || size == 0)
        return 0;
    // Leaves room for the terminator: "hello" with size 4 stores "hel" and returns 3.
    const DWORD n = static_cast<DWORD>(std::min<size_t>(value.size(), size - 1));
    std::copy(value.begin(), value.begin() + n, out);
    out[n] = 0;
    return n;
}

// A list of terminated strings ending with an extra terminator.
DWORD CopyList(const std::vector<std::u16string>& items, LPWSTR out, DWORD size) {
    if (out == nullptr || size == 0)
        return 0;
    // One character cannot hold both terminators, so the result is just an empty string.
    if (size < 2) {
        out[0] = 0;
        return 0;
    }
    DWORD at = 0;
    for (const std::u16string& item : items) {
        if (at + item.size() + 2 > size) {
            // Cut: keep what fits, end with two terminators.
            const DWORD room = size - 2 - at;
            std::copy(item.begin(), item.begin() + room, out + at);
            out[size - 2] = 0;
            out[size - 1] = 0;
            return size - 2;
        }
        std::copy(item.begin(), item.end(), out + at);
        at += static_cast<DWORD>(item.size());
        out[at++] = 0;
    }
    // This last terminator is not counted: "ab" and "cde" in a large enough buffer return 7. An
    // empty list returns 0.
    out[at] = 0;
    return at;
}

}  // namespace

UINT GetPrivateProfileIntW(LPCWSTR app, LPCWSTR key, INT def, LPCWSTR file) {
    if (app == nullptr || key == nullptr)
        return static_cast<UINT>(def);
    const std::vector<Section> sections = Parse(file);
    const Section* s = FindSection(sections, app);
    const Entry* e = s ? FindKey(*s, key) : nullptr;
    if (e == nullptr)
        return static_cast<UINT>(def);
    const std::string v = vireola::Utf16ToUtf8(e->value);
    // The default covers a missing key, not bad text: "abc" gives 0 and "12px" gives 12. "-1"
    // wraps to the largest UINT.
    return static_cast<UINT>(std::strtol(v.c_str(), nullptr, 10));
}

DWORD GetPrivateProfileStringW(LPCWSTR app, LPCWSTR key, LPCWSTR def, LPWSTR out, DWORD size, LPCWSTR file) {
    const std::vector<Section> sections = Parse(file);
    // A null section name asks for the list of sections, and a null key below for the keys of one
    // section; repeated names are listed each time.
    if (app == nullptr) {
        std::vector<std::u16string> names;
        for (const Section& s : sections)
            names.push_back(s.name);
        return CopyList(names, out, size);
    }
    const Section* s = FindSection(sections, app);
    if (s != nullptr && key == nullptr) {
        std::vector<std::u16string> keys;
        for (const Entry& e : s->entries)
            if (e.hasKey)
                keys.push_back(e.key);
        return CopyList(keys, out, size);
    }
    // A null key with an unknown section also ends here as null and takes the default.
    const Entry* e = s && key ? FindKey(*s, key) : nullptr;
    if (e != nullptr)
        return CopyOne(e->value, out, size);
    std::u16string fallback = def ? std::u16string(def) : std::u16string();
    // Strips trailing spaces from the default only; tabs stay.
    while (!fallback.empty() && fallback.back() == u' ')
        fallback.pop_back();
    return CopyOne(fallback, out, size);
}

DWORD GetPrivateProfileSectionW(LPCWSTR app, LPWSTR out, DWORD size, LPCWSTR file) {
    const std::vector<Section> sections = Parse(file);
    const Section* s = app ? FindSection(sections, app) : nullptr;
    std::vector<std::u16string> entries;
    if (s != nullptr)
        for (const Entry& e : s->entries)
            entries.push_back(e.raw);
    // Uses the raw lines, so bare words and quotes are kept. A null or unknown section gives an
    // empty list.
    return CopyList(entries, out, size);
}

void OutputDebugStringW(LPCWSTR text) {
    if (text == nullptr || !vireola::debug::On(vireola::debug::Area::output))
        return;
    // Written as given, with no newline added.
    std::fputs(vireola::Utf16ToUtf8(text).c_str(), stderr);
}
