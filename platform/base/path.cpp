#include "platform/base/path.h"

#include <string>
#include <vector>

#include "platform/base/wide_string.h"

namespace {

constexpr char16_t kSep = u'/';

// "." and ".." resolved; ".." never climbs above the root of an absolute path.
std::u16string Canonical(std::u16string_view path) {
    const bool absolute = !path.empty() && path[0] == kSep;
    const bool trailing = path.size() > 1 && path.back() == kSep;
    std::vector<std::u16string_view> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find(kSep, i);
        if (j == std::u16string_view::npos)
            j = path.size();
        const std::u16string_view part = path.substr(i, j - i);
        if (part.empty() || part == u".") {
        } else if (part == u"..") {
            if (!parts.empty() && parts.back() != u"..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::u16string out = absolute ? u"/" : u"";
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k)
            out += kSep;
        out += parts[k];
    }
    if (trailing && !parts.empty())
        out += kSep;
    return out;
}

}  // namespace

int PathGetDriveNumberW(LPCWSTR path) {
    if (!path)
        return -1;
    const char16_t c = path[0] | 0x20;
    return (c >= u'a' && c <= u'z' && path[1] == u':') ? c - u'a' : -1;
}

LPWSTR PathFindFileNameW(LPCWSTR path) {
    if (!path)
        return nullptr;
    LPCWSTR name = path;
    for (LPCWSTR p = path; *p; ++p)
        if (*p == kSep && p[1] && p[1] != kSep)
            name = p + 1;
    return const_cast<LPWSTR>(name);
}

LPWSTR PathFindExtensionW(LPCWSTR path) {
    if (!path)
        return nullptr;
    LPCWSTR dot = nullptr;
    LPCWSTR p = path;
    for (; *p; ++p) {
        if (*p == kSep || *p == u' ')
            dot = nullptr;
        else if (*p == u'.')
            dot = p;
    }
    return const_cast<LPWSTR>(dot ? dot : p);
}

BOOL PathRemoveFileSpecW(LPWSTR path) {
    if (!path || !*path)
        return FALSE;
    LPWSTR sep = StrRChrW(path, nullptr, kSep);
    if (!sep) {
        path[0] = 0;
        return TRUE;
    }
    if (sep == path) {
        if (!path[1])
            return FALSE;
        path[1] = 0;
        return TRUE;
    }
    *sep = 0;
    return TRUE;
}

LPWSTR PathCombineW(LPWSTR dest, LPCWSTR dir, LPCWSTR file) {
    if (!dest)
        return nullptr;
    if (!dir && !file) {
        dest[0] = 0;
        return nullptr;
    }
    std::u16string joined;
    if (file && file[0] == kSep) {
        joined = file;
    } else {
        joined = dir ? dir : u"";
        if (file && *file) {
            if (!joined.empty() && joined.back() != kSep)
                joined += kSep;
            joined += file;
        }
    }
    const std::u16string result = Canonical(joined);
    if (result.size() >= MAX_PATH) {
        dest[0] = 0;
        return nullptr;
    }
    wcscpy(dest, result.c_str());
    return dest;
}

BOOL PathAppendW(LPWSTR path, LPCWSTR more) {
    if (!path || !more)
        return FALSE;
    while (*more == kSep)
        ++more;
    WCHAR buf[MAX_PATH];
    if (!PathCombineW(buf, path, more))
        return FALSE;
    wcscpy(path, buf);
    return TRUE;
}

LPWSTR PathAddBackslashW(LPWSTR path) {
    if (!path)
        return nullptr;
    size_t n = wcslen(path);
    if (n && path[n - 1] != kSep) {
        if (n + 1 >= MAX_PATH)
            return nullptr;
        path[n++] = kSep;
        path[n] = 0;
    }
    return path + n;
}

LPWSTR PathRemoveBackslashW(LPWSTR path) {
    if (!path)
        return nullptr;
    const size_t n = wcslen(path);
    if (n == 0)
        return path;
    if (n > 1 && path[n - 1] == kSep) {
        path[n - 1] = 0;
        return path + n - 1;
    }
    return path + n - 1;
}

void PathRemoveExtensionW(LPWSTR path) {
    if (path)
        *PathFindExtensionW(path) = 0;
}

BOOL PathRenameExtensionW(LPWSTR path, LPCWSTR ext) {
    if (!path || !ext)
        return FALSE;
    LPWSTR dot = PathFindExtensionW(path);
    if (static_cast<size_t>(dot - path) + wcslen(ext) >= MAX_PATH)
        return FALSE;
    wcscpy(dot, ext);
    return TRUE;
}

void PathStripPathW(LPWSTR path) {
    if (!path)
        return;
    LPWSTR name = PathFindFileNameW(path);
    if (name != path) {
        const size_t n = wcslen(name);
        for (size_t i = 0; i <= n; ++i)
            path[i] = name[i];
    }
}

BOOL PathIsRelativeW(LPCWSTR path) {
    return !path || path[0] != kSep ? TRUE : FALSE;
}
