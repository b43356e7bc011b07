// Icons made from bitmaps (CreateIconIndirect), drawn with DrawIconEx and handed to the display
// system (window icons, the notification-area icon) as premultiplied pixels.
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/ui/backend.h"
#include "platform/ui/ui_internal.h"

namespace vireola::ui {
namespace {

constexpr int kMaxIconSide = 256;

struct IconTable {
    std::mutex lock;
    std::map<uintptr_t, IconPixels> icons;
    uintptr_t next = 0x7C000000;
};

IconTable& Icons() {
    static auto* t = new IconTable;
    return *t;
}

// The bitmap's pixels top-down, or empty.
std::vector<uint32_t> BitmapPixels(HBITMAP bmp, int* width, int* height) {
    BITMAP bm{};
    if (!bmp || !GetObjectW(bmp, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0 ||
        bm.bmWidth > kMaxIconSide || bm.bmHeight > kMaxIconSide) {
        return {};
    }
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), bm.bmWidth, -bm.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<uint32_t> px(static_cast<size_t>(bm.bmWidth) * bm.bmHeight);
    if (GetDIBits(nullptr, bmp, 0, bm.bmHeight, px.data(), &info, DIB_RGB_COLORS) != bm.bmHeight)
        return {};
    *width = bm.bmWidth;
    *height = bm.bmHeight;
    return px;
}

}  // namespace

bool IconPixelsOf(HICON icon, IconPixels* out) {
    IconTable& t = Icons();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.icons.find(reinterpret_cast<uintptr_t>(icon));
    *out = it == t.icons.end() ? IconPixels{} : it->second;
    return it != t.icons.end();
}

}  // namespace vireola::ui

using namespace vireola::ui;

HICON CreateIconIndirect(PICONINFO info) {
    if (!info)
        return nullptr;
    IconPixels icon;
    icon.argb = BitmapPixels(info->hbmColor, &icon.width, &icon.height);
    if (icon.argb.empty())
        return nullptr;
    bool hasAlpha = std::any_of(icon.argb.begin(), icon.argb.end(), [](uint32_t p) { return p >> 24; });
    int mw = 0, mh = 0;
    std::vector<uint32_t> mask = hasAlpha ? std::vector<uint32_t>() : BitmapPixels(info->hbmMask, &mw, &mh);
    for (size_t i = 0; i < icon.argb.size(); ++i) {
        uint32_t p = icon.argb[i];
        uint32_t a = p >> 24;
        if (!hasAlpha) {
            bool clear = mw == icon.width && mh == icon.height && (mask[i] & 0xFFFFFF) != 0;
            a = clear ? 0 : 255;
        }
        // Icon bitmaps carry straight alpha; the table keeps it premultiplied.
        uint32_t out = a << 24;
        for (int shift = 0; shift < 24; shift += 8)
            out |= ((((p >> shift) & 0xFF) * a + 127) / 255) << shift;
        icon.argb[i] = out;
    }
    IconTable& t = Icons();
    std::lock_guard<std::mutex> hold(t.lock);
    uintptr_t id = t.next;
    t.next += 4;
    t.icons[id] = std::move(icon);
    return reinterpret_cast<HICON>(id);
}

BOOL DestroyIcon(HICON icon) {
    IconTable& t = Icons();
    std::lock_guard<std::mutex> hold(t.lock);
    return t.icons.erase(reinterpret_cast<uintptr_t>(icon)) ? TRUE : FALSE;
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT) {
    IconPixels px;
    if (!IconPixelsOf(icon, &px))
        return FALSE;
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), px.width, -px.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp)
        return FALSE;
    std::copy(px.argb.begin(), px.argb.end(), static_cast<uint32_t*>(bits));
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, bmp);
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    BOOL ok =
        AlphaBlend(dc, x, y, cx ? cx : px.width, cy ? cy : px.height, mem, 0, 0, px.width, px.height, blend);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bmp);
    return ok;
}
