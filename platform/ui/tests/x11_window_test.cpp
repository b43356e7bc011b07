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

}  // namespace
