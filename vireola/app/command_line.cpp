#include "vireola/app/command_line.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "platform/base/utf.h"
#include "platform/kernel/file.h"
// After the platform headers: it defines LOCK_WRITE and friends as macros.
#include <fcntl.h>
#include <sys/stat.h>

using vireola::Utf16ToUtf8;
using vireola::Utf8ToUtf16;

namespace {

const char* const kSwitches[] = {"/uninstall", "/upgradeuninstall", "/install", "/defaultprogram"};
const char kTestPluginSwitch[] = "/testautomation=";

bool IsSwitch(const std::string& arg) {
    return std::find_if(std::begin(kSwitches), std::end(kSwitches),
                        [&](const char* s) { return arg == s; }) != std::end(kSwitches);
}

}  // namespace

CommandLine ParseArguments(const std::vector<std::string>& args, const std::string& cwd) {
    CommandLine line;
    for (const std::string& arg : args) {
        if (IsSwitch(arg)) {
            if (std::find(line.switches.begin(), line.switches.end(), arg) == line.switches.end())
                line.switches.push_back(arg);
            continue;
        }
        if (arg == "/play")
            continue;
        if (arg.rfind(kTestPluginSwitch, 0) == 0) {
            if (!line.testPlugin)
                line.testPlugin = arg.substr(sizeof kTestPluginSwitch - 1);
            continue;
        }
        std::string path = arg;
        if (!path.empty() && path[0] != '/' && !cwd.empty())
            path = cwd + (cwd.back() == '/' ? "" : "/") + path;
        // Any bytes name a file: those that are not UTF-8 travel as escapes (PathFromBytes). A NUL would
        // cut the path where the system reads it: "a.wav\0/etc/passwd" is no "a.wav".
        if (arg.empty() || arg.find('\0') != std::string::npos) {
            line.rejected.push_back(arg);
            continue;
        }
        line.playPaths.push_back(vireola::PathFromBytes(path));
    }
    return line;
}

namespace {

// White space as ECMAScript defines it (which includes the line breaks).
bool IsSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000 || c == 0xFEFF;
}

bool IsLineBreak(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

// One item at pos: white space, then a quoted path of at least one character without a line break.
bool TakeItem(std::u16string_view text, size_t& pos, std::u16string& path) {
    size_t at = pos;
    while (at < text.size() && IsSpace(text[at]))
        ++at;
    if (at == pos || at >= text.size() || text[at] != u'"')
        return false;
    const size_t close = text.find(u'"', at + 1);
    if (close == std::u16string_view::npos || close == at + 1)
        return false;
    std::u16string_view inner = text.substr(at + 1, close - at - 1);
    if (std::any_of(inner.begin(), inner.end(), IsLineBreak))
        return false;
    path.assign(inner);
    pos = close + 1;
    return true;
}

}  // namespace

std::vector<std::u16string> ParsePlayCommandLine(std::u16string_view text) {
    std::vector<std::u16string> paths;
    for (size_t at = text.find(u"/play"); at != std::u16string_view::npos; at = text.find(u"/play", at + 1)) {
        size_t pos = at + 5;
        std::u16string path;
        while (TakeItem(text, pos, path))
            paths.push_back(path);
        if (!paths.empty())
            break;
    }
    return paths;
}

std::vector<std::u16string> ReadableFiles(std::vector<std::u16string> paths, size_t* leftOut) {
    std::vector<std::u16string> files;
    *leftOut = 0;
    for (std::u16string& path : paths) {
        // Opened, not only looked at: the file must be there, a file, and readable by this user. A
        // pipe's open does not wait for a writer.
        const int fd =
            open(vireola::kernel::SystemPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        struct stat st;
        const bool readable = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (fd >= 0)
            close(fd);
        if (readable)
            files.push_back(std::move(path));
        else
            ++*leftOut;
    }
    return files;
}

std::string CurrentFolder() {
    std::string buffer(PATH_MAX, '\0');
    if (!getcwd(buffer.data(), buffer.size()))
        return std::string();
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}
