#include "common/file_names.h"

#include <string_view>

const char16_t kUnnamedFile[] = u"未命名";

namespace {

bool IsDeviceName(std::u16string stem) {
    for (char16_t& c : stem)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    static const char16_t* const kDevices[] = {u"aux", u"con", u"nul", u"prn", u"clock$"};
    for (const char16_t* device : kDevices)
        if (stem == device)
            return true;
    return stem.size() == 4 && (stem.starts_with(u"com") || stem.starts_with(u"lpt")) && stem[3] >= u'1' &&
           stem[3] <= u'9';
}

}  // namespace

bool IsValidFileName(const std::u16string& name) {
    if (name.empty() || name.size() >= 256)
        return false;
    for (char16_t c : name)
        if (c < 32 || std::u16string_view(u"\"*/:<>?\\|").find(c) != std::u16string_view::npos)
            return false;
    if (name.find_first_not_of(u'.') == std::u16string::npos)
        return false;
    return name[0] == u'.' || !IsDeviceName(name.substr(0, name.find(u'.')));
}

std::u16string CleanFileName(const std::u16string& name) {
    if (IsValidFileName(name))
        return name;
    if (name.empty())
        return kUnnamedFile;
    std::u16string cleaned = name;
    for (char16_t& c : cleaned)
        if (std::u16string_view(u"\"*/:<>?").find(c) != std::u16string_view::npos)
            c = u'_';
    return IsValidFileName(cleaned) ? cleaned : kUnnamedFile;
}

bool IsPlainAbsolutePath(const std::u16string& path) {
    if (path.empty() || path[0] != u'/')
        return false;
    for (size_t at = 1; at <= path.size();) {
        size_t end = path.find(u'/', at);
        if (end == std::u16string::npos)
            end = path.size();
        const std::u16string_view part(path.data() + at, end - at);
        if (part == u"." || part == u"..")
            return false;
        at = end + 1;
    }
    return true;
}

bool IsPlainExtension(const std::u16string& format) {
    if (format.empty() || format.size() > 8)
        return false;
    for (char16_t c : format)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    return true;
}
