/*
 * Decides which update answers are acceptable, whether one is newer than the caller, and what text
 * its signature covers. ParseUpdateInfo turns the XML answer into a CRemoteVersionInfo, handing it
 * over only when its address, file name, version and setup command pass the checks here.
 * IsNewerFor then compares that result with a caller's version, and UpdateRecord builds the signed
 * text from the same fields plus the package digest. The functions share no state and return their
 * results through return values and out parameters.
 */
#include "updater/update_info.h"

#include <algorithm>
#include <climits>

#include <pugixml.hpp>

#include "platform/base/utf.h"
#include "platform/winhttp/url_head.h"
#include "platform/winhttp/urlmon.h"

namespace {

// Changes A to Z only and leaves other characters alone, so the result does not depend on the
// locale.
std::u16string Lower(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return out;
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Four groups of ASCII digits separated by dots, nothing else.
bool IsFourPartVersion(std::u16string_view v) {
    int groups = 0;
    size_t i = 0;
    while (true) {
        size_t start = i;
        while (i < v.size() && IsDigit(v[i]))
            ++i;
        if (i == start)
            return false;
        ++groups;
        if (i == v.size())
            return groups == 4;
        // A dot after the fourth group fails here, so "1.2.3.4." and "1.2.3.4.5" are refused;
        // "1.2.3." fails above, because its last group is empty.
        if (v[i] != u'.' || groups == 4)
            return false;
        ++i;
    }
}

// localhost, [::1] or 127.x.x.x (four decimal numbers, none above 255).
bool IsLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "[::1]")
        return true;
    int parts = 0;
    size_t i = 0;
    while (i < host.size()) {
        size_t start = i;
        int value = 0;
        // At most three digits are read per group, so value cannot overflow; a fourth digit is
        // then met where a dot must stand and fails.
        while (i < host.size() && host[i] >= '0' && host[i] <= '9' && i - start < 3)
            value = value * 10 + (host[i++] - '0');
        if (i == start || value > 255 || (parts == 0 && value != 127))
            return false;
        ++parts;
        // Steps over the dot and refuses one that ends the text, as in "127.0.0.1.".
        if (i < host.size() && (host[i++] != '.' || i == host.size()))
            return false;
    }
    return parts == 4;
}

// A missing or empty child gives an empty string.
std::u16string ChildText(const pugi::xml_node& node, const char* name) {
    return vireola::Utf8ToUtf16(node.child(name).text().as_string());
}

}  // namespace

bool IsUpdateUrlAllowed(std::u16string_view url, bool loopbackHttp) {
    std::u16string text(url);
    if (IsValidURL(nullptr, text.c_str(), 0) != S_OK)
        return false;
    // Lowered so that scheme and host compare without regard to case; the caller's text keeps its
    // spelling.
    const std::string address = vireola::Utf16ToUtf8(Lower(text));
    vireola::winhttp::UrlHead head;
    if (!vireola::winhttp::ParseUrlHead(address, &head))
        return false;
    const size_t authority = address.find("://") + 3;
    // Looks for '@' only up to the first '/', '?' or '#', so one in the path or query is still
    // accepted.
    if (address.substr(authority, address.find_first_of("/?#", authority) - authority).find('@') !=
        std::string::npos)
        return false;
    if (head.scheme == "https")
        return true;
    return loopbackHttp && head.scheme == "http" && IsLoopbackHost(head.host);
}

// Returns an empty string when the setup command is refused, so callers must test for that before
// using the record.
std::string UpdateRecord(const CRemoteVersionInfo& info, const std::array<uint8_t, 32>& sha256) {
    std::vector<std::string> parameters;
    if (!ParseSetupCommand(info.setup_cmd, &parameters))
        return {};
    std::string digest;
    static const char kHex[] = "0123456789abcdef";
    for (uint8_t b : sha256) {
        digest += kHex[b >> 4];
        digest += kHex[b & 15];
    }
    // Uses the normalized parameters, not the raw command: "/s /UPGRADE" gives "setup=/S
    // /upgrade", and no parameters give an empty value.
    std::string setup;
    for (const std::string& p : parameters)
        setup += (setup.empty() ? "" : " ") + p;
    return "vireola-update\nversion=" + vireola::Utf16ToUtf8(info.version) +
           "\nlang=" + vireola::Utf16ToUtf8(Lower(info.lang)) + "\nsha256=" + digest + "\nsetup=" + setup +
           "\n";
}

// Refusing a leading dot also rules out "." and "..". The limit of 255 counts UTF-16 units.
bool IsPlainFileName(std::u16string_view name) {
    if (name.empty() || name[0] == u'.' || name.size() > 255)
        return false;
    return std::none_of(name.begin(), name.end(),
                        [](char16_t c) { return c == u'/' || c == u'\\' || c == u':' || c < 0x20; });
}

