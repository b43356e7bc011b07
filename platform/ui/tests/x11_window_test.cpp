// Real windows on an X server of the test's own: pixels read back from the server, shapes, alpha
// under a compositor, stacking, window-manager requests.
#include <X11/Xatom.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/backend.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/embed.h"
#include "platform/ui/tests/x11_fixture.h"
#include "platform/ui/winuser_layered.h"
// After the fixture: X's macros would break gtest's headers.
#include <X11/extensions/shape.h>

using namespace uitest;

namespace {

class XServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        TestDisplay() = server_.Start();
        ASSERT_FALSE(TestDisplay().empty()) << "Xvfb did not start";
        setenv("DISPLAY", TestDisplay().c_str(), 1);
        auto backend = vireola::ui::MakeX11Backend(TestDisplay().c_str());
        ASSERT_TRUE(backend);
        ASSERT_TRUE(vireola::ui::InstallBackend(std::move(backend)));
    }

private:
    Xvfb server_;
};

}  // namespace

std::string& uitest::TestDisplay() {
    static std::string display;
    return display;
}

namespace {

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

// A 32-bit picture in a memory DC, from which a layered window's frames are shown.
class LayeredPicture {
public:
    LayeredPicture(int width, int height) : width_(width), height_(height) {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        bmp_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        px = static_cast<uint32_t*>(bits);
        mem_ = CreateCompatibleDC(nullptr);
        old_ = SelectObject(mem_, bmp_);
    }
    ~LayeredPicture() {
        SelectObject(mem_, old_);
        DeleteDC(mem_);
        DeleteObject(bmp_);
    }
    LayeredPicture(const LayeredPicture&) = delete;
    LayeredPicture& operator=(const LayeredPicture&) = delete;

    BOOL ShowIn(HWND top, bool perPixel = true) {
        POINT src{0, 0};
        SIZE size{width_, height_};
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, static_cast<BYTE>(perPixel ? AC_SRC_ALPHA : 0)};
        return UpdateLayeredWindow(top, nullptr, nullptr, &size, mem_, &src, 0, &blend, ULW_ALPHA);
    }
    // Only the part said to have changed.
    BOOL ShowPartIn(HWND top, const RECT& part, bool perPixel = true) {
        POINT src{0, 0};
        SIZE size{width_, height_};
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, static_cast<BYTE>(perPixel ? AC_SRC_ALPHA : 0)};
        UPDATELAYEREDWINDOWINFO info{sizeof(info), nullptr, nullptr, &size,     mem_,
                                     &src,         0,       &blend,  ULW_ALPHA, &part};
        return UpdateLayeredWindowIndirect(top, &info);
    }

    uint32_t* px = nullptr;

private:
    int width_, height_;
    HBITMAP bmp_;
    HDC mem_;
    HGDIOBJ old_;
};

