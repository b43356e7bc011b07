// The window core alone, as a tool without a display loads it: no drawing side is in the process.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/ui/backend.h"
#include "platform/ui/wingdi.h"
#include "platform/ui/winuser.h"

namespace {

std::string OwnMappedFiles() {
    std::ifstream maps("/proc/self/maps");
    std::ostringstream text;
    text << maps.rdbuf();
    return text.str();
}

struct Seen {
    int paints = 0;
    int posted = 0;
};
Seen seen;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT)
        ++seen.paints;
    if (msg == WM_USER + 7)
        ++seen.posted;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class WindowCoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vireola::ui::InstallBackend(vireola::ui::MakeHeadlessBackend());
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = u"CoreTestWindow";
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        ASSERT_NE(RegisterClassExW(&wc), 0);
    }
    void SetUp() override { seen = {}; }
};

TEST_F(WindowCoreTest, LoadsNoDrawingOrDisplayLibrary) {
    const std::string mapped = OwnMappedFiles();
    for (const char* library :
         {"libcairo", "libpango", "libX11", "libgdk_pixbuf", "libfontconfig", "libvireola_platform.so"})
        EXPECT_EQ(mapped.find(library), std::string::npos) << library;
}

TEST_F(WindowCoreTest, MessageOnlyWindowsCarryPostedMessages) {
    HWND hwnd =
        CreateWindowExW(0, u"CoreTestWindow", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(hwnd);
    ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 7, 0, 0));
    PostQuitMessage(0);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0)
        DispatchMessageW(&m);
    EXPECT_EQ(seen.posted, 1);
    EXPECT_TRUE(DestroyWindow(hwnd));
}

// With nothing to draw with, the default handling still validates what needs painting, so a shown
// window is not asked to paint over and over.
TEST_F(WindowCoreTest, DefaultPaintingValidatesWithoutDrawing) {
    HWND hwnd = CreateWindowExW(0, u"CoreTestWindow", u"shown", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_TRUE(hwnd);
    UpdateWindow(hwnd);
    InvalidateRect(hwnd, nullptr, TRUE);
    EXPECT_TRUE(GetUpdateRect(hwnd, nullptr, FALSE));
    UpdateWindow(hwnd);
    EXPECT_FALSE(GetUpdateRect(hwnd, nullptr, FALSE));
    const int paints = seen.paints;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
    EXPECT_EQ(seen.paints, paints);
    EXPECT_EQ(DefWindowProcW(hwnd, WM_ERASEBKGND, 0, 0), 0);
    EXPECT_TRUE(DestroyWindow(hwnd));
}

// The built-in classes come with the drawing side; without it they are unknown, not a crash.
TEST_F(WindowCoreTest, BuiltInClassesAreUnknown) {
    EXPECT_EQ(CreateWindowExW(0, u"BUTTON", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
              nullptr);
}

TEST_F(WindowCoreTest, RegionsAreMadeAndDeleted) {
    HRGN rgn = CreateRectRgn(0, 0, 10, 10);
    ASSERT_TRUE(rgn);
    EXPECT_TRUE(PtInRegion(rgn, 5, 5));
    EXPECT_FALSE(PtInRegion(rgn, 15, 5));
    EXPECT_TRUE(DeleteObject(rgn));
    EXPECT_FALSE(DeleteObject(rgn));
}

}  // namespace
