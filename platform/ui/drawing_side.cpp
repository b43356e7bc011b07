// The drawing side's part of the window core: what DefWindowProc draws, and the table that lets the
// core reach the controls, icons, embed sites, cairo and the display backend once this object is
// loaded.
#include <cairo.h>

#include <algorithm>

#include "platform/ui/backend.h"
#include "platform/ui/controls_internal.h"
#include "platform/ui/drawing_side.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/ui_test.h"

namespace vireola::ui {
namespace {

// Any message other than WM_PAINT and WM_ERASEBKGND takes the default branch, which treats wParam
// as a device context, so callers must pass only those two and WM_CTLCOLOR*.
LRESULT DefaultDrawing(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // Nothing is painted, but the BeginPaint and EndPaint pair marks the update region as
            // handled; without it WM_PAINT would keep coming back.
            if (BeginPaint(hwnd, &ps))
                EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            HBRUSH brush = reinterpret_cast<HBRUSH>(GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND));
            if (!brush)
                return 0;
            ULONG_PTR value = reinterpret_cast<ULONG_PTR>(brush);
            // A class background may hold a system colour index plus one in place of a brush
            // handle: COLOR_WINDOW is 5, is stored as 6 and comes back as 6 - 1 = 5.
            if (value <= 31)
                brush = GetSysColorBrush(static_cast<int>(value - 1));
            RECT rc;
            GetClientRect(hwnd, &rc);
            FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
            return 1;
        }
        default: {  // WM_CTLCOLOR*
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            int face = (msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX) ? COLOR_WINDOW : COLOR_BTNFACE;
            SetBkColor(dc, GetSysColor(face));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(face));
        }
    }
}

// Evaluated for its side effect: the initialiser runs as the object is loaded and fills the table,
// whose entries are null until then.
[[maybe_unused]] const bool kInstalled = [] {
    DrawingSide& side = TheDrawingSide();
    side.registerSystemClassesLocked = RegisterSystemClassesLocked;
    side.defaultDrawing = DefaultDrawing;
    side.iconPixelsOf = IconPixelsOf;
    side.followEmbedSitesLocked = EmbedSitesFollowLocked;
    side.releaseCairoView = cairo_surface_destroy;
    side.makeDisplayBackend = [] { return MakeX11Backend(); };
    side.closeDisplayConnections = CloseX11Connections;
    return true;
}();

}  // namespace
}  // namespace vireola::ui

namespace vireola::ui::test {

bool WritePng(HWND hwnd, const std::string& path) {
    int w, h;
    std::vector<uint32_t> px = hwnd ? ClientPixels(hwnd, &w, &h) : ComposeScreen(&w, &h);
    if (w <= 0 || h <= 0)
        return false;
    // RGB24 has 32 bits a pixel with the top byte unused, so whatever the pixels carry there does
    // not reach the file.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    // Rows are copied one at a time because the stride, in bytes, is cairo's choice.
    for (int y = 0; y < h; ++y) {
        std::copy_n(px.data() + static_cast<size_t>(y) * w, w,
                    reinterpret_cast<uint32_t*>(data + y * stride));
    }
    cairo_surface_mark_dirty(s);
    bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

}  // namespace vireola::ui::test