class X11Window : public ProbeTest {
protected:
    void SetUp() override {
        ProbeTest::SetUp();
        probe_->Background(kBackground);
    }
    // The rectangles the server cuts the window to, in its order: " x,y wxh" each.
    std::string BoundingShape(Window xid) {
        int count = 0, order = 0;
        XRectangle* shape = XShapeGetRectangles(probe_->dpy, xid, ShapeBounding, &count, &order);
        std::string said;
        for (int i = 0; i < count; ++i)
            said += " " + std::to_string(shape[i].x) + "," + std::to_string(shape[i].y) + " " +
                    std::to_string(shape[i].width) + "x" + std::to_string(shape[i].height);
        if (shape)
            XFree(shape);
        return said;
    }
    // A red window with a green child at (10, 10), 30 x 20, both painted.
    HWND RedWithGreenChild(int x, int y, int width, int height, HWND* child) {
        HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, x, y, width, height);
        *child = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 10, 30, 20, top);
        PaintWith(top, RGB(255, 0, 0));
        PaintWith(*child, RGB(0, 255, 0));
        InvalidateRect(top, nullptr, TRUE);
        return top;
    }
    // Another program's white window over the area, shown until Uncover.
    Window Cover(int x, int y, int width, int height) {
        Display* d = probe_->dpy;
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = 0xFFFFFF;
        Window cover = XCreateWindow(d, DefaultRootWindow(d), x, y, width, height, 0, CopyFromParent,
                                     InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        XMapRaised(d, cover);
        XSync(d, False);
        return cover;
    }
    void Uncover(Window cover) {
        XDestroyWindow(probe_->dpy, cover);
        XSync(probe_->dpy, False);
    }
    // xcompmgr without shadows, painting the desktop in its colour from the root's background pixmap
    // (grey without one); StopCompositor ends it and takes the pixmap away.
    void StartCompositor(Child* compositor) {
        Display* d = probe_->dpy;
        tile_ = XCreatePixmap(d, DefaultRootWindow(d), 1, 1, DefaultDepth(d, DefaultScreen(d)));
        GC gc = XCreateGC(d, tile_, 0, nullptr);
        XSetForeground(d, gc, kBackground);
        XFillRectangle(d, tile_, gc, 0, 0, 1, 1);
        XFreeGC(d, gc);
        XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_XROOTPMAP_ID", False), XA_PIXMAP, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&tile_), 1);
        XSync(d, False);
        ASSERT_TRUE(compositor->Spawn({"xcompmgr", "-n"}));
        ASSERT_TRUE(WaitFor([&] { return XGetSelectionOwner(d, CompositorSelection()) != None; }));
    }
    void StopCompositor(Child* compositor) {
        Display* d = probe_->dpy;
        XDeleteProperty(d, DefaultRootWindow(d), XInternAtom(d, "_XROOTPMAP_ID", False));
        XFreePixmap(d, tile_);
        // The server lets the selection go only once it has seen the compositor's connection close.
        compositor->Stop();
        EXPECT_TRUE(WaitFor([&] { return XGetSelectionOwner(d, CompositorSelection()) == None; }));
    }
    Atom CompositorSelection() { return XInternAtom(probe_->dpy, "_NET_WM_CM_S0", False); }
    // Waits until the screen pixel is near the colour; reports what it saw.
    ::testing::AssertionResult ScreenShows(int x, int y, uint32_t rgb) {
        uint32_t seen = 0;
        if (WaitFor([&] { return Near(seen = probe_->Pixel(x, y), rgb); }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << std::hex << "pixel (" << std::dec << x << ", " << y << ") is "
                                             << std::hex << seen << ", not " << rgb;
    }

private:
    Pixmap tile_ = None;
};

TEST_F(X11Window, ShowsItsPixelsWithItsChildren) {
    HWND child = nullptr;
    RedWithGreenChild(50, 60, 120, 80, &child);
    EXPECT_TRUE(ScreenShows(55, 65, 0xFF0000));
    EXPECT_TRUE(ScreenShows(65, 75, 0x00FF00));
    EXPECT_TRUE(ScreenShows(49, 65, kBackground));
    EXPECT_TRUE(ScreenShows(170, 140, kBackground));
}

// The shared-memory segments mapped into this process.
size_t SharedSegments() {
    std::ifstream maps("/proc/self/maps");
    size_t n = 0;
    for (std::string line; std::getline(maps, line);)
        n += line.find("/SYSV") != std::string::npos;
    return n;
}

TEST_F(X11Window, APlainWindowGoesToTheDisplayFromItsOwnPixels) {
    const size_t before = SharedSegments();
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 50, 60, 400, 300);
    PaintWith(top, RGB(255, 0, 0));
    InvalidateRect(top, nullptr, TRUE);
    EXPECT_TRUE(ScreenShows(440, 350, 0xFF0000));
    // A part painted again shows; the rest stays.
    PaintWith(top, RGB(0, 255, 0));
    RECT part{100, 100, 300, 200};
    InvalidateRect(top, &part, FALSE);
    EXPECT_TRUE(ScreenShows(250, 200, 0x00FF00));
    EXPECT_TRUE(ScreenShows(60, 70, 0xFF0000));
    // No second copy of its pixels is kept for the display.
    EXPECT_EQ(SharedSegments(), before);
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
    // A region beyond the window is kept within it (a compositing manager would take the rest as the
    // window's), also as the window grows into it.
    SetWindowRgn(top, CreateRectRgn(0, 0, 130, 130), TRUE);
    const Window xid = XWindowOf(top, "region");
    EXPECT_TRUE(WaitFor([&] { return BoundingShape(xid) == " 0,0 100x100"; })) << BoundingShape(xid);
    SetWindowPos(top, nullptr, 0, 0, 120, 120, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(WaitFor([&] { return BoundingShape(xid) == " 0,0 120x120"; })) << BoundingShape(xid);
}

// The screenshot of the done-when: a shaped, semi-transparent window with a child, blended by a
// compositor over the desktop.
TEST_F(X11Window, CompositorBlendsShapedTranslucentWindowWithChild) {
    Child compositor;
    ASSERT_NO_FATAL_FAILURE(StartCompositor(&compositor));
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
    EXPECT_TRUE(ScreenShows(250, 220, 0x80007F));     // red at half alpha over blue
    EXPECT_TRUE(ScreenShows(270, 270, 0x00807F));     // the child's green, at the same alpha
    EXPECT_TRUE(ScreenShows(210, 210, kBackground));  // cut away by the region
    EXPECT_TRUE(ScreenShows(310, 250, kBackground));
    // Blended, a window is never cut: clear, it still takes the pointer.
    EXPECT_TRUE(vireola::ui::LayeredWindowTakesPointerWhenClear(top));
    DestroyWindow(top);
    StopCompositor(&compositor);
}

// Without a compositor, per-pixel alpha cannot blend: the pixels with alpha show opaque, the rest is
// cut away.
TEST_F(X11Window, PerPixelAlphaWithoutCompositorCutsClearPixels) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 300, 100, 80, 40, nullptr, WS_EX_LAYERED);
    LayeredPicture picture(80, 40);
    uint32_t* px = picture.px;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 80; ++x)
            px[y * 80 + x] = x < 40 ? 0 : 0xFF00FF00;  // clear left half, opaque green right half
    }
    ASSERT_TRUE(picture.ShowIn(top));
    // What the server has of the window, said when the cut does not show (seen once in many runs).
    const auto server = [&] {
        Window xid = XWindowOf(top, "per-pixel");
        XWindowAttributes a{};
        XGetWindowAttributes(probe_->dpy, xid, &a);
        return "depth " + std::to_string(a.depth) + ", shape" + BoundingShape(xid);
    };
    EXPECT_TRUE(ScreenShows(360, 120, 0x00FF00)) << server();
    EXPECT_TRUE(ScreenShows(310, 120, kBackground)) << server();
    // The next frames change a few pixels, as an animation does: those show, the rest stays.
    for (int y = 10; y < 20; ++y) {
        for (int x = 10; x < 20; ++x)
            px[y * 80 + x] = 0xFFFFFF00;  // opaque yellow where it was clear
        for (int x = 60; x < 70; ++x)
            px[y * 80 + x] = 0xFFFF0000;  // red in the green
    }
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_TRUE(picture.ShowIn(top));
        EXPECT_TRUE(ScreenShows(315, 115, 0xFFFF00));
        EXPECT_TRUE(ScreenShows(365, 115, 0xFF0000));
        EXPECT_TRUE(ScreenShows(350, 130, 0x00FF00));
        EXPECT_TRUE(ScreenShows(305, 130, kBackground));
    }
    // Pixels that stop showing are cut away again.
    for (int y = 10; y < 20; ++y) {
        for (int x = 10; x < 20; ++x)
            px[y * 80 + x] = 0;
    }
    ASSERT_TRUE(picture.ShowIn(top));
    EXPECT_TRUE(ScreenShows(315, 115, kBackground)) << server();
    EXPECT_TRUE(ScreenShows(365, 115, 0xFF0000));
}

// The cut follows the pixels exactly, in the server's own order: rows that show the same runs make one
// band, rows that differ or do not touch make bands of their own, also when only a part changed.
TEST_F(X11Window, PerPixelAlphaCutsInBandsOfRowsThatShowTheSame) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 300, 100, 80, 40, nullptr, WS_EX_LAYERED);
    LayeredPicture picture(80, 40);
    const auto fill = [&](int left, int top, int right, int bottom, uint32_t colour) {
        for (int y = top; y < bottom; ++y)
            std::fill(picture.px + y * 80 + left, picture.px + y * 80 + right, colour);
    };
    fill(0, 0, 80, 40, 0);
    fill(10, 0, 20, 10, 0xFF00FF00);
    fill(30, 0, 40, 10, 0xFF00FF00);
    fill(10, 15, 20, 25, 0xFF00FF00);
    fill(30, 15, 40, 25, 0x01000000);  // barely there, but there
    fill(10, 25, 40, 30, 0xFF00FF00);
    ASSERT_TRUE(picture.ShowIn(top));
    // The window is cut before its pixels go: once they show, the server has the shape.
    ASSERT_TRUE(ScreenShows(315, 105, 0x00FF00));
    EXPECT_TRUE(ScreenShows(315, 112, kBackground));
    const Window xid = XWindowOf(top, "bands");
    // First a box outside the window, which shows nothing (see ShapeFromPixelsLocked).
    EXPECT_EQ(BoundingShape(xid), " -1,-1 1x1 10,0 10x10 30,0 10x10 10,15 10x10 30,15 10x10 10,25 30x5");
    // The gap filled: the rows above and below it join into one band.
    fill(10, 10, 20, 15, 0xFF00FF00);
    fill(30, 10, 40, 15, 0xFF00FF00);
    ASSERT_TRUE(picture.ShowPartIn(top, RECT{0, 10, 80, 15}));
    ASSERT_TRUE(ScreenShows(315, 112, 0x00FF00));
    EXPECT_TRUE(ScreenShows(325, 112, kBackground));
    EXPECT_EQ(BoundingShape(xid), " -1,-1 1x1 10,0 10x25 30,0 10x25 10,25 30x5");
}

