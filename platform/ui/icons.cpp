// Icons: a table of pixel images, loaded with gdk-pixbuf and drawn through cairo.
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "platform/base/utf.h"
#include "platform/kernel/module.h"
#include "platform/ui/icon_pixels.h"
#include "platform/ui/ui_cairo.h"
#include "platform/ui/wingdi.h"
#include "platform/ui/winuser.h"

namespace vireola::ui {
namespace {

constexpr int kLargest = 1024;

struct Icon {
    int w = 0;
    int h = 0;
    std::vector<uint32_t> argb;
    bool isIcon = true;
    POINT hotspot{0, 0};
    bool shared = false;
};

struct IconTable {
    std::mutex mutex;
    std::map<uintptr_t, Icon> icons;
    std::map<std::string, HICON> shared;  // LR_SHARED loads by path and size
    uintptr_t next = 0x50000;
};

IconTable& Table() {
    static auto* t = new IconTable;
    return *t;
}

HICON Add(Icon icon) {
    IconTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    uintptr_t h = t.next;
    t.next += 4;
    t.icons[h] = std::move(icon);
    return reinterpret_cast<HICON>(h);
}

bool Find(HICON h, Icon* out) {
    IconTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.icons.find(reinterpret_cast<uintptr_t>(h));
    if (it == t.icons.end())
        return false;
    *out = it->second;
    return true;
}

// A bitmap's pixels, top-down 0xAARRGGBB; false for anything that is no bitmap.
bool BitmapPixels(HBITMAP bmp, int* w, int* h, std::vector<uint32_t>* px) {
    BITMAP bm{};
    if (!bmp || GetObjectW(bmp, sizeof bm, &bm) != sizeof bm || bm.bmWidth <= 0 || bm.bmHeight <= 0 ||
        bm.bmWidth > kLargest || bm.bmHeight > 2 * kLargest)
        return false;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = bm.bmWidth;
    bi.bmiHeader.biHeight = -bm.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    px->assign(static_cast<size_t>(bm.bmWidth) * bm.bmHeight, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    int lines = GetDIBits(dc, bmp, 0, bm.bmHeight, px->data(), &bi, DIB_RGB_COLORS);
    DeleteDC(dc);
    *w = bm.bmWidth;
    *h = bm.bmHeight;
    return lines == bm.bmHeight;
}

HBITMAP MakeBitmap(int w, int h, const std::vector<uint32_t>& px) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bmp && bits)
        std::copy(px.begin(), px.end(), static_cast<uint32_t*>(bits));
    return bmp;
}

std::string ResourceFile(HINSTANCE module, LPCWSTR name, UINT type) {
    WCHAR path[4096];
    DWORD n = GetModuleFileNameW(reinterpret_cast<HMODULE>(module), path, 4096);
    if (n == 0 || n >= 4096)
        return {};
    std::string base = Utf16ToUtf8(std::u16string_view(path, n)) + ".res/" +
                       (type == IMAGE_BITMAP   ? "bitmap"
                        : type == IMAGE_CURSOR ? "cursor"
                                               : "icon") +
                       "/";
    std::string leaf =
        IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<ULONG_PTR>(name)) : Utf16ToUtf8(name);
    if (leaf.empty() || leaf.find('/') != std::string::npos || leaf == "." || leaf == "..")
        return {};  // a resource name never leaves its folder
    for (const char* ext : {".png", ".ico", ".svg"}) {
        struct stat st;
        std::string candidate = base + leaf + ext;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return candidate;
    }
    return {};
}

}  // namespace

bool ReadImageFile(const std::string& path, int cx, int cy, int* w, int* h, std::vector<uint32_t>* argb) {
    if (cx < 0 || cy < 0 || cx > kLargest || cy > kLargest)
        return false;
    GError* error = nullptr;
    GdkPixbuf* pb = (cx > 0 && cy > 0)
                        ? gdk_pixbuf_new_from_file_at_scale(path.c_str(), cx, cy, FALSE, &error)
                        : gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (error)
        g_error_free(error);
    if (!pb)
        return false;
    int pw = gdk_pixbuf_get_width(pb), ph = gdk_pixbuf_get_height(pb);
    bool ok = pw > 0 && ph > 0 && pw <= kLargest && ph <= kLargest && gdk_pixbuf_get_bits_per_sample(pb) == 8;
    if (ok) {
        int channels = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
        const guchar* data = gdk_pixbuf_read_pixels(pb);
        argb->resize(static_cast<size_t>(pw) * ph);
        for (int y = 0; y < ph; ++y) {
            for (int x = 0; x < pw; ++x) {
                const guchar* p = data + static_cast<ptrdiff_t>(y) * stride + x * channels;
                uint32_t a = channels == 4 ? p[3] : 255;
                (*argb)[static_cast<size_t>(y) * pw + x] = (a << 24) | (p[0] << 16) | (p[1] << 8) | p[2];
            }
        }
        *w = pw;
        *h = ph;
    }
    g_object_unref(pb);
    return ok;
}

HICON CreateIconFromPixels(int w, int h, const uint32_t* argb) {
    if (w <= 0 || h <= 0 || w > kLargest || h > kLargest || !argb)
        return nullptr;
    Icon icon;
    icon.w = w;
    icon.h = h;
    icon.argb.assign(argb, argb + static_cast<size_t>(w) * h);
    return Add(std::move(icon));
}

bool ReadIconPixels(HICON h, int* w, int* hh, std::vector<uint32_t>* argb) {
    Icon icon;
    if (!Find(h, &icon))
        return false;
    *w = icon.w;
    *hh = icon.h;
    *argb = std::move(icon.argb);
    return true;
}

}  // namespace vireola::ui

