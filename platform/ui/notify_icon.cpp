// Notification-area icons: the records of Shell_NotifyIconW, clicks back to their windows, and
// balloons as desktop notifications.
#include "platform/ui/notify_icon.h"

#include <gio/gio.h>

#include <sys/stat.h>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "platform/base/utf.h"
#include "platform/ui/backend.h"
#include "platform/ui/ui_internal.h"

namespace vireola::ui {
namespace {

struct TrayRecord {
    uintptr_t key = 0;
    UINT callback = 0;
    HICON icon = nullptr;
    std::u16string tip;
};

struct TrayTable {
    std::mutex lock;
    std::map<std::pair<HWND, UINT>, TrayRecord> icons;
    uintptr_t nextKey = 1;
};

TrayTable& Table() {
    static auto* t = new TrayTable;
    return *t;
}

template <size_t N>
std::u16string Bounded(const WCHAR (&text)[N]) {
    size_t n = 0;
    while (n < N && text[n])
        ++n;
    return std::u16string(text, n);
}

// The session bus, when the environment names one (no bus is started for us).
GDBusConnection* SessionBus() {
    static GDBusConnection* bus = [] {
        const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
        const char* runtime = getenv("XDG_RUNTIME_DIR");
        struct stat st;
        bool present =
            (address && *address) || (runtime && stat((std::string(runtime) + "/bus").c_str(), &st) == 0);
        return present ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr) : nullptr;
    }();
    return bus;
}

// Fire and forget: a notification service that is slow or absent never holds up the caller.
void ShowBalloon(const std::u16string& title, const std::u16string& text) {
    GDBusConnection* bus = SessionBus();
    if (!bus)
        return;
    GVariantBuilder actions, hints;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    std::string summary = Utf16ToUtf8(title), body = Utf16ToUtf8(text);
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify",
                           g_variant_new("(susssasa{sv}i)", "Vireola", 0u, "", summary.c_str(), body.c_str(),
                                         &actions, &hints, -1),
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

IconPixels PixelsOf(HICON icon) {
    IconPixels p;
    IconPixelsOf(icon, &p);
    return p;
}

}  // namespace

void OnTrayIconMouse(uintptr_t key, UINT msg, POINT screen) {
    {
        Guard g(Mutex());
        State().cursor = screen;
    }
    HWND hwnd = nullptr;
    UINT id = 0, callback = 0;
    {
        TrayTable& t = Table();
        std::lock_guard<std::mutex> hold(t.lock);
        for (auto& [k, r] : t.icons) {
            if (r.key == key) {
                hwnd = k.first;
                id = k.second;
                callback = r.callback;
            }
        }
    }
    if (hwnd && callback)
        PostMessageW(hwnd, callback, id, msg);
}

void OnTrayCreated() {
    std::vector<uintptr_t> gone;
    {
        TrayTable& t = Table();
        std::lock_guard<std::mutex> hold(t.lock);
        for (auto& [k, r] : t.icons)
            gone.push_back(r.key);
        t.icons.clear();
    }
    // A new notification area knows no icons: the program adds them again on "TaskbarCreated".
    for (uintptr_t key : gone)
        CurrentBackend().RemoveTrayIcon(key);
    UINT created = RegisterWindowMessageW(u"TaskbarCreated");
    std::vector<HWND> tops;
    EnumWindows(
        [](HWND h, LPARAM list) {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&tops));
    for (HWND h : tops)
        PostMessageW(h, created, 0, 0);
}

}  // namespace vireola::ui

using namespace vireola::ui;

BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
    if (!data || data->cbSize < NOTIFYICONDATAW_V2_SIZE)
        return FALSE;
    if (message == NIM_SETVERSION || message == NIM_SETFOCUS)
        return TRUE;
    TrayTable& t = Table();
    std::unique_lock<std::mutex> hold(t.lock);
    auto id = std::make_pair(data->hWnd, data->uID);
    auto it = t.icons.find(id);
    if (message == NIM_DELETE) {
        if (it == t.icons.end())
            return FALSE;
        uintptr_t key = it->second.key;
        t.icons.erase(it);
        hold.unlock();
        CurrentBackend().RemoveTrayIcon(key);
        return TRUE;
    }
    if (message != NIM_ADD && message != NIM_MODIFY)
        return FALSE;
    if ((message == NIM_ADD) != (it == t.icons.end()))
        return FALSE;
    if (message == NIM_ADD && !IsWindow(data->hWnd))
        return FALSE;
    TrayRecord r = message == NIM_ADD ? TrayRecord{t.nextKey++} : it->second;
    if (data->uFlags & NIF_MESSAGE)
        r.callback = data->uCallbackMessage;
    if (data->uFlags & NIF_ICON)
        r.icon = data->hIcon;
    if (data->uFlags & NIF_TIP)
        r.tip = Bounded(data->szTip);
    hold.unlock();
    bool shown = CurrentBackend().ShowTrayIcon(r.key, PixelsOf(r.icon), r.tip);
    if (!shown && message == NIM_ADD)
        return FALSE;
    if (data->uFlags & NIF_INFO)
        ShowBalloon(Bounded(data->szInfoTitle), Bounded(data->szInfo));
    hold.lock();
    t.icons[id] = r;
    return TRUE;
}