// A layered window given only the part of its picture that changed takes that part and keeps the rest
// as shown, also when what shows moves and the window is cut anew (as a scrolling lyric's is), and
// shows all of it again where another window uncovers it.
TEST_F(X11Window, ALayeredWindowTakesOnlyThePartThatChangedAndKeepsTheRest) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 300, 100, 80, 40, nullptr, WS_EX_LAYERED);
    LayeredPicture picture(80, 40);
    uint32_t* px = picture.px;
    const auto fill = [&](int left, int top, int right, int bottom, uint32_t colour) {
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x)
                px[y * 80 + x] = colour;
        }
    };
    fill(0, 0, 80, 40, 0);
    fill(40, 0, 80, 40, 0xFF00FF00);  // opaque green right half
    ASSERT_TRUE(picture.ShowIn(top));
    EXPECT_TRUE(ScreenShows(360, 120, 0x00FF00));
    // Yellow starts to show inside the part; red outside it is not taken.
    fill(10, 10, 20, 20, 0xFFFFFF00);
    fill(60, 10, 70, 20, 0xFFFF0000);
    ASSERT_TRUE(picture.ShowPartIn(top, RECT{10, 10, 20, 20}));
    EXPECT_TRUE(ScreenShows(315, 115, 0xFFFF00));
    EXPECT_TRUE(ScreenShows(365, 115, 0x00FF00));
    EXPECT_TRUE(ScreenShows(350, 130, 0x00FF00));
    EXPECT_TRUE(ScreenShows(305, 130, kBackground));
    // What shows moves left, as a line scrolls: the window is cut anew, the pixels that stayed stay.
    fill(30, 0, 40, 40, 0xFF00FF00);
    fill(70, 0, 80, 40, 0);
    ASSERT_TRUE(picture.ShowPartIn(top, RECT{30, 0, 80, 40}));
    const struct {
        int x, y;
        uint32_t rgb;
    } shown[] = {{335, 120, 0x00FF00}, {375, 120, kBackground}, {350, 130, 0x00FF00},
                 {365, 115, 0xFF0000}, {315, 115, 0xFFFF00},    {305, 130, kBackground}};
    for (const auto& p : shown)
        EXPECT_TRUE(ScreenShows(p.x, p.y, p.rgb)) << p.x << "," << p.y;
    Uncover(Cover(290, 90, 100, 60));
    for (const auto& p : shown)
        EXPECT_TRUE(ScreenShows(p.x, p.y, p.rgb)) << "uncovered " << p.x << "," << p.y;
}

// The alpha can change without the pixels: the same picture given per-pixel alpha shows its clear
// pixels clear, and given back a constant alpha shows them black: without a compositor the window is
// cut and uncut, under one all of it is blended anew.
TEST_F(X11Window, PerPixelAlphaOfAnUnchangedPictureCutsAndUncuts) {
    Child compositor;
    for (bool composited : {false, true}) {
        if (composited) {
            ASSERT_NO_FATAL_FAILURE(StartCompositor(&compositor));
        }
        HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 300, 100, 80, 40, nullptr, WS_EX_LAYERED);
        LayeredPicture picture(80, 40);
        for (int i = 0; i < 80 * 40; ++i)
            picture.px[i] = i % 80 < 40 ? 0 : 0xFF00FF00;
        const struct {
            bool perPixel;
            uint32_t clearShows;
        } steps[] = {{false, 0x000000}, {true, kBackground}, {false, 0x000000}};
        for (const auto& step : steps) {
            ASSERT_TRUE(picture.ShowIn(top, step.perPixel));
            EXPECT_TRUE(ScreenShows(360, 120, 0x00FF00));
            EXPECT_TRUE(ScreenShows(310, 120, step.clearShows))
                << (step.perPixel ? "per-pixel" : "constant") << (composited ? ", composited" : "");
        }
        DestroyWindow(top);
    }
    StopCompositor(&compositor);
}

// As on Windows, a layered window shows nothing before it is given its alpha or a picture, also under a
// compositor (its blank pixels showed black while its first picture was on its way); a first picture
// given in part shows the rest of the window as it now is: blank, black under a constant alpha.
TEST_F(X11Window, UnderACompositorALayeredWindowShowsNothingBeforeItsFirstPicture) {
    Child compositor;
    ASSERT_NO_FATAL_FAILURE(StartCompositor(&compositor));
    HWND layered = MakeWindow(WS_POPUP | WS_VISIBLE, 300, 100, 80, 40, nullptr, WS_EX_LAYERED);
    // Shown after it: once this window's picture shows, what the layered window showed at its
    // mapping has been sent before.
    HWND plain = MakeWindow(WS_POPUP | WS_VISIBLE, 420, 100, 40, 40);
    PaintWith(plain, RGB(0, 255, 0));
    InvalidateRect(plain, nullptr, TRUE);
    ASSERT_TRUE(ScreenShows(440, 120, 0x00FF00));
    EXPECT_EQ(probe_->Pixel(340, 120), kBackground);
    LayeredPicture picture(80, 40);
    std::fill(picture.px, picture.px + 80 * 40, 0xFF00FF00u);
    ASSERT_TRUE(picture.ShowPartIn(layered, RECT{10, 10, 20, 20}, false));
    EXPECT_TRUE(ScreenShows(315, 115, 0x00FF00));
    EXPECT_TRUE(ScreenShows(360, 130, 0x000000));
    DestroyWindow(plain);
    DestroyWindow(layered);
    StopCompositor(&compositor);
}

