#include "settings/user_folders.h"

#include <limits.h>
#include <unistd.h>

#include "platform/base/utf.h"
#include "platform/shell/shlobj.h"

namespace vireola::settings {
namespace {

std::string KnownFolder(int csidl) {
    WCHAR path[MAX_PATH];
    return SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) ? Utf16ToUtf8(path)
                                                                                          : std::string();
}

}  // namespace

std::string DefaultDataFolder() {
    std::string data = KnownFolder(CSIDL_APPDATA);
    return data.empty() ? std::string() : data + "/Vireola";
}

std::string MusicFolder() {
    return KnownFolder(CSIDL_MYMUSIC);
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
    int made = SHCreateDirectoryExW(nullptr, Utf8ToUtf16(path).c_str(), nullptr);
    return made == ERROR_SUCCESS || made == ERROR_ALREADY_EXISTS;
}

}  // namespace vireola::settings