bool ParseSetupCommand(std::u16string_view command, std::vector<std::string>* parameters) {
    std::vector<std::u16string> words;
    size_t i = 0;
    // Only spaces separate words; a tab stays inside its word, which then matches nothing below.
    while (i < command.size()) {
        while (i < command.size() && command[i] == u' ')
            ++i;
        size_t start = i;
        while (i < command.size() && command[i] != u' ')
            ++i;
        if (i > start)
            words.emplace_back(command.substr(start, i - start));
    }
    if (words.empty() || (words[0] != u"%(setup_pack)" && words[0] != u"\"%(setup_pack)\""))
        return false;
    // From here on a refusal can leave the parameters accepted so far in the vector, so its
    // content counts only when the result is true.
    parameters->clear();
    for (size_t w = 1; w < words.size(); ++w) {
        std::u16string lower = Lower(words[w]);
        // Each parameter gets one fixed spelling, "/S" in upper case and the others in lower,
        // whatever case the answer used.
        if (lower == u"/s")
            parameters->push_back("/S");
        else if (lower == u"/silent" || lower == u"/upgrade")
            parameters->push_back(vireola::Utf16ToUtf8(lower));
        else
            return false;
    }
    return true;
}

bool ParseUpdateInfo(std::u16string_view text, bool loopbackHttp, CRemoteVersionInfo* info) {
    std::string utf8 = vireola::Utf16ToUtf8(text);
    // The limit applies to the UTF-8 size, not to the number of UTF-16 units.
    if (utf8.size() > kMaxUpdateInfoBytes)
        return false;
    pugi::xml_document doc;
    if (!doc.load_buffer(utf8.data(), utf8.size()))
        return false;
    pugi::xml_node root = doc.child("update_info");
    // In pugixml, asking a null node for a child gives another null node, so one test after these
    // lookups is enough.
    pugi::xml_node pack = root.child("setup_pack");
    pugi::xml_node cmd = root.child("setup_cmd");
    if (!root || !pack || !cmd || !pack.child("url") || !pack.child("md5") || !pack.child("name") ||
        !pack.child("signature"))
        return false;
    CRemoteVersionInfo read;
    read.lang = vireola::Utf8ToUtf16(pack.attribute("lang").as_string());
    read.version = vireola::Utf8ToUtf16(pack.attribute("version").as_string());
    read.url = ChildText(pack, "url");
    read.md5 = ChildText(pack, "md5");
    read.name = ChildText(pack, "name");
    read.signature = ChildText(pack, "signature");
    read.setup_cmd = vireola::Utf8ToUtf16(cmd.text().as_string());
    // Needed only for the call; the parsed list is dropped and UpdateRecord parses the command
    // again.
    std::vector<std::string> parameters;
    if (read.lang.empty() || !IsFourPartVersion(read.version) ||
        !IsUpdateUrlAllowed(read.url, loopbackHttp) || read.md5.empty() || !IsPlainFileName(read.name) ||
        read.signature.empty() || !ParseSetupCommand(read.setup_cmd, &parameters))
        return false;
    *info = std::move(read);
    return true;
}

// Empty groups are skipped and a sign is accepted: "1..-2x" gives {1, -2}, and an empty text gives
// an empty list.
std::vector<long long> ReadVersionNumbers(std::u16string_view version) {
    std::vector<long long> numbers;
    size_t i = 0;
    auto blank = [&](size_t at) {
        return at < version.size() && (version[at] == u' ' || version[at] == u'.' || version[at] == u'\t');
    };
    while (numbers.size() < 4) {
        while (blank(i))
            ++i;
        bool negative = false;
        if (i < version.size() && (version[i] == u'-' || version[i] == u'+'))
            negative = version[i++] == u'-';
        if (i >= version.size() || !IsDigit(version[i]))
            break;
        long long n = 0;
        while (i < version.size() && IsDigit(version[i])) {
            // Clamping after each digit keeps the product within range, so "99999999999" becomes
            // 2147483647; larger groups all compare equal.
            n = std::min<long long>(n * 10 + (version[i] - u'0'), INT_MAX);
            ++i;
        }
        numbers.push_back(negative ? -n : n);
    }
    return numbers;
}

// Changes both arguments, whose language and version stay normalized after the call; a language
// mismatch returns before the versions are trimmed.
bool IsNewerFor(CCurVersionInfo& caller, CRemoteVersionInfo& info, bool loopbackHttp) {
    caller.lang = Lower(caller.lang);
    info.lang = Lower(info.lang);
    if (caller.lang != info.lang)
        return false;
    auto trim = [](std::u16string& s) {
        size_t first = s.find_first_not_of(u' ');
        size_t last = s.find_last_not_of(u' ');
        // A text of spaces only becomes empty.
        s = first == std::u16string::npos ? std::u16string() : s.substr(first, last - first + 1);
    };
    trim(caller.version);
    trim(info.version);
    std::vector<long long> mine = ReadVersionNumbers(caller.version);
    std::vector<long long> theirs = ReadVersionNumbers(info.version);
    return std::lexicographical_compare(mine.begin(), mine.end(), theirs.begin(), theirs.end()) &&
           IsUpdateUrlAllowed(info.url, loopbackHttp);
}