// A compositing manager that starts while layered windows exist, shown or hidden, blends them: their
// clear pixels show the desktop and half-clear ones blend with it. Once it ends, they are cut to
// their pixels again: clear pixels never turn black. Each keeps its title and its place.
TEST_F(X11Window, LayeredWindowsFollowACompositorThatComesAndGoes) {
    HWND shown = MakeWindow(WS_POPUP | WS_VISIBLE, 300, 100, 80, 40, nullptr, WS_EX_LAYERED);
    HWND hidden = MakeWindow(WS_POPUP, 300, 200, 80, 40, nullptr, WS_EX_LAYERED);
    LayeredPicture picture(80, 40);
    for (int i = 0; i < 80 * 40; ++i) {
        const int x = i % 80;
        picture.px[i] = x < 20 ? 0 : x < 40 ? 0x80008000u : 0xFF00FF00u;  // clear, half green, green
    }
    ASSERT_TRUE(picture.ShowIn(shown));
    ASSERT_TRUE(picture.ShowIn(hidden));
    const uint32_t halfBlended = 0x00807F;  // half green over the desktop's blue
    const auto depth = [&](HWND h, const std::string& title) {
        XWindowAttributes a{};
        XGetWindowAttributes(probe_->dpy, XWindowOf(h, title), &a);
        return a.depth;
    };
    const auto expectShows = [&](int top, bool blended, const char* when) {
        EXPECT_TRUE(ScreenShows(310, top + 20, kBackground)) << when;
        EXPECT_TRUE(ScreenShows(370, top + 20, 0x00FF00)) << when;
        if (blended) {
            EXPECT_TRUE(ScreenShows(330, top + 20, halfBlended)) << when;
        } else {
            EXPECT_TRUE(WaitFor([&] { return probe_->Pixel(330, top + 20) != kBackground; })) << when;
        }
    };
    expectShows(100, false, "before the compositor");
    EXPECT_FALSE(Near(probe_->Pixel(330, 120), halfBlended));
    EXPECT_EQ(depth(shown, "shown"), 24);

    Child compositor;
    ASSERT_NO_FATAL_FAILURE(StartCompositor(&compositor));
    EXPECT_TRUE(WaitFor([&] { return depth(shown, "shown") == 32; }));
    expectShows(100, true, "shown as the compositor came");
    ShowWindow(hidden, SW_SHOWNA);
    EXPECT_EQ(depth(hidden, "hidden"), 32);
    expectShows(200, true, "shown after the compositor came");

    StopCompositor(&compositor);
    EXPECT_TRUE(WaitFor([&] { return depth(shown, "shown") == 24 && depth(hidden, "hidden") == 24; }));
    for (int top : {100, 200}) {
        expectShows(top, false, "after the compositor went");
        EXPECT_FALSE(Near(probe_->Pixel(330, top + 20), halfBlended));
    }
    RECT r{};
    GetWindowRect(shown, &r);
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.top, 100);
    DestroyWindow(shown);
    DestroyWindow(hidden);
}

// A layered window drawn while hidden (as the desktop lyric is before it shows) shows those pixels
// once shown, and a change made while it is hidden again shows at the next showing.
TEST_F(X11Window, ALayeredWindowDrawnWhileHiddenShowsItsPixelsWhenShown) {
    HWND top = MakeWindow(WS_POPUP, 420, 300, 40, 30, nullptr, WS_EX_LAYERED);
    LayeredPicture picture(40, 30);
    for (uint32_t colour : {0xFF00FF00u, 0xFFFF0000u}) {
        std::fill(picture.px, picture.px + 40 * 30, colour);
        ASSERT_TRUE(picture.ShowIn(top));
        ASSERT_TRUE(ScreenShows(440, 315, kBackground));
        ShowWindow(top, SW_SHOWNA);
        EXPECT_TRUE(ScreenShows(440, 315, colour & 0xFFFFFF));
        ShowWindow(top, SW_HIDE);
    }
}

TEST_F(X11Window, ConstantAlphaZeroWithoutCompositorShowsNothing) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 300, 200, 80, 40, nullptr, WS_EX_LAYERED);
    PaintWith(top, RGB(255, 0, 0));
    ASSERT_TRUE(SetLayeredWindowAttributes(top, 0, 255, LWA_ALPHA));
    EXPECT_TRUE(ScreenShows(340, 220, 0xFF0000));
    // At alpha 0 the opaque panel would hide the desktop: the window is cut to nothing.
    ASSERT_TRUE(SetLayeredWindowAttributes(top, 0, 0, LWA_ALPHA));
    EXPECT_TRUE(ScreenShows(340, 220, kBackground));
    ASSERT_TRUE(SetLayeredWindowAttributes(top, 0, 128, LWA_ALPHA));
    EXPECT_TRUE(ScreenShows(340, 220, 0xFF0000));
}

// Cut away whole at alpha 0, a layered window still takes a press over it (in its region) as it
// would if it showed, also one that comes with the pointer's first move there; a click-through or
// hidden one lets it through to the window below.
TEST_F(X11Window, ConstantAlphaZeroWithoutCompositorStillTakesPressesUnlessClickThrough) {
    // A topmost tool window, as the desktop lyric's panel is: no window manager's.
    const DWORD layered = WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 300, 200, 80, 40, nullptr, layered);
    PaintWith(top, RGB(255, 0, 0));
    ASSERT_TRUE(SetLayeredWindowAttributes(top, 0, 0, LWA_ALPHA));
    ASSERT_TRUE(ScreenShows(340, 220, kBackground));
    // Another program's window under it, which hears of the presses that go through.
    Display* d = probe_->dpy;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.event_mask = ButtonPressMask;
    a.background_pixel = kBackground;
    const Window below =
        XCreateWindow(d, DefaultRootWindow(d), 250, 150, 400, 250, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWEventMask | CWBackPixel, &a);
    XLowerWindow(d, below);
    XMapWindow(d, below);
    XSync(d, False);
    TheLog().Watch({WM_LBUTTONDOWN});
    // Where a press goes that comes with the pointer's move from afar: "window" or "below". (Two
    // presses of the window at one place would be a double click.)
    const auto pressAt = [&](int x, int y) {
        MoveTo(5, 5);
        vireola::ui::test::SettleDisplay();  // the server has the window's changes
        TheLog().Clear();
        XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(d, Button1, True, CurrentTime);
        XTestFakeButtonEvent(d, Button1, False, CurrentTime);
        XSync(d, False);
        std::string went = "nowhere";
        WaitFor([&] {
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == ButtonPress && e.xbutton.window == below)
                    went = "below";
            }
            for (const auto& e : TheLog().entries)
                went = e.hwnd == top ? "window" : went;
            return went != "nowhere";
        });
        return went;
    };
    const auto exStyle = [&](DWORD ex) { SetWindowLongPtrW(top, GWL_EXSTYLE, static_cast<LONG_PTR>(ex)); };
    const struct {
        const char* step;
        std::function<void()> change;
        int x, y;
        const char* goes;
    } steps[] = {
        {"cut away", [] {}, 340, 220, "window"},
        {"moved",
         [&] { SetWindowPos(top, nullptr, 420, 260, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE); }, 460,
         280, "window"},
        {"where it was", [] {}, 340, 220, "below"},
        {"click-through", [&] { exStyle(layered | WS_EX_TRANSPARENT); }, 460, 280, "below"},
        {"in its region",
         [&] {
             exStyle(layered);
             SetWindowRgn(top, CreateRectRgn(0, 0, 40, 40), TRUE);
         },
         430, 280, "window"},
        {"out of its region", [] {}, 480, 280, "below"},
        {"hidden", [&] { ShowWindow(top, SW_HIDE); }, 430, 280, "below"},
        {"shown again", [&] { ShowWindow(top, SW_SHOWNA); }, 445, 295, "window"},
    };
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(pressAt(step.x, step.y), step.goes) << step.step;
        // What the window layer tells of it: the lyric's hover waits for the pointer's messages then.
        EXPECT_EQ(vireola::ui::LayeredWindowTakesPointerWhenClear(top),
                  step.step != std::string("click-through"))
            << step.step;
    }
    EXPECT_TRUE(ScreenShows(430, 280, kBackground)) << "the window shows";
    XDestroyWindow(d, below);
    MoveTo(5, 5);
}

