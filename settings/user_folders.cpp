#include "settings/user_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>

#include "platform/base/utf.h"

namespace vireola::settings {
namespace {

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
        if (line.compare(0, key.size(), key) != 0)
            continue;
        size_t end = line.find('"', key.size());
        if (end == std::string::npos)
            return {};
        std::string value = line.substr(key.size(), end - key.size());
        if (value.compare(0, 5, "$HOME") == 0 && !home.empty())
            return home + value.substr(5);
        return value.size() > 1 && value[0] == '/' ? value : std::string();
    }
    return {};
}

}  // namespace

std::string DefaultDataFolder() {
    std::string data = AbsoluteEnv("XDG_DATA_HOME");
    if (!data.empty())
        return data + "/Vireola";
    std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.local/share/Vireola";
}

std::string MusicFolder() {
    std::string home = HomeFolder();
    std::string music = MusicFolderFromUserDirs(home);
    if (!music.empty())
        return music;
    return home.empty() ? std::string() : home + "/Music";
}

std::u16string DefaultDownloadFolder() {
    std::string music = MusicFolder();
    if (music.empty())
        return {};
    while (music.size() > 1 && music.back() == '/')
        music.pop_back();
    return Utf8ToUtf16(music + "/VireolaDownload/");
}

std::string ProgramFolder() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    std::string exe(path, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

bool MakeFolders(const std::string& path) {
    if (path.empty())
        return false;
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace vireola::settings
