// Opening URLs and folders with the desktop's opener, known folders by XDG, file icons from the icon
// theme.
#include <gio/gio.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/kernel/child_reaper.h"
#include "platform/shell/shell_internal.h"
#include "platform/shell/shellapi.h"
#include "platform/shell/shlobj.h"
#include "platform/ui/icon_pixels.h"
#include "platform/ui/winuser.h"

extern char** environ;

#ifndef ERROR_NO_ASSOCIATION
#define ERROR_NO_ASSOCIATION 1155L
#endif

namespace {

using vireola::Utf16ToUtf8;
using vireola::Utf8ToUtf16;

std::atomic<bool (*)(const char* const*)> g_launcher{nullptr};

// Starts the opener without waiting for it; the layer's reaper reaps it.
bool Spawn(const char* const* argv) {
    if (auto hook = g_launcher.load())
        return hook(argv);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return false;
    vireola::kernel::ReapWhenEnded(pid);
    return true;
}

std::u16string Lower(std::u16string s) {
    for (auto& c : s) {
        if (c >= u'A' && c <= u'Z')
            c = c - u'A' + u'a';
    }
    return s;
}

bool HasControlOrBlank(const std::u16string& s) {
    for (char16_t c : s) {
        if (c <= 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F))
            return true;
    }
    return false;
}

// An absolute http or https URL with a host and no blanks or control characters.
bool IsWebUrl(const std::u16string& url) {
    std::u16string lower = Lower(url);
    size_t rest = lower.rfind(u"http://", 0) == 0 ? 7 : lower.rfind(u"https://", 0) == 0 ? 8 : 0;
    if (!rest || HasControlOrBlank(url))
        return false;
    size_t hostEnd = url.find_first_of(u"/?#", rest);
    return (hostEnd == std::u16string::npos ? url.size() : hostEnd) > rest;
}

INT_PTR OpenWith(const std::string& target) {
    const char* argv[] = {"xdg-open", target.c_str(), nullptr};
    return Spawn(argv) ? 33 : SE_ERR_NOASSOC;
}

INT_PTR Execute(LPCWSTR verbText, LPCWSTR fileText, LPCWSTR paramsText) {
    std::u16string verb = Lower(verbText ? verbText : u"");
    std::u16string file = fileText ? fileText : u"";
    std::u16string params = paramsText ? paramsText : u"";
    if (!verb.empty() && verb != u"open" && verb != u"explore")
        return SE_ERR_ACCESSDENIED;
    if (verb != u"explore" && IsWebUrl(file))
        return OpenWith(Utf16ToUtf8(file));
    // The file manager by its Windows name, with the folder as its parameters.
    std::u16string name = Lower(file);
    if (name == u"explorer" || name == u"explorer.exe") {
        file = params;
        if (file.size() >= 2 && file.front() == u'"' && file.back() == u'"')
            file = file.substr(1, file.size() - 2);
    }
    if (file.empty() || file[0] != u'/' ||
        std::any_of(file.begin(), file.end(), [](char16_t c) { return c < 0x20 || c == 0x7F; }))
        return SE_ERR_ACCESSDENIED;  // programs, documents, other schemes, relative and network paths
    std::string folder = vireola::PathToBytes(file);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0)
        return SE_ERR_PNF;
    if (!S_ISDIR(st.st_mode))
        return SE_ERR_ACCESSDENIED;
    return OpenWith(folder);
}

// ---- Known folders ----

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] == '/' ? std::string(v) : std::string();
}

std::string Home() {
    std::string home = Env("HOME");
    if (!home.empty())
        return home;
    struct passwd pw;
    struct passwd* found = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

// ---- File icons ----

bool IsNetworkOrUrl(const std::u16string& p) {
    if (p.rfind(u"\\\\", 0) == 0 || p.rfind(u"//", 0) == 0)
        return true;
    size_t colon = p.find(u':');
    return colon != std::u16string::npos && colon > 1;  // "scheme:..." (a one-letter drive is no scheme)
}

std::vector<std::string> IconNames(const std::string& path, bool folder) {
    std::vector<std::string> names;
    if (folder) {
        names = {"folder"};
    } else {
        std::string base = path.substr(path.rfind('/') + 1);
        gchar* type = g_content_type_guess(base.c_str(), nullptr, 0, nullptr);
        if (type) {
            if (GIcon* icon = g_content_type_get_icon(type)) {
                if (G_IS_THEMED_ICON(icon)) {
                    for (const gchar* const* n = g_themed_icon_get_names(G_THEMED_ICON(icon)); n && *n; ++n)
                        names.push_back(*n);
                }
                g_object_unref(icon);
            }
            if (gchar* generic = g_content_type_get_generic_icon_name(type)) {
                names.push_back(generic);
                g_free(generic);
            }
            g_free(type);
        }
        names.push_back("text-x-generic");
    }
    return names;
}

// The icon theme the desktop's settings name (GNOME and its relatives), when their schema is installed.
std::string DesktopIconTheme() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    std::string theme;
    if (schema && g_settings_schema_has_key(schema, "icon-theme")) {
        GSettings* settings = g_settings_new("org.gnome.desktop.interface");
        gchar* name = g_settings_get_string(settings, "icon-theme");
        if (name && !std::strchr(name, '/'))
            theme = name;
        g_free(name);
        g_object_unref(settings);
    }
    if (schema)
        g_settings_schema_unref(schema);
    return theme;
}

