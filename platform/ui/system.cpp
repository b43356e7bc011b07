// Registered window messages, thread input attachment and the "no theme" answers.
#include <map>
#include <mutex>
#include <string>

#include "platform/base/last_error.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/uxtheme.h"

namespace {

struct Registered {
    std::mutex mutex;
    std::map<std::u16string, UINT> numbers;
    UINT next = 0xC000;
};

Registered& Messages() {
    static auto* r = new Registered;
    return *r;
}

}  // namespace

UINT RegisterWindowMessageW(LPCWSTR name) {
    if (!name || !*name)
        return 0;
    std::u16string key(name);
    for (auto& c : key) {
        if (c >= u'A' && c <= u'Z')
            c = c - u'A' + u'a';
    }
    Registered& r = Messages();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.numbers.find(key);
    if (it != r.numbers.end())
        return it->second;
    if (r.next > 0xFFFF)
        return 0;
    return r.numbers[key] = r.next++;
}

BOOL AttachThreadInput(DWORD idAttach, DWORD idAttachTo, BOOL) {
    using namespace vireola::ui;
    Guard g(Mutex());
    return idAttach != idAttachTo && QueueForThreadLocked(static_cast<pid_t>(idAttach)) &&
           QueueForThreadLocked(static_cast<pid_t>(idAttachTo));
}

// ---- No visual styles ----

BOOL IsThemeActive() {
    return FALSE;
}
BOOL IsAppThemed() {
    return FALSE;
}
HTHEME OpenThemeData(HWND, LPCWSTR) {
    return nullptr;
}
HRESULT CloseThemeData(HTHEME) {
    return E_HANDLE;
}
HRESULT DrawThemeBackground(HTHEME, HDC, int, int, const RECT*, const RECT*) {
    return E_HANDLE;
}
HRESULT SetWindowTheme(HWND, LPCWSTR, LPCWSTR) {
    return S_OK;
}