TEST_F(X11Window, TheCursorPositionComesFromTheServerAlsoOverNoWindowOfTheProgram) {
    POINT before{};
    ASSERT_TRUE(GetCursorPos(&before));
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 300, 200, 80, 40);
    PaintWith(top, RGB(255, 0, 0));
    ASSERT_TRUE(ScreenShows(340, 220, 0xFF0000));
    // Seen over the window, then left it: no event of the program says where it went after that.
    MoveTo(340, 220);
    POINT pt{};
    ASSERT_TRUE(WaitFor([&] { return GetCursorPos(&pt) && pt.x == 340 && pt.y == 220; }));
    for (const POINT& to : {POINT{7, 9}, POINT{20, 500}, POINT{640, 30}}) {
        MoveTo(to.x, to.y);  // the server has it once MoveTo returns
        ASSERT_TRUE(GetCursorPos(&pt));
        EXPECT_EQ(pt.x, to.x);
        EXPECT_EQ(pt.y, to.y);
    }
    DestroyWindow(top);
    MoveTo(before.x, before.y);  // where the tests after this one expect it
}

bool WasLogged(HWND h, UINT msg, WPARAM w) {
    for (auto& e : TheLog().entries) {
        if (e.hwnd == h && e.msg == msg && e.wParam == w)
            return true;
    }
    return false;
}

bool Viewable(Display* dpy, Window xid) {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy, xid, &a) && a.map_state == IsViewable;
}

TEST_F(X11Window, StackingFollowsZOrderWithTopmostBand) {
    HWND a = MakeWindow(WS_POPUP | WS_VISIBLE, 400, 300, 100, 100);
    HWND b = MakeWindow(WS_POPUP | WS_VISIBLE, 450, 350, 100, 100);
    PaintWith(a, RGB(255, 0, 0));
    PaintWith(b, RGB(0, 255, 0));
    EXPECT_TRUE(ScreenShows(470, 370, 0x00FF00));
    SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(ScreenShows(470, 370, 0xFF0000));
    SetWindowPos(b, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(ScreenShows(470, 370, 0x00FF00));
    // HWND_TOP and activation stay inside the band: the topmost window stays above.
    SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetActiveWindow(a);
    EXPECT_EQ(GetWindow(a, GW_HWNDFIRST), b);
    EXPECT_TRUE(ScreenShows(470, 370, 0x00FF00));
    SetWindowPos(b, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(ScreenShows(470, 370, 0xFF0000));
}

// A tool tip is no window manager's window (one would frame it, list it among the program's windows
// and may move the focus to it), although its class gives it its styles only as it is made; a plain
// pop-up stays the window manager's.
TEST_F(X11Window, AToolTipIsNoWindowManagersWindow) {
    HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, nullptr,
                               nullptr, nullptr, nullptr);
    ASSERT_TRUE(tip);
    HWND plain = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    const auto unmanaged = [&](HWND h, const char* title) {
        XWindowAttributes a{};
        const Window xid = XWindowOf(h, title);
        return xid != None && XGetWindowAttributes(probe_->dpy, xid, &a) && a.override_redirect;
    };
    EXPECT_TRUE(unmanaged(tip, "tip"));
    EXPECT_FALSE(unmanaged(plain, "plain"));
    DestroyWindow(tip);
}

// The display system's word that a window got the focus can come after the program activated
// another: it is old news, and must not raise the window over the newer one.
TEST_F(X11Window, AFocusReportedAfterANewerActivationIsOldNews) {
    HWND a = FocusedWindow(400, 300);
    HWND b = FocusedWindow(450, 350);
    SetActiveWindow(a);
    ASSERT_EQ(GetWindow(a, GW_HWNDFIRST), a);
    // As the event thread reports b's focus seen just before a's activation reached the server.
    vireola::ui::OnNativeActivated(b, true, false);
    bool handled = false;
    vireola::ui::RunOnWindowThread(a, [&] { handled = true; });  // after the report, in order
    ASSERT_TRUE(WaitFor([&] { return handled; }));
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDFIRST), a);
}

// A hidden window's place among the server's windows is nobody's to keep (a window manager may put
// it anywhere): the shown windows are stacked among themselves whatever it is.
TEST_F(X11Window, HiddenWindowsDoNotDecideTheStackingOfShownOnes) {
    HWND a = MakeWindow(WS_POPUP | WS_VISIBLE, 400, 300, 100, 100);
    // Settled, so that no late activation of b moves it over the hidden window made next.
    HWND b = FocusedWindow(450, 350);
    HWND hidden = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    PaintWith(a, RGB(255, 0, 0));
    PaintWith(b, RGB(0, 255, 0));
    // Both were shown and painted while b settled, before they had a colour.
    InvalidateRect(a, nullptr, TRUE);
    InvalidateRect(b, nullptr, TRUE);
    EXPECT_TRUE(ScreenShows(470, 370, 0x00FF00));
    Window xid = XWindowOf(hidden, "hidden");
    ASSERT_NE(xid, None);
    XLowerWindow(probe_->dpy, xid);
    XSync(probe_->dpy, False);
    // Right under the hidden window, which is first: above every shown window.
    SetWindowPos(a, hidden, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(GetWindow(hidden, GW_HWNDNEXT), a);
    EXPECT_TRUE(ScreenShows(470, 370, 0xFF0000));
}

// The embedder decides an embedded window's size: one that resizes itself afterwards (as a GTK plug
// may, applying the size it was made with) is put back to fill its site.
TEST_F(X11Window, EmbeddedWindowIsKeptAtItsSiteSize) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 300, 200);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 20, 240, 150, top);
    auto site = vireola::ui::CreateEmbedSite(child, std::make_shared<vireola::ui::EmbedSiteEvents>());
    ASSERT_TRUE(site);
    site->Place();
    Display* d = probe_->dpy;
    Window client = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom info = XInternAtom(d, "_XEMBED_INFO", False);
    long flags[2] = {0, 1};  // version 0, mapped
    XChangeProperty(d, client, info, info, 32, PropModeReplace, reinterpret_cast<unsigned char*>(flags), 2);
    XReparentWindow(d, client, static_cast<Window>(site->Id()), 0, 0);
    XSync(d, False);
    const auto sizeIs = [&](unsigned width, unsigned height) {
        return WaitFor([&] {
            Window root;
            int x, y;
            unsigned w = 0, h = 0, border, depth;
            XGetGeometry(d, client, &root, &x, &y, &w, &h, &border, &depth);
            return x == 0 && y == 0 && w == width && h == height;
        });
    };
    EXPECT_TRUE(sizeIs(240, 150));
    XMoveResizeWindow(d, client, 5, 5, 1, 1);
    XSync(d, False);
    EXPECT_TRUE(sizeIs(240, 150));
    site.reset();
    XDestroyWindow(d, client);
    XSync(d, False);
}

