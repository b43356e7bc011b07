/*
 * Finds the shell icon of a local file, keeps it in a map for the whole process, and draws that
 * icon or a handed-over one stretched across the element. The "src" attribute and SetIconFromPath
 * both go through ShellIcon, which resolves the path, looks in the map and asks the shell on a
 * miss. Take then swaps the element's icon and settles whether the element has a share in
 * destroying it. Icons from the map are taken as not owned, because the map destroys them itself.
 */
#include "UILibs/ui_base/controls/bk_icon.h"

#include <sys/stat.h>

#include <map>

#include "platform/base/utf.h"
#include "platform/base/wide_string.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/kernel/module.h"
#include "platform/shell/shellapi.h"

namespace {

// Icons by full UTF-8 path; destroyed at process exit.
struct Cache {
    ~Cache() {
        for (auto& [path, icon] : icons)
            DestroyIcon(icon);
    }
    std::map<std::string, HICON> icons;
};

Cache& IconCache() {
    static Cache cache;
    return cache;
}

bool IsNetworkOrUrl(const std::string& p) {
    if (p.size() >= 2 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/'))
        return true;
    // "ab:c/d" has its colon at 2, before the first slash, and counts as a URL. "C:/a" (colon at
    // 1) and "dir/a:b" (slash first) stay local.
    const size_t colon = p.find(':');
    // "scheme:" of two letters or more; a single letter is a drive.
    return colon != std::string::npos && colon >= 2 && p.find_first_of("/\\") > colon;
}

// A relative path is taken from the program's folder, never from the current directory.
std::string Resolve(const std::string& p) {
    if (p.empty() || p[0] == '/')
        return p;
    char16_t module[1024] = {};
    const DWORD n = GetModuleFileNameW(nullptr, module, 1024);
    std::string dir = vireola::Utf16ToUtf8(std::u16string_view(module, n));
    const size_t slash = dir.find_last_of('/');
    // The slash is kept, so "/opt/app/main" gives "/opt/app/" and the relative path can simply be
    // appended.
    dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
    return dir + p;
}

}  // namespace

CBkWnd* CBkIcon::NewByTag(const char* tag) {
    return BkNewIfTag<CBkIcon>(tag, "icon");
}

HICON CBkIcon::ShellIcon(const std::string& utf8Path) {
    if (utf8Path.empty() || IsNetworkOrUrl(utf8Path))
        return nullptr;
    const std::string path = Resolve(utf8Path);
    auto& icons = IconCache().icons;
    // The map is asked before the disk, so a file deleted after its first request still yields its
    // icon.
    auto it = icons.find(path);
    if (it != icons.end())
        return it->second;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return nullptr;
    SHFILEINFOW info{};
    const std::u16string wide = vireola::Utf8ToUtf16(path);
    if (!SHGetFileInfoW(wide.c_str(), 0, &info, sizeof info, SHGFI_ICON | SHGFI_DISPLAYNAME) || !info.hIcon)
        return nullptr;
    // SHGFI_ICON leaves the caller to destroy the icon; storing it here hands that duty to the
    // map.
    icons[path] = info.hIcon;
    return info.hIcon;
}

HRESULT CBkIcon::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkWnd::SetAttribute(name, value, bLoading);
    if (hr != E_FAIL)
        return hr;
    if (name == "src")
        Take(ShellIcon(value), FALSE);
    else if (name == "size")
        m_nSize = StrToIntA(value.c_str());
    else
        return E_FAIL;
    return 1;
}

void CBkIcon::Take(HICON icon, BOOL owned) {
    m_hIcon = icon;
    // Assigning m_owned also drops this element's share of the previous icon, which is destroyed
    // then if no clone holds it.
    m_owned = owned && icon ? std::shared_ptr<void>(icon, [](void* h) { DestroyIcon(static_cast<HICON>(h)); })
                            : nullptr;
    InvalidateRect();
}

void CBkIcon::SetIconFromPath(LPCWSTR path) {
    Take(path ? ShellIcon(vireola::Utf16ToUtf8(path)) : nullptr, FALSE);
}

void CBkIcon::SetIcon(HICON icon, BOOL owned) {
    Take(icon, owned);
}

IBkWnd* CBkIcon::Clone() {
    return new CBkIcon(*this);
}

int CBkIcon::GetDesiredSize(SIZE* size) {
    if (size)
        *size = SIZE{m_nSize, m_nSize};
    return 1;
}

void CBkIcon::DrawContent(HDC dc) {
    if (!m_hIcon)
        return;
    const RECT& rc = m_rcWindow;
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (!m_bGdiPlus) {
        DrawIconEx(dc, rc.left, rc.top, m_hIcon, w, h, 0, nullptr, DI_NORMAL);
        return;
    }
    std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromHICON(m_hIcon));
    if (!bitmap)
        return;
    Gdiplus::Graphics g(dc);
    g.DrawImage(bitmap.get(), rc.left, rc.top, w, h);
}