std::string FindThemeIcon(const std::vector<std::string>& names, int size) {
    std::vector<std::string> bases;
    std::string dataHome = Env("XDG_DATA_HOME");
    if (dataHome.empty() && !Home().empty())
        dataHome = Home() + "/.local/share";
    if (!dataHome.empty())
        bases.push_back(dataHome + "/icons");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(':', start);
        std::string dir = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && dir[0] == '/')
            bases.push_back(dir + "/icons");
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    std::vector<std::string> themes;
    if (const char* t = std::getenv("VIREOLA_ICON_THEME"); t && *t && !std::strchr(t, '/'))
        themes.push_back(t);
    themes.push_back(DesktopIconTheme());
    themes.push_back("Adwaita");
    themes.push_back("hicolor");
    std::string wanted = std::to_string(size) + "x" + std::to_string(size);
    const std::vector<std::string> sizes = {wanted,  "32x32", "48x48", "64x64",
                                            "24x24", "22x22", "16x16", "256x256"};
    // A theme's fallback names come before the next theme, as icon themes look icons up.
    for (const std::string& theme : themes) {
        for (const std::string& name : names) {
            for (const std::string& base : bases) {
                for (const std::string& s : sizes) {
                    for (const char* context : {"mimetypes", "places", "devices", "apps"}) {
                        std::string candidate =
                            base + "/" + theme + "/" + s + "/" + context + "/" + name + ".png";
                        if (access(candidate.c_str(), R_OK) == 0)
                            return candidate;
                    }
                }
                for (const char* context : {"mimetypes", "places", "devices", "apps"}) {
                    std::string candidate = base + "/" + theme + "/scalable/" + context + "/" + name + ".svg";
                    if (access(candidate.c_str(), R_OK) == 0)
                        return candidate;
                }
            }
        }
    }
    return {};
}

void CopyTo(const std::u16string& s, WCHAR* out, size_t room) {
    size_t n = std::min(s.size(), room - 1);
    std::copy_n(s.data(), n, out);
    out[n] = 0;
}

}  // namespace

bool vireola::shell::Launch(const char* const* argv) {
    return Spawn(argv);
}

void vireola::shell::test::SetLauncher(bool (*launch)(const char* const* argv)) {
    g_launcher = launch;
}

HINSTANCE ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR, INT) {
    INT_PTR r = Execute(operation, file, parameters);
    if (r <= 32)
        SetLastError(r == SE_ERR_PNF       ? ERROR_PATH_NOT_FOUND
                     : r == SE_ERR_NOASSOC ? ERROR_NO_ASSOCIATION
                                           : ERROR_ACCESS_DENIED);
    return reinterpret_cast<HINSTANCE>(r);
}

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
    if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->hProcess = nullptr;
    info->hInstApp = ShellExecuteW(info->hwnd, info->lpVerb, info->lpFile, info->lpParameters,
                                   info->lpDirectory, info->nShow);
    return reinterpret_cast<INT_PTR>(info->hInstApp) > 32;
}

DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD, SHFILEINFOW* info, UINT infoSize, UINT flags) {
    if (!path || !*path || IsNetworkOrUrl(path) || (info && infoSize < sizeof(SHFILEINFOW)))
        return 0;
    std::string p = vireola::PathToBytes(path);
    struct stat st;
    bool exists = stat(p.c_str(), &st) == 0;
    if (!exists && !(flags & SHGFI_USEFILEATTRIBUTES))
        return 0;
    if (!info)
        return 1;
    *info = SHFILEINFOW{};
    bool folder = exists && S_ISDIR(st.st_mode);
    if (flags & SHGFI_DISPLAYNAME) {
        std::string base = p.size() > 1 && p.back() == '/' ? p.substr(0, p.size() - 1) : p;
        CopyTo(vireola::PathFromBytes(base.substr(base.rfind('/') + 1)), info->szDisplayName, MAX_PATH);
    }
    if (flags & SHGFI_TYPENAME) {
        gchar* type =
            folder ? g_strdup("inode/directory") : g_content_type_guess(p.c_str(), nullptr, 0, nullptr);
        gchar* description = type ? g_content_type_get_description(type) : nullptr;
        CopyTo(Utf8ToUtf16(description ? description : ""), info->szTypeName, 80);
        g_free(description);
        g_free(type);
    }
    if (flags & SHGFI_ICON) {
        int size = (flags & SHGFI_SMALLICON) ? 16 : 32;
        std::string file = FindThemeIcon(IconNames(p, folder), size);
        int w = 0, h = 0;
        std::vector<uint32_t> px;
        if (file.empty() || !vireola::ui::ReadImageFile(file, size, size, &w, &h, &px))
            return 0;
        info->hIcon = vireola::ui::CreateIconFromPixels(w, h, px.data());
        if (!info->hIcon)
            return 0;
    }
    return 1;
}
