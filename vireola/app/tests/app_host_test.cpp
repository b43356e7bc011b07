#include <gtest/gtest.h>

#include "UILibs/ui_base/controls/bk_skin_scrollbar.h"
#include "UILibs/ui_base/tests/element_fixture.h"
#include "platform/ui/winuser_extras.h"
#include "vireola/app/app.h"

namespace {

// A native window marked for skinned scroll bars: its bars' values go to the property while the
// scroll-bar functions are routed through the skin framework, to the window's own bar otherwise.
class AppHostTest : public elementtest::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        marked =
            CreateWindowExW(0, u"Edit", u"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(marked, nullptr);
        SetPropW(marked, BK_PROP_SKINSB, &bars);
        SetScrollRange(marked, SB_VERT, 0, 100, FALSE);
    }
    void TearDown() override {
        DestroyWindow(marked);
        UiFixture::TearDown();
    }
    int NativePos() {
        SCROLLINFO got{sizeof got, SIF_POS, 0, 0, 0, 0, 0};
        vireola::ui::SystemScrollBarFunctions().GetScrollInfo(marked, SB_VERT, &got);
        return got.nPos;
    }

    BkSkinScrollBars bars;
    HWND marked = nullptr;
};

TEST_F(AppHostTest, RoutesTheScrollBarFunctionsThroughTheSkinFrameworkWhileItLives) {
    WTL::CAppModule module;
    {
        CAppHost host(&module);
        SetScrollRange(marked, SB_VERT, 0, 100, FALSE);
        SetScrollPos(marked, SB_VERT, 30, FALSE);
        EXPECT_EQ(bars.bars[SB_VERT].nPos, 30);
        EXPECT_EQ(NativePos(), 0);
    }
    // Gone with the host: the window's own bar answers again.
    SetScrollPos(marked, SB_VERT, 60, FALSE);
    EXPECT_EQ(NativePos(), 60);
    EXPECT_EQ(bars.bars[SB_VERT].nPos, 30);
}

}  // namespace
