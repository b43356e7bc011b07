// The desktop folder's parsing of paths, and showing files selected in the desktop's file manager.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/base/debug_channel.h"
#include "platform/base/utf.h"
#include "platform/com/object.h"
#include "platform/shell/shell_internal.h"
#include "platform/shell/shlobj.h"
#include "platform/ui/desktop_bus.h"

namespace {

constexpr int kBusTimeoutMs = 10000;  // a file manager may have to start first

class DesktopFolder final : public vireola::com::Object<IShellFolder> {
public:
    HRESULT ParseDisplayName(HWND, IBindCtx*, LPWSTR name, ULONG* eaten, PIDLIST_RELATIVE* ppidl,
                             ULONG* attributes) override {
        if (!ppidl)
            return E_POINTER;
        *ppidl = nullptr;
        if (attributes)
            *attributes = 0;
        if (!name || name[0] != u'/')
            return E_INVALIDARG;  // relative, network (\\server) and URL names
        struct stat st;
        if (stat(vireola::PathToBytes(name).c_str(), &st) != 0)
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        *ppidl = ILCreateFromPathW(name);
        if (!*ppidl)
            return E_OUTOFMEMORY;
        if (eaten)
            *eaten = static_cast<ULONG>(std::char_traits<char16_t>::length(name));
        return S_OK;
    }
    HRESULT EnumObjects(HWND, SHCONTF, IEnumIDList**) override { return E_NOTIMPL; }
    HRESULT BindToObject(PCUIDLIST_RELATIVE, IBindCtx*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT BindToStorage(PCUIDLIST_RELATIVE, IBindCtx*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT CompareIDs(LPARAM, PCUIDLIST_RELATIVE, PCUIDLIST_RELATIVE) override { return E_NOTIMPL; }
    HRESULT CreateViewObject(HWND, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT GetAttributesOf(UINT, PCUITEMID_CHILD_ARRAY, SFGAOF*) override { return E_NOTIMPL; }
    HRESULT GetUIObjectOf(HWND, UINT, PCUITEMID_CHILD_ARRAY, REFIID, UINT*, void**) override {
        return E_NOTIMPL;
    }
    HRESULT GetDisplayNameOf(PCUITEMID_CHILD, SHGDNF, STRRET*) override { return E_NOTIMPL; }
    HRESULT SetNameOf(HWND, PCUITEMID_CHILD, LPCWSTR, SHGDNF, PITEMID_CHILD*) override { return E_NOTIMPL; }
};

// A request on its way: a thread of its own that the program's end cancels and joins.
struct Request {
    std::thread thread;
    GCancellable* cancel = g_cancellable_new();
    bool done = false;  // under Requests::mutex; the thread does nothing more after setting it
    ~Request() { g_object_unref(cancel); }
};

struct Requests {
    std::mutex mutex;
    std::condition_variable changed;
    std::list<Request> list;

    // Joins the threads that are done (under mutex: they no longer take it) and forgets them.
    void ForgetDoneLocked() {
        for (auto it = list.begin(); it != list.end();) {
            if (!it->done) {
                ++it;
                continue;
            }
            if (it->thread.joinable())
                it->thread.join();
            it = list.erase(it);
        }
    }
    bool AllDoneLocked() const {
        return std::all_of(list.begin(), list.end(), [](const Request& r) { return r.done; });
    }
};

Requests& TheRequests() {
    static auto* requests = new Requests;  // a thread left running past the end may still use it
    return *requests;
}

enum class BusAnswer { kShown, kNoFileManager, kCancelled };

// org.freedesktop.FileManager1.ShowItems on the session bus.
BusAnswer ShowItemsOverBus(const std::vector<std::string>& paths, GCancellable* cancel) {
    GDBusConnection* bus = vireola::ui::OpenSessionBus(cancel);
    if (!bus)
        return g_cancellable_is_cancelled(cancel) ? BusAnswer::kCancelled : BusAnswer::kNoFileManager;
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const std::string& p : paths) {
        if (gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr)) {
            g_variant_builder_add(&uris, "s", uri);
            g_free(uri);
        }
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs,
        cancel, nullptr);
    if (reply)
        g_variant_unref(reply);
    vireola::ui::CloseSessionBus(bus);
    if (reply)
        return BusAnswer::kShown;
    return g_cancellable_is_cancelled(cancel) ? BusAnswer::kCancelled : BusAnswer::kNoFileManager;
}

void Reveal(std::vector<std::string> paths, Request* request) {
    // A request the program's end cancelled opens nothing.
    if (ShowItemsOverBus(paths, request->cancel) == BusAnswer::kNoFileManager) {
        std::string folder = paths[0].substr(0, paths[0].rfind('/'));
        if (folder.empty())
            folder.push_back('/');
        const char* argv[] = {"xdg-open", folder.c_str(), nullptr};
        vireola::shell::Launch(argv);
    }
    Requests& r = TheRequests();
    std::lock_guard<std::mutex> lock(r.mutex);
    request->done = true;
    r.changed.notify_all();
}

}  // namespace

HRESULT SHGetDesktopFolder(IShellFolder** ppshf) {
    if (!ppshf)
        return E_POINTER;
    *ppshf = new DesktopFolder;
    return S_OK;
}

HRESULT SHOpenFolderAndSelectItems(PCIDLIST_ABSOLUTE pidlFolder, UINT cidl, PCUITEMID_CHILD_ARRAY apidl,
                                   DWORD) {
    std::vector<PCIDLIST_ABSOLUTE> items;
    if (cidl == 0) {
        items.push_back(pidlFolder);
    } else {
        if (!apidl)
            return E_INVALIDARG;
        items.assign(apidl, apidl + cidl);
    }
    std::vector<std::string> paths;
    for (PCIDLIST_ABSOLUTE item : items) {
        std::u16string path;
        if (!vireola::shell::PathOfItem(item, &path) || path[0] != u'/')
            return E_INVALIDARG;
        std::string bytes = vireola::PathToBytes(path);
        struct stat st;
        if (stat(bytes.c_str(), &st) != 0)
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        paths.push_back(std::move(bytes));
    }
    Requests& r = TheRequests();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.ForgetDoneLocked();
    Request& request = r.list.emplace_back();
    try {
        request.thread = std::thread(Reveal, std::move(paths), &request);
    } catch (const std::system_error&) {
        r.list.pop_back();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

bool vireola::shell::EndRevealRequests(std::chrono::milliseconds bound) {
    Requests& r = TheRequests();
    std::unique_lock<std::mutex> lock(r.mutex);
    for (Request& request : r.list)
        g_cancellable_cancel(request.cancel);
    const bool ended = r.changed.wait_for(lock, bound, [&] { return r.AllDoneLocked(); });
    r.ForgetDoneLocked();
    if (!ended) {
        // Left to end by itself; its entry stays for it.
        vireola::debug::Say(vireola::debug::Area::ui, "a request to the file manager did not end in time");
        for (Request& request : r.list)
            if (request.thread.joinable())
                request.thread.detach();
    }
    return ended;
}

void vireola::shell::test::WaitForRevealRequests() {
    Requests& r = TheRequests();
    std::unique_lock<std::mutex> lock(r.mutex);
    r.changed.wait(lock, [&] { return r.AllDoneLocked(); });
    r.ForgetDoneLocked();
}