// The pixels under a shown site are not sent (the site's window covers them); once the site goes,
// the window's own pixels there show, as they were last painted.
TEST_F(X11Window, PixelsUnderAnEmbedSiteShowWhenTheSiteGoes) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 300, 200);
    HWND view = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 20, 240, 150, top);
    PaintWith(top, RGB(255, 0, 0));
    PaintWith(view, RGB(255, 0, 0));
    auto site = vireola::ui::CreateEmbedSite(view, std::make_shared<vireola::ui::EmbedSiteEvents>());
    ASSERT_TRUE(site);
    site->Place();
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    EXPECT_TRUE(ScreenShows(105, 105, 0xFF0000));
    EXPECT_TRUE(ScreenShows(230, 195, 0xFFFFFF));  // the site's own background
    PaintWith(top, RGB(0, 255, 0));
    PaintWith(view, RGB(0, 255, 0));
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    EXPECT_TRUE(ScreenShows(105, 105, 0x00FF00));
    EXPECT_TRUE(ScreenShows(230, 195, 0xFFFFFF));
    site.reset();
    EXPECT_TRUE(ScreenShows(230, 195, 0x00FF00));
}

// A site follows its window when an ancestor moves or hides it, without its owner asking.
TEST_F(X11Window, AnEmbedSiteFollowsWhatItsWindowsAncestorsDo) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 300, 200);
    HWND page = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, top);
    HWND view = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 20, 240, 150, page);
    auto site = vireola::ui::CreateEmbedSite(view, std::make_shared<vireola::ui::EmbedSiteEvents>());
    ASSERT_TRUE(site);
    Display* d = probe_->dpy;
    const auto siteIs = [&](int x, int y, bool shown) {
        return WaitFor([&] {
            XWindowAttributes a{};
            XGetWindowAttributes(d, static_cast<Window>(site->Id()), &a);
            return a.x == x && a.y == y && (a.map_state != IsUnmapped) == shown;
        });
    };
    EXPECT_TRUE(siteIs(10, 20, true));
    SetWindowPos(page, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(siteIs(40, 60, true));
    ShowWindow(page, SW_HIDE);
    EXPECT_TRUE(siteIs(40, 60, false));
    ShowWindow(page, SW_SHOW);
    EXPECT_TRUE(siteIs(40, 60, true));
    site.reset();
}

// An embedded client hears its top-level window lose the focus as it heard it gain it (XEmbed's window
// activate and deactivate), so a page drops its focus look when the player goes to the background.
TEST_F(X11Window, AnEmbeddedClientHearsItsWindowGainAndLoseTheFocus) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 300, 200);
    HWND view = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 20, 240, 150, top);
    auto site = vireola::ui::CreateEmbedSite(view, std::make_shared<vireola::ui::EmbedSiteEvents>());
    ASSERT_TRUE(site);
    Display* d = probe_->dpy;
    const Atom xembed = XInternAtom(d, "_XEMBED", False);
    Window client = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom info = XInternAtom(d, "_XEMBED_INFO", False);
    long flags[2] = {0, 1};
    XChangeProperty(d, client, info, info, 32, PropModeReplace, reinterpret_cast<unsigned char*>(flags), 2);
    XReparentWindow(d, client, static_cast<Window>(site->Id()), 0, 0);
    XSync(d, False);
    std::vector<long> heard;
    const auto hears = [&](long message) {
        return WaitFor([&] {
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == ClientMessage && e.xclient.window == client && e.xclient.message_type == xembed)
                    heard.push_back(e.xclient.data.l[1]);
            }
            return std::find(heard.begin(), heard.end(), message) != heard.end();
        });
    };
    ASSERT_TRUE(hears(0));  // embedded
    Window root = 0, topXid = 0, *children = nullptr;
    unsigned count = 0;
    ASSERT_TRUE(XQueryTree(d, static_cast<Window>(site->Id()), &root, &topXid, &children, &count));
    if (children)
        XFree(children);
    Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 500, 400, 50, 50, 0, 0, 0);
    XMapWindow(d, other);
    XSync(d, False);
    const auto viewable = [&](Window w) {
        return WaitFor([&] {
            XWindowAttributes a{};
            XGetWindowAttributes(d, w, &a);
            return a.map_state == IsViewable;
        });
    };
    ASSERT_TRUE(viewable(other));
    ASSERT_TRUE(viewable(topXid));
    // The focus starts elsewhere, wherever an earlier test left it.
    XSetInputFocus(d, other, RevertToParent, CurrentTime);
    XSync(d, False);
    heard.clear();
    XSetInputFocus(d, topXid, RevertToParent, CurrentTime);
    XSync(d, False);
    EXPECT_TRUE(hears(1));  // window activate
    heard.clear();
    XSetInputFocus(d, other, RevertToParent, CurrentTime);
    XSync(d, False);
    EXPECT_TRUE(hears(2));  // window deactivate
    site.reset();
    XDestroyWindow(d, other);
    XDestroyWindow(d, client);
    XSync(d, False);
}

TEST_F(X11Window, MinimisedOwnerTakesItsOwnedWindowsAlong) {
    HWND owner = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 300, 100, 100);
    HWND owned = MakeWindow(WS_POPUP | WS_VISIBLE, 250, 300, 100, 100, owner);
    PaintWith(owner, RGB(255, 0, 0));
    PaintWith(owned, RGB(0, 255, 0));
    EXPECT_TRUE(ScreenShows(150, 350, 0xFF0000));
    EXPECT_TRUE(ScreenShows(300, 350, 0x00FF00));
    TheLog().Watch({WM_SHOWWINDOW, WM_SIZE});
    ShowWindow(owner, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(owner));
    EXPECT_FALSE(IsWindowVisible(owned));
    EXPECT_TRUE(WasLogged(owner, WM_SIZE, SIZE_MINIMIZED));
    EXPECT_TRUE(WasLogged(owned, WM_SHOWWINDOW, FALSE));
    EXPECT_TRUE(ScreenShows(150, 350, kBackground));
    EXPECT_TRUE(ScreenShows(300, 350, kBackground));
    ShowWindow(owner, SW_RESTORE);
    EXPECT_TRUE(IsWindowVisible(owned));
    EXPECT_TRUE(WasLogged(owner, WM_SIZE, SIZE_RESTORED));
    EXPECT_TRUE(ScreenShows(150, 350, 0xFF0000));
    EXPECT_TRUE(ScreenShows(300, 350, 0x00FF00));
}

