#include <gtest/gtest.h>

#include <thread>

#include "UILibs/ui_base/controls/bk_api_hook.h"
#include "UILibs/ui_base/bkres/bk_skin.h"
#include "UILibs/ui_base/bkres/bk_skin_pool.h"
#include "UILibs/ui_base/controls/bk_skin_scrollbar.h"
#include "UILibs/ui_base/tests/element_fixture.h"
#include "UILibs/ui_base/tests/skin_fixture.h"
#include "platform/kernel/thread.h"
#include "platform/ui/ui_test.h"
#include "testing/image_builder.h"

namespace {

namespace uitest = vireola::ui::test;
using skintest::kArgbBlue;
using skintest::kArgbGreen;
using skintest::kArgbRed;
using vireola::testing::MakeBandsPng;

int g_counted = 0;
int Counting(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
    ++g_counted;
    return vireola::ui::SystemScrollBarFunctions().SetScrollInfo(hwnd, bar, info, redraw);
}
int Other(HWND, int, LPCSCROLLINFO, BOOL) {
    return -1;
}
void NotAScrollFunction() {}

class HookEngine : public elementtest::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        g_counted = 0;
        window = CreateWindowExW(0, u"Edit", u"", WS_POPUP | WS_VSCROLL, 0, 0, 50, 50, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        bkhook::TransactionAbort();
        DestroyWindow(window);
        UiFixture::TearDown();
    }
    void SetPos(int pos) {
        SCROLLINFO si{sizeof si, SIF_RANGE | SIF_POS, 0, 100, 0, pos, 0};
        SetScrollInfo(window, SB_VERT, &si, FALSE);
    }
    HWND window = nullptr;
};

