/*
 * Loads one plug-in at a time and hands it the automation manager. Bind checks the name and folder
 * before anything is loaded, then runs InitTest; m_module is set only when the plug-in asks to
 * stay. Unbind, which Bind and the destructor also call, works from that handle alone, so a
 * declined plug-in is left untouched.
 */
#include "vireola/app/test_plugin.h"

#include "interfaces/ctrl_proxy.h"
#include "platform/atl/atlbase.h"
#include "platform/base/debug_channel.h"
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "vireola/app/ctrl_proxy_manager.h"

using vireola::Utf16ToUtf8;
using vireola::Utf8ToUtf16;
using vireola::debug::Area;

namespace {

bool IsBareFileName(const std::string& name) {
    // An embedded NUL is refused because c_str() would end the path there, and the file loaded
    // would differ from the name checked.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

bool CTestPlugin::Bind(const std::string& name, const std::u16string& folder) {
    Unbind();
    if (!IsBareFileName(name)) {
        vireola::debug::Say(Area::app, "test plug-in refused: \"%s\" is no file name of the program's folder",
                            name.c_str());
        return false;
    }
    // The empty test comes first: front() and back() need at least one character.
    if (folder.empty() || folder.front() != u'/' || folder.back() != u'/') {
        vireola::debug::Say(Area::app, "test plug-in refused: the program's folder is unknown");
        return false;
    }
    bool invalid = false;
    const std::u16string path = folder + Utf8ToUtf16(name, &invalid);
    const std::string shown = Utf16ToUtf8(path);
    if (invalid) {
        vireola::debug::Say(Area::app, "test plug-in refused: its name is not UTF-8");
        return false;
    }
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module) {
        vireola::debug::Say(Area::app, "test plug-in %s cannot be loaded (error %u)", shown.c_str(),
                            static_cast<unsigned>(GetLastError()));
        return false;
    }
    auto init = reinterpret_cast<InitTestProc>(reinterpret_cast<void*>(GetProcAddress(module, "InitTest")));
    if (!init) {
        vireola::debug::Say(Area::app, "test plug-in %s has no InitTest: not used", shown.c_str());
        FreeLibrary(module);
        return false;
    }
    // From here each failure has to free the library itself, as m_module does not hold it yet.
    CComPtr<ICtrlProxyManager> manager;
    if (FAILED(CreateCtrlProxyManager(&manager))) {
        FreeLibrary(module);
        return false;
    }
    const bool keep = init(manager) != 0;
    // The program's own reference goes now; a plug-in that goes on using the manager needs one of
    // its own.
    manager.Release();
    if (!keep) {
        // Its code may still run (threads it started): it stays loaded for the rest of the process.
        vireola::debug::Trace(Area::app, "test plug-in %s declined", shown.c_str());
        return false;
    }
    vireola::debug::Trace(Area::app, "test plug-in %s bound", shown.c_str());
    m_module = module;
    return true;
}

std::u16string CTestPlugin::ProgramFolder() {
    // A path cut short would name another folder: such a path gives none.
    std::u16string path(4096, u'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A return equal to the buffer size means the path was cut, so 4095 characters is the longest
    // accepted.
    if (length == 0 || length >= path.size())
        return std::u16string();
    path.resize(length);
    // For "/opt/vireola/player" the last slash is at 12, and the first 13 characters,
    // "/opt/vireola/", are returned.
    const size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

void CTestPlugin::Unbind() {
    if (!m_module)
        return;
    auto uninit =
        reinterpret_cast<UnInitTestProc>(reinterpret_cast<void*>(GetProcAddress(m_module, "UnInitTest")));
    // UnInitTest has to run before FreeLibrary, which may unmap its code.
    if (uninit)
        uninit();
    FreeLibrary(m_module);
    m_module = nullptr;
}