// A window manager's minimise and restore become WM_SYSCOMMAND; a window that swallows the
// minimise stays (and is put back) on the screen.
TEST_F(X11Window, WindowManagerMinimiseAndRestoreAreSysCommands) {
    HWND h = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 80, 80);
    Window xid = XWindowOf(h, "wm minimise");
    ASSERT_NE(xid, None);
    Display* d = probe_->dpy;
    Atom wmState = XInternAtom(d, "WM_STATE", False);
    auto setState = [&](long state) {
        long data[2] = {state, None};
        XChangeProperty(d, xid, wmState, wmState, 32, PropModeReplace, reinterpret_cast<unsigned char*>(data),
                        2);
        if (state == IconicState) {
            XUnmapWindow(d, xid);
        } else {
            XMapWindow(d, xid);
        }
        XSync(d, False);
    };
    TheLog().Watch({WM_SYSCOMMAND});
    setState(IconicState);
    EXPECT_TRUE(WaitFor([&] { return IsIconic(h) != FALSE; }));
    EXPECT_TRUE(WasLogged(h, WM_SYSCOMMAND, SC_MINIMIZE));
    setState(NormalState);
    EXPECT_TRUE(WaitFor([&] { return !IsIconic(h); }));
    EXPECT_TRUE(WasLogged(h, WM_SYSCOMMAND, SC_RESTORE));

    TheLog().hooks[h] = [](UINT m, WPARAM w, LPARAM, LRESULT* r) {
        *r = 0;
        return m == WM_SYSCOMMAND && (w & 0xFFF0) == SC_MINIMIZE;
    };
    setState(IconicState);
    EXPECT_TRUE(WaitFor([&] { return Viewable(d, xid); }));
    EXPECT_FALSE(IsIconic(h));
}

TEST_F(X11Window, CloseBoxClosesThroughSysCommand) {
    HWND h = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 80, 80);
    Window xid = XWindowOf(h, "close box");
    ASSERT_NE(xid, None);
    TheLog().Watch({WM_SYSCOMMAND, WM_CLOSE});
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = xid;
    e.xclient.message_type = XInternAtom(probe_->dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(probe_->dpy, "WM_DELETE_WINDOW", False));
    XSendEvent(probe_->dpy, xid, False, NoEventMask, &e);
    XSync(probe_->dpy, False);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(h); }));
    EXPECT_EQ(TheLog().Sequence(h), (std::vector<Msg>{Sent(WM_SYSCOMMAND, SC_CLOSE), Sent(WM_CLOSE, 0, 0)}));
}

TEST_F(X11Window, MoveByAnotherProgramComesUpAsMoveAndSize) {
    HWND h = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 80, 80);
    Window xid = XWindowOf(h, "moved");
    ASSERT_NE(xid, None);
    TheLog().Watch({WM_MOVE, WM_SIZE});
    XMoveResizeWindow(probe_->dpy, xid, 222, 111, 130, 90);
    XSync(probe_->dpy, False);
    RECT rc{};
    EXPECT_TRUE(WaitFor([&] {
        GetWindowRect(h, &rc);
        return rc.left == 222 && rc.top == 111 && rc.right == 352 && rc.bottom == 201;
    }));
    EXPECT_TRUE(WasLogged(h, WM_SIZE, SIZE_RESTORED));
    EXPECT_FALSE(TheLog().Messages(h).empty());
}

TEST_F(X11Window, UncoveredPartIsShownAgain) {
    HWND h = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 100, 100);
    PaintWith(h, RGB(255, 0, 0));
    EXPECT_TRUE(ScreenShows(150, 150, 0xFF0000));
    Window cover = Cover(120, 120, 50, 50);
    EXPECT_TRUE(ScreenShows(150, 150, 0xFFFFFF));
    TheLog().Watch({WM_PAINT});
    Uncover(cover);
    EXPECT_TRUE(ScreenShows(150, 150, 0xFF0000));
    EXPECT_TRUE(TheLog().Messages(h).empty());  // from the kept pixels, without a repaint
}

// A window that has shown the same picture for a while lets its pixels go: the display keeps showing
// it. Drawing again (here a child's paint) brings the pixels back blank, and the window is painted
// whole, parent before child, before anything of it is shown again.
TEST_F(X11Window, AnIdleWindowLetsItsPixelsGoAndIsPaintedWholeBeforeItShowsAgain) {
    namespace t = vireola::ui::test;
    t::UseManualClock();
    HWND child = nullptr;
    HWND top = RedWithGreenChild(100, 100, 200, 150, &child);
    EXPECT_TRUE(ScreenShows(250, 200, 0xFF0000));
    EXPECT_TRUE(ScreenShows(125, 120, 0x00FF00));
    // The mapping's exposure, shown from the kept pixels, must not come in after the clock moved.
    t::SettleDisplay();
    Pump();
    t::AdvanceClock(1500);
    Pump();
    EXPECT_TRUE(t::HoldsPixels(top));
    t::AdvanceClock(1000);
    Pump();
    EXPECT_FALSE(t::HoldsPixels(top));
    EXPECT_EQ(probe_->Pixel(250, 200), 0xFF0000u);

    // Another colour for the parent: only a whole repaint shows it.
    PaintWith(top, RGB(255, 255, 0));
    TheLog().Watch({WM_PAINT});
    InvalidateRect(child, nullptr, TRUE);
    EXPECT_TRUE(ScreenShows(250, 200, 0xFFFF00));
    EXPECT_TRUE(ScreenShows(125, 120, 0x00FF00));
    EXPECT_TRUE(t::HoldsPixels(top));
    const auto& painted = TheLog().entries;
    ASSERT_GE(painted.size(), 2u);
    EXPECT_EQ(painted[0].hwnd, top);
    EXPECT_EQ(painted[1].hwnd, child);

    // Uncovered after the pixels went again: painted whole, and shown.
    t::AdvanceClock(2500);
    Pump();
    ASSERT_FALSE(t::HoldsPixels(top));
    PaintWith(top, RGB(255, 0, 255));
    Window cover = Cover(120, 120, 50, 50);
    EXPECT_TRUE(ScreenShows(160, 160, 0xFFFFFF));
    Uncover(cover);
    EXPECT_TRUE(ScreenShows(160, 160, 0xFF00FF));
    EXPECT_TRUE(ScreenShows(280, 230, 0xFF00FF));
    t::UseRealClock();
}

