/*
 * Finds the user's data and music folders from the XDG variables, user-dirs.dirs and the home
 * folder, and creates folder chains on request. Lookups work on byte paths and use an empty string
 * for "not found"; SHGetFolderPathW turns the result into UTF-16 and an HRESULT. Both public
 * functions strip trailing slashes and share MakeFolders, whose results are Win32 error codes.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/base/utf.h"
#include "platform/shell/shlobj.h"

namespace {

// A relative value counts as unset, so callers go on to their fallback.
std::string AbsoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

std::string HomeFolder() {
    std::string home = AbsoluteEnv("HOME");
    if (!home.empty())
        return home;
    struct passwd pw;
    struct passwd* found = nullptr;
    char buffer[4096];
    // getpwuid_r also returns 0 when the user has no entry, and then only the null found tells.
    // The result is copied into a string before the buffer goes out of scope.
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// Reads XDG_MUSIC_DIR="$HOME/Music" from user-dirs.dirs; only "$HOME/..." and absolute values count,
// as xdg-user-dirs documents.
std::string MusicFolderFromUserDirs(const std::string& home) {
    std::string config = AbsoluteEnv("XDG_CONFIG_HOME");
    if (config.empty()) {
        if (home.empty())
            return {};
        config = home + "/.config";
    }
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_MUSIC_DIR=\"";
    while (std::getline(in, line)) {
        // The key must start the line, so a line beginning with '#' is passed over. The first
        // match decides, even if its value turns out unusable.
        if (line.compare(0, key.size(), key) != 0)
            continue;
        size_t end = line.find('"', key.size());
        if (end == std::string::npos)
            return {};
        std::string value = line.substr(key.size(), end - key.size());
        // With home "/home/me", "$HOME/Music" becomes "/home/me/Music".
        if (value.compare(0, 5, "$HOME") == 0 && !home.empty())
            return home + value.substr(5);
        return value.size() > 1 && value[0] == '/' ? value : std::string();
    }
    return {};
}

std::string KnownFolder(int csidl) {
    if (csidl == CSIDL_APPDATA) {
        std::string data = AbsoluteEnv("XDG_DATA_HOME");
        if (!data.empty())
            return data;
        std::string home = HomeFolder();
        return home.empty() ? std::string() : home + "/.local/share";
    }
    std::string home = HomeFolder();
    std::string music = MusicFolderFromUserDirs(home);
    if (!music.empty())
        return music;
    return home.empty() ? std::string() : home + "/Music";
}

DWORD ErrorOfErrno(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        case ENOTDIR:
        case ENOENT:
            return ERROR_PATH_NOT_FOUND;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOSPC:
            return ERROR_DISK_FULL;
        default:
            return ERROR_GEN_FAILURE;
    }
}

// Returns ERROR_ALREADY_EXISTS for a folder that was there before, so that a caller can tell it
// from one made now.
int MakeFolders(const std::string& path) {
    if (path.empty() || path[0] != '/')
        return ERROR_BAD_PATHNAME;
    struct stat info;
    if (::stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
    // For "/a/b" this calls mkdir on "/a" at pos 2 and on "/a/b" at pos 4. EEXIST is passed over,
    // since parents usually exist and another process may make one meanwhile.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return static_cast<int>(ErrorOfErrno(errno));
    }
    // EEXIST may also have meant a plain file, so the end result is checked once more.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
}

}  // namespace

HRESULT WINAPI SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR pszPath) {
    const int folder = csidl & ~CSIDL_FLAG_MASK;
    if (!pszPath || (folder != CSIDL_APPDATA && folder != CSIDL_MYMUSIC))
        return E_INVALIDARG;
    pszPath[0] = 0;
    std::string path = KnownFolder(folder);
    // "/home/me/" becomes "/home/me", while a lone "/" is kept.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty())
        return E_FAIL;
    std::u16string wide = vireola::PathFromBytes(path);
    if (wide.size() >= MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    // Without CSIDL_FLAG_CREATE a missing folder is no error: the path is still written and
    // S_FALSE reports its absence.
    HRESULT result = S_OK;
    if (csidl & CSIDL_FLAG_CREATE) {
        int made = MakeFolders(path);
        if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS)
            return HRESULT_FROM_WIN32(made);
    } else {
        struct stat info;
        if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            result = S_FALSE;
    }
    wide.copy(pszPath, wide.size());
    pszPath[wide.size()] = 0;
    return result;
}

int WINAPI SHCreateDirectoryExW(HWND, LPCWSTR pszPath, const SECURITY_ATTRIBUTES*) {
    if (!pszPath)
        return ERROR_BAD_PATHNAME;
    std::string path = vireola::PathToBytes(pszPath);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return MakeFolders(path);
}