TEST_F(HookEngine, TransactionsRedirectWholeOrNotAtAll) {
    int (*saved)(HWND, int, LPCSCROLLINFO, BOOL) = ::SetScrollInfo;
    EXPECT_EQ(bkhook::CodeFromPointer(reinterpret_cast<void*>(saved)),
              reinterpret_cast<void*>(vireola::ui::SystemScrollBarFunctions().SetScrollInfo));
    EXPECT_EQ(bkhook::CodeFromPointer(reinterpret_cast<void*>(&Other)), reinterpret_cast<void*>(&Other));

    // One transaction at a time, and only its owner adds to it.
    ASSERT_EQ(bkhook::TransactionBegin(), 0);
    EXPECT_EQ(bkhook::TransactionBegin(), ERROR_INVALID_OPERATION);
    LONG fromOther = 0;
    std::thread([&] { fromOther = bkhook::Attach(&saved, &Counting); }).join();
    EXPECT_EQ(fromOther, ERROR_INVALID_OPERATION);
    EXPECT_EQ(bkhook::UpdateThread(GetCurrentThread()), 0);

    // A function the engine cannot redirect spoils the transaction: nothing of it takes effect.
    void (*plain)() = &NotAScrollFunction;
    EXPECT_EQ(bkhook::Attach(&saved, &Counting), 0);
    EXPECT_EQ(bkhook::Attach(&plain, &NotAScrollFunction), 0);  // onto itself: nothing queued
    EXPECT_EQ(bkhook::Attach(
                  &plain, +[] {}),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(bkhook::Detach(&saved, &Counting), ERROR_INVALID_HANDLE);  // the error stays
    EXPECT_EQ(bkhook::TransactionCommit(), ERROR_INVALID_HANDLE);
    SetPos(10);
    EXPECT_EQ(g_counted, 0);
    EXPECT_EQ(saved, &::SetScrollInfo);

    // Attached: every caller reaches the replacement, which reaches the layer through the variable.
    ASSERT_EQ(bkhook::TransactionBegin(), 0);
    EXPECT_EQ(bkhook::Attach(&saved, &Counting), 0);
    EXPECT_EQ(bkhook::Attach(&saved, &Other), ERROR_INVALID_BLOCK);  // one replacement a function
    bkhook::TransactionAbort();
    ASSERT_EQ(bkhook::TransactionBegin(), 0);
    EXPECT_EQ(bkhook::Attach(&saved, &Counting), 0);
    EXPECT_EQ(bkhook::TransactionCommit(), 0);
    EXPECT_EQ(reinterpret_cast<void*>(saved),
              reinterpret_cast<void*>(vireola::ui::SystemScrollBarFunctions().SetScrollInfo));
    SetPos(20);
    EXPECT_EQ(g_counted, 1);
    EXPECT_EQ(GetScrollPos(window, SB_VERT), 20);

    // A detach naming another replacement fails and leaves the interception in place.
    ASSERT_EQ(bkhook::TransactionBegin(), 0);
    EXPECT_EQ(bkhook::Detach(&saved, &Other), ERROR_INVALID_BLOCK);
    EXPECT_EQ(bkhook::TransactionCommit(), ERROR_INVALID_BLOCK);
    SetPos(30);
    EXPECT_EQ(g_counted, 2);

    ASSERT_EQ(bkhook::TransactionBegin(), 0);
    EXPECT_EQ(bkhook::Detach(&saved, &Counting), 0);
    EXPECT_EQ(bkhook::TransactionCommit(), 0);
    EXPECT_EQ(saved, &::SetScrollInfo);
    SetPos(40);
    EXPECT_EQ(g_counted, 2);
    EXPECT_EQ(GetScrollPos(window, SB_VERT), 40);
    EXPECT_EQ(bkhook::TransactionCommit(), ERROR_INVALID_OPERATION);  // none open
}

// A marked and an unmarked native window, 100 x 100, with the interception in and out.
class SkinScrollBars : public elementtest::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        skintest::CachePackage(
            {{"sb_bg.png", skintest::Bytes(MakeBandsPng(10, 10, {kArgbGreen}))},
             {"sb_arrow.png", skintest::Bytes(MakeBandsPng(3, 12, {kArgbRed, kArgbRed, kArgbRed, kArgbRed}))},
             {"sb_thumb.png",
              skintest::Bytes(MakeBandsPng(3, 12, {kArgbBlue, kArgbBlue, kArgbBlue, kArgbBlue}))}});
        BkSkinPool::LoadSkinXmlText(
            "<skins><scroll name=\"sb\" bg=\"sb_bg.png\" thumb=\"sb_thumb.png\" "
            "arrow1=\"sb_arrow.png\" arrow2=\"sb_arrow.png\"/></skins>");
        bars.skin = dynamic_cast<CBkSkinScroll*>(BkSkinPool::GetSkin("sb"));
        ASSERT_NE(bars.skin, nullptr);
        marked = Make();
        plain = Make();
        reference = Make();
        SetPropW(marked, BK_PROP_SKINSB, &bars);
    }
    void TearDown() override {
        RemoveScrollBarHooks();
        for (HWND w : {marked, plain, reference})
            DestroyWindow(w);
        BkSkinPool::Clear();
        UiFixture::TearDown();
    }
    static HWND Make() {
        HWND w = CreateWindowExW(0, u"Edit", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                                 nullptr, nullptr);
        EXPECT_NE(w, nullptr);
        return w;
    }
    // Every one of the eight functions on a window; what each answered and what the window then holds.
    static std::vector<long long> Exercise(HWND w) {
        std::vector<long long> out;
        SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 20, 40, 0};
        out.push_back(ShowScrollBar(w, SB_VERT, TRUE));
        out.push_back(SetScrollInfo(w, SB_VERT, &si, TRUE));
        out.push_back(SetScrollPos(w, SB_VERT, 95, TRUE));  // kept inside the range less the page
        out.push_back(GetScrollPos(w, SB_VERT));
        out.push_back(SetScrollRange(w, SB_HORZ, 5, 2, TRUE));
        int lo = -1, hi = -1;
        out.push_back(GetScrollRange(w, SB_HORZ, &lo, &hi));
        out.push_back(lo);
        out.push_back(hi);
        SCROLLINFO got{sizeof got, SIF_ALL, 0, 0, 0, 0, 0};
        out.push_back(GetScrollInfo(w, SB_VERT, &got));
        out.insert(out.end(), {got.nMin, got.nMax, got.nPage, got.nPos});
        out.push_back(EnableScrollBar(w, SB_BOTH, ESB_DISABLE_BOTH));
        out.push_back(SetScrollInfo(w, SB_CTL, &si, FALSE));  // no control bar here
        out.push_back(GetScrollPos(nullptr, SB_VERT));
        return out;
    }
    // What the ui layer itself holds for a window's vertical bar.
    static std::vector<int> Native(HWND w) {
        SCROLLINFO got{sizeof got, SIF_ALL, 0, 0, 0, 0, 0};
        vireola::ui::SystemScrollBarFunctions().GetScrollInfo(w, SB_VERT, &got);
        return {got.nMin, got.nMax, static_cast<int>(got.nPage), got.nPos,
                (GetWindowLongW(w, GWL_STYLE) & WS_VSCROLL) != 0};
    }
    BkSkinScrollBars bars;
    HWND marked = nullptr, plain = nullptr, reference = nullptr;
};

