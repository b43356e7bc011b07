// The desktop folder's parsing of paths, and showing files selected in the desktop's file manager.
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// Requests on their way, so that a test can wait for them.
struct Pending {
    std::mutex mutex;
    std::condition_variable idle;
    int count = 0;
};

Pending& ThePending() {
    static auto* p = new Pending;
    return *p;
}

// org.freedesktop.FileManager1.ShowItems on the session bus; false when no file manager answered.
bool ShowItemsOverBus(const std::vector<std::string>& paths) {
    GDBusConnection* bus = vireola::ui::OpenSessionBus();
    if (!bus)
        return false;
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
        nullptr, nullptr);
    if (reply)
        g_variant_unref(reply);
    vireola::ui::CloseSessionBus(bus);
    return reply != nullptr;
}

void Reveal(std::vector<std::string> paths) {
    if (!ShowItemsOverBus(paths)) {
        std::string folder = paths[0].substr(0, paths[0].rfind('/'));
        if (folder.empty())
            folder.push_back('/');
        const char* argv[] = {"xdg-open", folder.c_str(), nullptr};
        vireola::shell::Launch(argv);
    }
    Pending& p = ThePending();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (--p.count == 0)
        p.idle.notify_all();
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
    {
        std::lock_guard<std::mutex> lock(ThePending().mutex);
        ++ThePending().count;
    }
    std::thread(Reveal, std::move(paths)).detach();
    return S_OK;
}

void vireola::shell::test::WaitForRevealRequests() {
    Pending& p = ThePending();
    std::unique_lock<std::mutex> lock(p.mutex);
    p.idle.wait(lock, [&] { return p.count == 0; });
}
