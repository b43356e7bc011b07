#include "vireola/app/command_line.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <regex>

#include "platform/base/utf.h"

namespace {

const char* const kSwitches[] = {"/uninstall", "/upgradeuninstall", "/install", "/defaultprogram"};

bool IsSwitch(const std::string& arg) {
    return std::find_if(std::begin(kSwitches), std::end(kSwitches), [&](const char* s) { return arg == s; }) !=
           std::end(kSwitches);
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
        std::string path = arg;
        if (!path.empty() && path[0] != '/' && !cwd.empty())
            path = cwd + (cwd.back() == '/' ? "" : "/") + path;
        bool invalid = false;
        std::u16string wide = Utf8ToUtf16(path, &invalid);
        if (arg.empty() || invalid) {
            line.rejected.push_back(arg);
            continue;
        }
        line.playPaths.push_back(std::move(wide));
    }
    return line;
}

std::vector<std::u16string> ParsePlayCommandLine(std::u16string_view text) {
    // std::regex has no char16_t flavour: the text goes through UTF-8, which keeps every character
    // that matters here (white space, quotes, line breaks) a single unit.
    const std::string narrow = Utf16ToUtf8(text);
    static const std::regex item(R"(^\s+"([^"\r\n]+?)")");
    std::vector<std::u16string> paths;
    for (size_t at = narrow.find("/play"); at != std::string::npos; at = narrow.find("/play", at + 1)) {
        auto begin = narrow.begin() + static_cast<std::ptrdiff_t>(at + 5);
        std::smatch m;
        while (std::regex_search(begin, narrow.end(), m, item, std::regex_constants::match_continuous)) {
            paths.push_back(Utf8ToUtf16(m[1].str()));
            begin = m[0].second;
        }
        if (!paths.empty())
            break;
    }
    return paths;
}

std::string CurrentFolder() {
    std::string buffer(PATH_MAX, '\0');
    if (!getcwd(buffer.data(), buffer.size()))
        return std::string();
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}