using namespace vireola::ui;

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
    if (!name || type > IMAGE_CURSOR)
        return nullptr;
    if ((cx == 0 || cy == 0) && (flags & LR_DEFAULTSIZE) && type != IMAGE_BITMAP) {
        cx = GetSystemMetrics(type == IMAGE_CURSOR ? SM_CXCURSOR : SM_CXICON);
        cy = GetSystemMetrics(type == IMAGE_CURSOR ? SM_CYCURSOR : SM_CYICON);
    }
    std::string path = (flags & LR_LOADFROMFILE)
                           ? (IS_INTRESOURCE(name) ? std::string() : vireola::Utf16ToUtf8(name))
                           : ResourceFile(instance, name, type);
    if (path.empty())
        return nullptr;
    std::string key = path + "|" + std::to_string(type) + "|" + std::to_string(cx) + "x" + std::to_string(cy);
    if (flags & LR_SHARED) {
        std::lock_guard<std::mutex> lock(Table().mutex);
        auto it = Table().shared.find(key);
        if (it != Table().shared.end())
            return it->second;
    }
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    if (!ReadImageFile(path, cx, cy, &w, &h, &px))
        return nullptr;
    if (type == IMAGE_BITMAP)
        return MakeBitmap(w, h, px);
    Icon icon;
    icon.w = w;
    icon.h = h;
    icon.argb = std::move(px);
    icon.isIcon = type == IMAGE_ICON;
    icon.shared = (flags & LR_SHARED) != 0;
    HICON made = Add(std::move(icon));
    if (flags & LR_SHARED) {
        std::lock_guard<std::mutex> lock(Table().mutex);
        Table().shared[key] = made;
    }
    return made;
}

HICON CreateIconIndirect(PICONINFO info) {
    if (!info)
        return nullptr;
    int w = 0, h = 0, mw = 0, mh = 0;
    std::vector<uint32_t> color, mask;
    if (!BitmapPixels(info->hbmMask, &mw, &mh, &mask))
        return nullptr;
    bool hasColor = info->hbmColor != nullptr;
    if (hasColor) {
        if (!BitmapPixels(info->hbmColor, &w, &h, &color) || w != mw || h > mh)
            return nullptr;
    } else {
        // A monochrome icon: the mask's upper half is the AND mask, the lower half the image.
        w = mw;
        h = mh / 2;
        color.assign(mask.begin() + static_cast<ptrdiff_t>(w) * h, mask.end());
    }
    bool alpha = hasColor && std::any_of(color.begin(), color.end(), [](uint32_t p) { return p >> 24; });
    Icon icon;
    icon.w = w;
    icon.h = h;
    icon.isIcon = info->fIcon != FALSE;
    icon.hotspot = {static_cast<LONG>(info->xHotspot), static_cast<LONG>(info->yHotspot)};
    icon.argb.resize(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < icon.argb.size(); ++i) {
        bool transparent = (mask[i] & 0xFFFFFF) != 0;
        icon.argb[i] = alpha ? color[i] : transparent ? 0 : (color[i] | 0xFF000000u);
    }
    return Add(std::move(icon));
}

BOOL GetIconInfo(HICON h, PICONINFO info) {
    Icon icon;
    if (!info || !Find(h, &icon))
        return FALSE;
    std::vector<uint32_t> mask(icon.argb.size());
    for (size_t i = 0; i < mask.size(); ++i)
        mask[i] = (icon.argb[i] >> 24) ? 0xFF000000u : 0xFFFFFFFFu;
    info->fIcon = icon.isIcon;
    info->xHotspot = static_cast<DWORD>(icon.isIcon ? icon.w / 2 : icon.hotspot.x);
    info->yHotspot = static_cast<DWORD>(icon.isIcon ? icon.h / 2 : icon.hotspot.y);
    info->hbmColor = MakeBitmap(icon.w, icon.h, icon.argb);
    info->hbmMask = MakeBitmap(icon.w, icon.h, mask);
    return info->hbmColor && info->hbmMask;
}

BOOL DestroyIcon(HICON h) {
    IconTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.icons.find(reinterpret_cast<uintptr_t>(h));
    if (it == t.icons.end())
        return FALSE;
    if (!it->second.shared)
        t.icons.erase(it);
    return TRUE;
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON h, int cx, int cy, UINT, HBRUSH flicker, UINT flags) {
    Icon icon;
    if (!Find(h, &icon))
        return FALSE;
    if (cx == 0)
        cx = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON) : icon.w;
    if (cy == 0)
        cy = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CYICON) : icon.h;
    if (flicker) {
        RECT r{x, y, x + cx, y + cy};
        FillRect(dc, &r, flicker);
    }
    if (!(flags & DI_IMAGE))
        return TRUE;
    // cairo wants premultiplied pixels.
    std::vector<uint32_t> pre(icon.argb.size());
    for (size_t i = 0; i < pre.size(); ++i) {
        uint32_t p = icon.argb[i], a = p >> 24;
        auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
        pre[i] = (a << 24) | (mul((p >> 16) & 0xFF) << 16) | (mul((p >> 8) & 0xFF) << 8) | mul(p & 0xFF);
    }
    cairo_surface_t* src = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pre.data()), CAIRO_FORMAT_ARGB32, icon.w, icon.h, icon.w * 4);
    bool ok = DrawOnDc(dc, [&](cairo_t* cr) {
        cairo_rectangle(cr, x, y, cx, cy);
        cairo_clip(cr);
        cairo_translate(cr, x, y);
        cairo_scale(cr, static_cast<double>(cx) / icon.w, static_cast<double>(cy) / icon.h);
        cairo_set_source_surface(cr, src, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
    });
    cairo_surface_destroy(src);
    return ok;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}
