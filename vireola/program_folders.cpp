/*
 * Turns the platform's shell, module and version calls into folder texts and yes/no answers, and
 * makes Settings objects through COM. The user folders come from KnownFolder, whose empty text on
 * failure is passed on, so that no path is built on a missing base. The two Query functions make a
 * Settings object for one call and hand out the part asked for. Nothing is cached: each call asks
 * the system again.
 */
#include "vireola/program_folders.h"

#include "platform/atl/atlbase.h"
#include "platform/base/path.h"
#include "platform/com/objbase.h"
#include "platform/kernel/module.h"
#include "platform/kernel/sysinfo.h"
#include "platform/shell/shlobj.h"

namespace {

constexpr char16_t kProductFolder[] = u"Vireola";

std::u16string KnownFolder(int csidl) {
    // One place more than MAX_PATH, which leaves room for the separator added below.
    WCHAR path[MAX_PATH + 1] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};
    PathAddBackslashW(path);
    return path;
}

bool Version(OSVERSIONINFOW* info) {
    *info = {};
    // The system call needs the structure's size filled in beforehand.
    info->dwOSVersionInfoSize = sizeof *info;
    return GetVersionExW(info) != FALSE;
}

}  // namespace

std::u16string GetAppDataPath() {
    return KnownFolder(CSIDL_APPDATA);
}

std::u16string GetDataFolder() {
    std::u16string base = GetAppDataPath();
    if (base.empty())
        return {};
    std::u16string folder = base + kProductFolder + u"/";
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    return folder;
}

std::u16string GetMyMusicPath() {
    return KnownFolder(CSIDL_MYMUSIC);
}

std::u16string GetDefaultDownloadFolder() {
    std::u16string music = GetMyMusicPath();
    return music.empty() ? std::u16string() : music + kProductFolder + u"Download/";
}

std::u16string GetModuleFolder() {
    WCHAR path[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    PathRemoveFileSpecW(path);
    PathAddBackslashW(path);
    return path;
}

bool IsVistaOrLater() {
    OSVERSIONINFOW info;
    return Version(&info) && info.dwMajorVersion >= 6;
}

bool IsWindows8OrLater() {
    OSVERSIONINFOW info;
    // Windows 8 is version 6.2: 6.1 gives false, 6.2 gives true, and 10.0 passes on its major
    // number alone.
    return Version(&info) &&
           (info.dwMajorVersion > 6 || (info.dwMajorVersion == 6 && info.dwMinorVersion >= 2));
}

void CreateAppSettings(IAppSettings** settings) {
    *settings = nullptr;
    if (FAILED(CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER, IID_IAppSettings,
                                reinterpret_cast<void**>(settings))))
        *settings = nullptr;
}

void QueryOptionSettings(IOptionSettings** settings) {
    *settings = nullptr;
    // Released on return; the caller keeps only the reference put in *settings.
    CComPtr<IAppSettings> app;
    CreateAppSettings(&app);
    if (app && FAILED(app->GetOptionSettings(settings)))
        *settings = nullptr;
}

void QueryResourceSettings(IResourceSettings** settings) {
    *settings = nullptr;
    CComPtr<IAppSettings> app;
    CreateAppSettings(&app);
    if (app && FAILED(app->GetResourceSettings(settings)))
        *settings = nullptr;
}