TEST_F(X11Window, PixelsNotShownYetOrOfALayeredWindowAreKept) {
    namespace t = vireola::ui::test;
    t::UseManualClock();
    HWND layered = MakeWindow(WS_POPUP | WS_VISIBLE, 10, 10, 60, 60, nullptr, WS_EX_LAYERED);
    SetLayeredWindowAttributes(layered, 0, 255, LWA_ALPHA);
    HWND held = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 10, 60, 60);
    for (HWND h : {layered, held})
        PaintWith(h, RGB(255, 0, 0));
    UpdateWindow(layered);
    UpdateWindow(held);
    EXPECT_TRUE(ScreenShows(130, 40, 0xFF0000));
    HDC dc = GetDC(held);
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    RECT all{0, 0, 60, 60};
    FillRect(dc, &all, green);  // shown when the DC is released
    DeleteObject(green);
    t::AdvanceClock(5000);
    Pump();
    EXPECT_TRUE(t::HoldsPixels(layered));
    EXPECT_TRUE(t::HoldsPixels(held));
    ReleaseDC(held, dc);
    EXPECT_TRUE(ScreenShows(130, 40, 0x00FF00));
    t::SettleDisplay();
    t::AdvanceClock(5000);
    Pump();
    EXPECT_TRUE(t::HoldsPixels(layered));
    EXPECT_FALSE(t::HoldsPixels(held));
    t::UseRealClock();
}

// GdiFlush returns once the display has what was presented: a window painted and flushed shows at
// once, with no waiting.
TEST_F(X11Window, GdiFlushReturnsOnceTheDisplayHasThePicture) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 300, 300, 120, 90);
    PaintWith(top, RGB(255, 0, 0));
    EXPECT_TRUE(ScreenShows(350, 350, 0xFF0000));
    PaintWith(top, RGB(0, 255, 0));
    InvalidateRect(top, nullptr, FALSE);
    UpdateWindow(top);
    EXPECT_TRUE(GdiFlush());
    EXPECT_EQ(probe_->Pixel(350, 350), 0x00FF00u);
}

// The windows of the root from the bottom up.
std::vector<Window> RootStacking(Display* d) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    std::vector<Window> order;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n))
        order.assign(children, children + n);
    if (children)
        XFree(children);
    return order;
}

// Makes the program believe a window manager runs, one that acts on nothing it is asked.
class PretendedManager {
public:
    explicit PretendedManager(Display* d) : d_(d), root_(DefaultRootWindow(d)) {
        check_ = XCreateSimpleWindow(d, root_, 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(d, root_, SubstructureNotifyMask);
        XChangeProperty(d, root_, Intern("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&check_), 1);
        XSync(d, False);
        // The program learns of a manager from the root's property change, on its reader thread: once
        // that has been read, every activation after is one under a manager (a pair of activations
        // with the news between them would raise the first window and leave the second to the manager).
        vireola::ui::test::SettleDisplay();
    }
    // Whether the program, activating a and then b, comes to ask the manager to activate b (xb).
    bool Asked(HWND a, HWND b, Window xb) {
        return WaitFor([&] {
            SetActiveWindow(a);
            SetActiveWindow(b);
            XSync(d_, False);
            XEvent e;
            bool seen = false;
            while (XCheckTypedEvent(d_, ClientMessage, &e))
                seen = seen ||
                       (e.xclient.message_type == Intern("_NET_ACTIVE_WINDOW") && e.xclient.window == xb);
            return seen;
        });
    }
    ~PretendedManager() { Stop(); }
    // Ends the manager; whether the program then comes to focus a (xa) itself, activating b and then a.
    bool End(HWND a, HWND b, Window xa) {
        Stop();
        return WaitFor([&] {
            SetActiveWindow(b);
            SetActiveWindow(a);
            Window focus;
            int revert;
            XGetInputFocus(d_, &focus, &revert);
            return focus == xa;
        });
    }

private:
    void Stop() {
        if (check_ == None)
            return;
        XSelectInput(d_, root_, NoEventMask);
        XDeleteProperty(d_, root_, Intern("_NET_SUPPORTING_WM_CHECK"));
        XDestroyWindow(d_, check_);
        XSync(d_, False);
        check_ = None;
    }
    ::Atom Intern(const char* name) { return XInternAtom(d_, name, False); }
    Display* d_;
    Window root_;
    Window check_;
};

// Under a window manager the window it activates is stacked by it: the program that comes to the news
// raises nothing for it, and what it raises while answering an activation the user has left since (the
// focus went on to another window meanwhile) never goes over the window the user is at now.
TEST_F(X11Window, AnActivationByTheWindowManagerRaisesNothingOverTheWindowTheUserIsAt) {
    HWND a = FocusedWindow(10, 10), c = FocusedWindow(120, 10), b = FocusedWindow(230, 10);
    const Window xa = XWindowOf(a, "wm a"), xc = XWindowOf(c, "wm c"), xb = XWindowOf(b, "wm b");
    Display* d = probe_->dpy;
    PretendedManager manager(d);
    ASSERT_TRUE(manager.Asked(a, b, xb));
    const auto above = [&](Window upper, Window lower) {
        EXPECT_TRUE(GdiFlush());
        const auto order = RootStacking(d);
        return std::find(order.begin(), order.end(), upper) > std::find(order.begin(), order.end(), lower);
    };
    // The manager gives a the focus: b, which it left above, stays there.
    ASSERT_TRUE(above(xb, xa));
    XSetInputFocus(d, xa, RevertToParent, CurrentTime);
    XSync(d, False);
    vireola::ui::OnNativeActivated(a, true, false);
    ASSERT_TRUE(WaitFor([&] { return GetActiveWindow() == a; }));
    Pump();
    EXPECT_TRUE(above(xb, xa)) << "the program raised the window the manager activated";

    // While the program brings c back for a's activation, the user goes on to b.
    SetActiveWindow(b);
    XSetInputFocus(d, xb, RevertToParent, CurrentTime);
    bool answered = false;
    TheLog().hooks[a] = [&](UINT m, WPARAM w, LPARAM, LRESULT*) {
        if (m == WM_ACTIVATE && LOWORD(w) != WA_INACTIVE && !answered) {
            answered = true;
            SetWindowPos(c, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            XSetInputFocus(d, xb, RevertToParent, CurrentTime);
            XSync(d, False);
        }
        return false;
    };
    XSetInputFocus(d, xa, RevertToParent, CurrentTime);
    XSync(d, False);
    ASSERT_TRUE(WaitFor([&] { return answered && GetActiveWindow() == b; }));
    Pump();
    EXPECT_TRUE(above(xb, xc)) << "what the program raised for an activation the user had left went over b";
    TheLog().hooks.erase(a);

    // Without the manager the program focuses its windows itself again.
    EXPECT_TRUE(manager.End(a, b, xa));
}

// Whether a window manager runs is read once, and again when the root's property changes: one that
// starts after the program is asked to activate its windows, and when it has gone they are focused
// directly again.
TEST_F(X11Window, AWindowManagerStartedLaterIsAskedToActivate) {
    HWND a = FocusedWindow(10, 10, 50, 50);
    HWND b = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 10, 50, 50);
    const Window xa = XWindowOf(a, "later wm a"), xb = XWindowOf(b, "later wm b");
    PretendedManager manager(probe_->dpy);
    EXPECT_TRUE(manager.Asked(a, b, xb));
    EXPECT_TRUE(manager.End(a, b, xa));
}

}  // namespace
