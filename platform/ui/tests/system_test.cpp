#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/base/last_error.h"
#include "platform/kernel/thread.h"
#include "platform/ui/tests/ui_test_support.h"
#include "platform/ui/uxtheme.h"

using namespace uitest;

namespace {

TEST(RegisteredMessages, SameNameSameNumberInTheRegisteredRange) {
    UINT a = RegisterWindowMessageW(u"TaskbarCreated");
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageW(u"taskbarcreated"), a);
    EXPECT_NE(RegisterWindowMessageW(u"Another"), a);
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
    EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
}

TEST(ThreadInput, AttachesOnlyThreadsWithQueues) {
    MSG m;
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // gives this thread its queue
    DWORD me = GetCurrentThreadId();
    std::promise<DWORD> id;
    std::promise<void> done;
    std::thread t([&] {
        MSG own;
        PeekMessageW(&own, nullptr, 0, 0, PM_NOREMOVE);
        id.set_value(GetCurrentThreadId());
        done.get_future().wait();
    });
    DWORD other = id.get_future().get();
    EXPECT_TRUE(AttachThreadInput(me, other, TRUE));
    EXPECT_FALSE(AttachThreadInput(me, me, TRUE));
    done.set_value();
    t.join();
    EXPECT_FALSE(AttachThreadInput(me, other, TRUE));  // its queue went with it
}

TEST(Themes, NoThemeIsActive) {
    EXPECT_FALSE(IsThemeActive());
    EXPECT_EQ(OpenThemeData(nullptr, u"BUTTON"), nullptr);
    EXPECT_EQ(DrawThemeBackground(nullptr, nullptr, BP_CHECKBOX, 1, nullptr, nullptr), E_HANDLE);
    EXPECT_EQ(SetWindowTheme(nullptr, u"", u""), S_OK);
}

int Counting(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw);
int g_calls = 0;
int Counting(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
    ++g_calls;
    return vireola::ui::SystemScrollBarFunctions().SetScrollInfo(hwnd, bar, info, redraw);
}

class ScrollHookTest : public UiTest {};

TEST_F(ScrollHookTest, ReplacementsSeeTheCallsAndHandThemOn) {
    g_calls = 0;
    HWND w = MakeWindow(WS_POPUP | WS_VSCROLL, 0, 0, 100, 100);
    ScrollBarFunctions hooks{};
    hooks.SetScrollInfo = Counting;
    vireola::ui::InterceptScrollBarFunctions(&hooks);
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_POS, 0, 50, 0, 20, 0};
    EXPECT_EQ(SetScrollInfo(w, SB_VERT, &si, FALSE), 20);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), 20);  // a missing entry keeps the layer's own
    SetScrollPos(w, SB_VERT, 30, FALSE);      // the layer's own function does not reenter the hook
    EXPECT_EQ(g_calls, 1);
    vireola::ui::InterceptScrollBarFunctions(nullptr);
    SetScrollInfo(w, SB_VERT, &si, FALSE);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), 20);
}

}  // namespace