TEST_F(SkinScrollBars, OnlyAMarkedWindowGetsSkinnedBarsWhileTheHooksAreIn) {
    const std::vector<long long> without = Exercise(reference);
    const std::vector<int> untouched = Native(marked);
    const std::vector<uint32_t> before = [&] {
        int w, h;
        return uitest::ClientPixels(plain, &w, &h);
    }();
    InstallScrollBarHooks();

    // Unmarked: exactly as without the interception, pixels included.
    EXPECT_EQ(Exercise(plain), without);
    EXPECT_EQ(Native(plain), Native(reference));
    int w, h;
    EXPECT_EQ(uitest::ClientPixels(plain, &w, &h), before);

    // Marked: the same answers, but the values live in the property and the bar is the skin's.
    EXPECT_EQ(Exercise(marked), without);
    EXPECT_EQ(Native(marked), untouched);
    EXPECT_TRUE(bars.shown[SB_VERT]);
    EXPECT_EQ(bars.bars[SB_VERT].nPos, 80);
    EXPECT_EQ(bars.arrows[SB_VERT], static_cast<UINT>(ESB_DISABLE_BOTH));
    const RECT bar = BkSkinScrollBarRect(marked, SB_VERT);
    EXPECT_EQ(bar.left, 90);
    EXPECT_EQ(bar.bottom, 100);
    // Arrows at both ends, the thumb (16 of the 80 track pixels) at the end of the track, the
    // background between; the client area left of the bar is untouched.
    const struct {
        int y;
        uint32_t colour;
    } column[] = {{5, kArgbRed},   {20, kArgbGreen}, {70, kArgbGreen},
                  {80, kArgbBlue}, {88, kArgbBlue},  {95, kArgbRed}};
    for (const auto& c : column)
        EXPECT_EQ(uitest::ClientPixel(marked, 95, c.y), c.colour) << c.y;
    EXPECT_EQ(uitest::ClientPixel(marked, 50, 50), uitest::ClientPixel(plain, 50, 50));

    // Removed: the marked window's calls reach its native bar again.
    EXPECT_TRUE(RemoveScrollBarHooks());
    SetScrollPos(marked, SB_VERT, 7, FALSE);
    EXPECT_EQ(Native(marked)[3], 7);
    EXPECT_EQ(bars.bars[SB_VERT].nPos, 80);
    EXPECT_EQ(Exercise(plain), without);
}

TEST_F(SkinScrollBars, AFailedInstallLeavesEveryCallNative) {
    // Another transaction is open: the install cannot take place.
    ASSERT_EQ(bkhook::TransactionBegin(), 0);
    InstallScrollBarHooks();
    bkhook::TransactionAbort();
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_POS, 0, 50, 0, 9, 0};
    SetScrollInfo(marked, SB_VERT, &si, FALSE);
    EXPECT_EQ(Native(marked)[3], 9);
    EXPECT_EQ(bars.bars[SB_VERT].nPos, 0);
}

}  // namespace
