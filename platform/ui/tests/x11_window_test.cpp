// Real windows on an X server of the test's own: pixels read back from the server, shapes, alpha
// under a compositor, stacking, window-manager requests.
#include <X11/Xatom.h>

#include "platform/ui/backend.h"
#include "platform/ui/tests/ui_test_support.h"
#include "platform/ui/tests/x11_test_support.h"

namespace {

using namespace uitest;

std::string g_display;

class XServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        g_display = server_.Start();
        ASSERT_FALSE(g_display.empty()) << "Xvfb did not start";
        setenv("DISPLAY", g_display.c_str(), 1);
        auto backend = vireola::ui::MakeX11Backend(g_display.c_str());
        ASSERT_TRUE(backend);
        ASSERT_TRUE(vireola::ui::InstallBackend(std::move(backend)));
    }

private:
    Xvfb server_;
};

[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new XServerEnvironment);

constexpr uint32_t kBackground = 0x0000FF;

// Paints its client area in one colour.
void PaintWith(HWND h, COLORREF color) {
    TheLog().hooks[h] = [h, color](UINT m, WPARAM, LPARAM, LRESULT* r) {
        if (m != WM_PAINT)
            return false;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT rc;
        GetClientRect(h, &rc);
        HBRUSH b = CreateSolidBrush(color);
        FillRect(dc, &rc, b);
        DeleteObject(b);
        EndPaint(h, &ps);
        *r = 0;
        return true;
    };
}

class X11Window : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        probe_ = std::make_unique<Probe>(g_display);
        ASSERT_TRUE(probe_->dpy);
        probe_->Background(kBackground);
    }
    // Waits until the screen pixel is near the colour; reports what it saw.
    ::testing::AssertionResult ScreenShows(int x, int y, uint32_t rgb) {
        uint32_t seen = 0;
        if (WaitFor([&] { return Near(seen = probe_->Pixel(x, y), rgb); }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << std::hex << "pixel (" << std::dec << x << ", " << y << ") is "
                                             << std::hex << seen << ", not " << rgb;
    }
    std::unique_ptr<Probe> probe_;
};

TEST_F(X11Window, ShowsItsPixelsWithItsChildren) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 50, 60, 120, 80);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 10, 30, 20, top);
    PaintWith(top, RGB(255, 0, 0));
    PaintWith(child, RGB(0, 255, 0));
    InvalidateRect(top, nullptr, TRUE);
    EXPECT_TRUE(ScreenShows(55, 65, 0xFF0000));
    EXPECT_TRUE(ScreenShows(65, 75, 0x00FF00));
    EXPECT_TRUE(ScreenShows(49, 65, kBackground));
    EXPECT_TRUE(ScreenShows(170, 140, kBackground));
}

TEST_F(X11Window, RegionCutsTheWindow) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 100, 100);
    PaintWith(top, RGB(255, 0, 0));
    HRGN rgn = CreateRectRgn(0, 0, 100, 100);
    HRGN notch = CreateRectRgn(0, 0, 40, 40);
    CombineRgn(rgn, rgn, notch, RGN_DIFF);
    DeleteObject(notch);
    SetWindowRgn(top, rgn, TRUE);
    EXPECT_TRUE(ScreenShows(150, 150, 0xFF0000));
    EXPECT_TRUE(ScreenShows(110, 110, kBackground));
    EXPECT_TRUE(ScreenShows(150, 110, 0xFF0000));
}

// The screenshot of the done-when: a shaped, semi-transparent window with a child, blended by a
// compositor over the desktop.
TEST_F(X11Window, CompositorBlendsShapedTranslucentWindowWithChild) {
    // The compositor paints the desktop from the root's background pixmap (grey without one).
    Display* d = probe_->dpy;
    Pixmap tile = XCreatePixmap(d, DefaultRootWindow(d), 1, 1, DefaultDepth(d, DefaultScreen(d)));
    GC gc = XCreateGC(d, tile, 0, nullptr);
    XSetForeground(d, gc, kBackground);
    XFillRectangle(d, tile, gc, 0, 0, 1, 1);
    XFreeGC(d, gc);
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_XROOTPMAP_ID", False), XA_PIXMAP, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&tile), 1);
    XSync(d, False);
    Child compositor;
    ASSERT_TRUE(compositor.Spawn({"xcompmgr", "-n"}));
    Atom cm = XInternAtom(probe_->dpy, "_NET_WM_CM_S0", False);
    ASSERT_TRUE(WaitFor([&] { return XGetSelectionOwner(probe_->dpy, cm) != None; }));
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 200, 200, 100, 100, nullptr, WS_EX_LAYERED);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 60, 60, 30, 30, top);
    PaintWith(top, RGB(255, 0, 0));
    PaintWith(child, RGB(0, 255, 0));
    ASSERT_TRUE(SetLayeredWindowAttributes(top, 0, 128, LWA_ALPHA));
    HRGN rgn = CreateRectRgn(0, 0, 100, 100);
    HRGN notch = CreateRectRgn(0, 0, 40, 40);
    CombineRgn(rgn, rgn, notch, RGN_DIFF);
    DeleteObject(notch);
    SetWindowRgn(top, rgn, TRUE);
    EXPECT_TRUE(ScreenShows(250, 220, 0x80007F));  // red at half alpha over blue
    EXPECT_TRUE(ScreenShows(270, 270, 0x00807F));  // the child's green, at the same alpha
    EXPECT_TRUE(ScreenShows(210, 210, kBackground));  // cut away by the region
    EXPECT_TRUE(ScreenShows(310, 250, kBackground));
    DestroyWindow(top);
    XDeleteProperty(d, DefaultRootWindow(d), XInternAtom(d, "_XROOTPMAP_ID", False));
    XFreePixmap(d, tile);
}

// Without a compositor, per-pixel alpha cannot blend: the pixels with alpha show opaque, the rest is
// cut away.
TEST_F(X11Window, PerPixelAlphaWithoutCompositorCutsClearPixels) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 300, 100, 80, 40, nullptr, WS_EX_LAYERED);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 80, -40, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* px = static_cast<uint32_t*>(bits);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 80; ++x)
            px[y * 80 + x] = x < 40 ? 0 : 0xFF00FF00;  // clear left half, opaque green right half
    }
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, bmp);
    POINT src{0, 0};
    SIZE size{80, 40};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ASSERT_TRUE(UpdateLayeredWindow(top, nullptr, nullptr, &size, mem, &src, 0, &blend, ULW_ALPHA));
    EXPECT_TRUE(ScreenShows(360, 120, 0x00FF00));
    EXPECT_TRUE(ScreenShows(310, 120, kBackground));
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bmp);
}

}  // namespace
