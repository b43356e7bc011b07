// The process's clipboard: formats and memory handles kept in process; text is mirrored to the
// desktop's clipboard by the display backend.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/com/streams.h"
#include "platform/ui/backend.h"
#include "platform/ui/controls_internal.h"
#include "platform/ui/ui_internal.h"

namespace vireola::ui {
namespace {

struct Clipboard {
    std::mutex mutex;
    pid_t openedBy = 0;
    HWND openWindow = nullptr;
    HWND owner = nullptr;
    bool changed = false;
    std::map<UINT, HANDLE> data;
};

Clipboard& Clip() {
    static auto* c = new Clipboard;
    return *c;
}

std::u16string TextOf(HANDLE h) {
    std::u16string text;
    auto* p = static_cast<const char16_t*>(GlobalLock(h));
    if (!p)
        return text;
    size_t units = GlobalSize(h) / sizeof(char16_t);
    text.assign(p, std::find(p, p + units, u'\0'));
    GlobalUnlock(h);
    return text;
}

HANDLE HandleOf(const std::u16string& text) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
    if (!h)
        return nullptr;
    auto* p = static_cast<char16_t*>(GlobalLock(h));
    std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    GlobalUnlock(h);
    return h;
}

void ReplaceLocked(Clipboard& c, UINT format, HANDLE h) {
    auto it = c.data.find(format);
    if (it != c.data.end() && it->second != h)
        GlobalFree(it->second);
    if (h)
        c.data[format] = h;
    else if (it != c.data.end())
        c.data.erase(it);
}

// Text of another program replaces the process's own when the system has some.
void RefreshFromSystem() {
    std::u16string text;
    if (!CurrentBackend().FetchClipboardText(text))
        return;
    HANDLE h = HandleOf(text);
    Clipboard& c = Clip();
    std::lock_guard<std::mutex> lock(c.mutex);
    for (auto& [format, data] : c.data)
        GlobalFree(data);
    c.data.clear();
    if (h)
        c.data[CF_UNICODETEXT] = h;
    c.owner = nullptr;
}

}  // namespace

bool PutClipboardText(HWND owner, const std::u16string& text) {
    if (!OpenClipboard(owner))
        return false;
    EmptyClipboard();
    bool ok = SetClipboardData(CF_UNICODETEXT, HandleOf(text)) != nullptr;
    CloseClipboard();
    return ok;
}

bool TakeClipboardText(HWND owner, std::u16string* text) {
    if (!OpenClipboard(owner))
        return false;
    HANDLE h = GetClipboardData(CF_UNICODETEXT);
    if (h)
        *text = TextOf(h);
    CloseClipboard();
    return h != nullptr;
}

}  // namespace vireola::ui

using namespace vireola::ui;

BOOL OpenClipboard(HWND owner) {
    Clipboard& c = Clip();
    std::lock_guard<std::mutex> lock(c.mutex);
    pid_t me = CurrentTid();
    if (c.openedBy && c.openedBy != me)
        return FALSE;
    c.openedBy = me;
    c.openWindow = owner;
    c.changed = false;
    return TRUE;
}

BOOL CloseClipboard() {
    Clipboard& c = Clip();
    std::u16string text;
    bool publish = false;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.openedBy != CurrentTid())
            return FALSE;
        c.openedBy = 0;
        c.openWindow = nullptr;
        auto it = c.data.find(CF_UNICODETEXT);
        publish = c.changed && it != c.data.end();
        if (publish)
            text = TextOf(it->second);
        c.changed = false;
    }
    if (publish)
        CurrentBackend().PublishClipboardText(text);
    return TRUE;
}

BOOL EmptyClipboard() {
    Clipboard& c = Clip();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.openedBy != CurrentTid())
        return FALSE;
    for (auto& [format, data] : c.data)
        GlobalFree(data);
    c.data.clear();
    c.owner = c.openWindow;
    c.changed = true;
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    Clipboard& c = Clip();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.openedBy != CurrentTid() || !data || !GlobalSize(data))
        return nullptr;  // delayed rendering (a null handle) is not supported
    ReplaceLocked(c, format, data);
    c.changed = true;
    return data;
}

HANDLE GetClipboardData(UINT format) {
    Clipboard& c = Clip();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.openedBy != CurrentTid())
            return nullptr;
    }
    if (format == CF_UNICODETEXT)
        RefreshFromSystem();
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.data.find(format);
    return it == c.data.end() ? nullptr : it->second;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    if (format == CF_UNICODETEXT)
        RefreshFromSystem();
    Clipboard& c = Clip();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.data.count(format) != 0;
}

HWND GetClipboardOwner() {
    Clipboard& c = Clip();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.owner;
}
