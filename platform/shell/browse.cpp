// The folder chooser behind SHBrowseForFolderW, and item identifier lists that carry a path.
#include <cstring>
#include <string>

#include "platform/com/objbase.h"
#include "platform/shell/shell_internal.h"
#include "platform/shell/shlobj.h"
#include "platform/ui/dialog_hooks.h"

namespace {

// An item identifier list of one item: the magic, then the UTF-16 path with its terminator; then the
// list's terminating zero size.
constexpr char kMagic[4] = {'V', 'P', 'T', 'H'};

// SHBrowseForFolderW never shows a window of this class. StartingFolder makes one for the length
// of a single callback and destroys it.
const char16_t kSelectionClass[] = u"VireolaBrowseSelection";

// Receives BFFM_SETSELECTIONW from the caller's callback while the chooser starts.
LRESULT SelectionProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == BFFM_SETSELECTIONW) {
        // The window's user data points at the string to fill. It is null until StartingFolder
        // sets it, so a selection sent before that is dropped.
        auto* folder = reinterpret_cast<std::u16string*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (folder && lParam) {
            // A nonzero wParam means lParam is a path string, zero means it is an item identifier
            // list. A list that does not convert leaves the earlier choice in place.
            if (wParam) {
                *folder = reinterpret_cast<LPCWSTR>(lParam);
            } else {
                WCHAR path[MAX_PATH];
                if (SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path))
                    *folder = path;
            }
        }
        return TRUE;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Learns the caller's initial folder before the chooser runs. The callback gets BFFM_INITIALIZED
// with a hidden window as its target, and the BFFM_SETSELECTIONW it sends back lands in the local
// string. Without a callback, a window or a selection the result is empty.
std::u16string StartingFolder(const BROWSEINFOW& info) {
    std::u16string folder;
    if (!info.lpfn)
        return folder;
    WNDCLASSEXW wc{sizeof wc};
    if (!GetClassInfoExW(nullptr, kSelectionClass, &wc)) {
        wc.lpfnWndProc = SelectionProc;
        wc.lpszClassName = kSelectionClass;
        RegisterClassExW(&wc);
    }
    HWND probe = CreateWindowExW(0, kSelectionClass, nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                 nullptr);
    if (!probe)
        return folder;
    // Must come before the callback, which sends its selection from inside the call. The string
    // outlives the window, since DestroyWindow runs before the return.
    SetWindowLongPtrW(probe, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&folder));
    info.lpfn(probe, BFFM_INITIALIZED, 0, info.lParam);
    DestroyWindow(probe);
    return folder;
}

}  // namespace

// Builds a list of one item from an absolute path; other input gives null. For "/a" there are 3
// units with the terminator, so the item takes 2 + 4 + 6 = 12 bytes and the allocation 14, the
// last two being the closing zero size. The caller owns the memory and releases it with ILFree.
PIDLIST_ABSOLUTE ILCreateFromPathW(LPCWSTR path) {
    if (!path || path[0] != u'/')
        return nullptr;
    size_t units = std::char_traits<char16_t>::length(path) + 1;
    size_t item = sizeof(USHORT) + sizeof kMagic + units * sizeof(char16_t);
    // The item's size is stored in 16 bits, which caps a path at 32763 units plus its terminator.
    if (item > 0xFFFF)
        return nullptr;
    auto* p = static_cast<BYTE*>(CoTaskMemAlloc(item + sizeof(USHORT)));
    if (!p)
        return nullptr;
    USHORT cb = static_cast<USHORT>(item), end = 0;
    std::memcpy(p, &cb, sizeof cb);
    std::memcpy(p + sizeof cb, kMagic, sizeof kMagic);
    std::memcpy(p + sizeof cb + sizeof kMagic, path, units * sizeof(char16_t));
    std::memcpy(p + item, &end, sizeof end);
    return reinterpret_cast<PIDLIST_ABSOLUTE>(p);
}

void ILFree(PIDLIST_ABSOLUTE pidl) {
    CoTaskMemFree(pidl);
}

// Inverse of ILCreateFromPathW. The size and the magic are tested before the path is read, so a
// list of another make is refused. The text ends at the first zero unit, or at the item's end if
// there is none.
bool vireola::shell::PathOfItem(PCIDLIST_ABSOLUTE pidl, std::u16string* path) {
    path->clear();
    if (!pidl)
        return false;
    auto* p = reinterpret_cast<const BYTE*>(pidl);
    USHORT cb;
    std::memcpy(&cb, p, sizeof cb);
    size_t header = sizeof cb + sizeof kMagic;
    if (cb < header + sizeof(char16_t) || std::memcmp(p + sizeof cb, kMagic, sizeof kMagic) != 0)
        return false;
    size_t units = (cb - header) / sizeof(char16_t);
    path->assign(units, u'\0');
    std::memcpy(path->data(), p + header, units * sizeof(char16_t));
    path->resize(std::char_traits<char16_t>::length(path->c_str()));
    return !path->empty();
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR path) {
    if (!pidl || !path)
        return FALSE;
    path[0] = 0;
    std::u16string text;
    // Equality is refused too, because the terminator needs the last of the MAX_PATH places. On
    // this failure the caller's buffer holds an empty string.
    if (!vireola::shell::PathOfItem(pidl, &text) || text.size() >= MAX_PATH)
        return FALSE;
    std::copy(text.begin(), text.end(), path);
    path[text.size()] = 0;
    return TRUE;
}

PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW info) {
    if (!info)
        return nullptr;
    vireola::ui::DialogRequest request;
    request.kind = vireola::ui::DialogRequest::Kind::Folder;
    request.owner = info->hwndOwner;
    request.title = info->lpszTitle ? info->lpszTitle : u"";
    request.folder = StartingFolder(*info);
    std::vector<std::u16string> paths;
    if (!vireola::ui::RunChooser(request, &paths))
        return nullptr;
    if (info->pszDisplayName) {
        // "/home/me/Music" yields "Music". The root "/" leaves nothing after its slash, so the
        // whole path is shown instead.
        std::u16string name = paths[0].substr(paths[0].rfind(u'/') + 1);
        if (name.empty())
            name = paths[0];
        size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
        std::copy_n(name.data(), n, info->pszDisplayName);
        info->pszDisplayName[n] = 0;
    }
    // The caller owns the returned list. Null stands both for a chooser that ended without a
    // choice and for a path that ILCreateFromPathW refuses.
    return ILCreateFromPathW(paths[0].c_str());
}
