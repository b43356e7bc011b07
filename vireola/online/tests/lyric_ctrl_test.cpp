// The in-window lyric control on the headless display with the manual clock: where the lines stand for
// a play time, the frame timer that runs only while the lyric scrolls and shows, dragging and keys that
// ask the timer to seek, fonts, colours and the faded edges, and lyrics that are huge or empty.
#include "vireola/online/lyric_ctrl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/muldiv.h"

#include "platform/ui/ui_test.h"

namespace {

namespace uitest = vireola::ui::test;

constexpr COLORREF kNormal = 0x999999, kHighlight = 0x3E2CCB, kWhite = 0xFFFFFF;

class FakeTimer : public ILyricTimer {
public:
    int GetPlayingTime() override { return time; }
    BOOL SetPlayingTime(int ms) override {
        seeks.push_back(ms);
        return accept;
    }
    int time = 0;
    BOOL accept = TRUE;
    std::vector<int> seeks;
};

LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// 0x00RRGGBB of a 0xAARRGGBB pixel, as a COLORREF.
COLORREF AsColorRef(uint32_t pixel) {
    return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

std::u16string Lrc(int lines, int stepMs, int firstMs = 1000) {
    std::u16string text;
    for (int i = 0; i < lines; ++i) {
        const int ms = firstMs + i * stepMs;
        char line[64];
        std::snprintf(line, sizeof line, "[%02d:%02d.%02d]Line number %d\n", ms / 60000, ms / 1000 % 60,
                      ms % 1000 / 10, i);
        text += std::u16string(line, line + std::strlen(line));
    }
    return text;
}

class LyricCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::ResetAll();
        uitest::UseManualClock();
        ASSERT_TRUE(uitest::RegisterTestClass(u"LyricParent", ParentProc, 0));
        parent = CreateWindowExW(0, u"LyricParent", u"", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_TRUE(parent);
        RECT place{0, 0, 400, 272};
        ASSERT_TRUE(lyric.Create(parent, place));
        font = CreateFontW(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"DejaVu Sans");
        lyric.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        lyric.SetLyricTimer(&timer);
        lyric.SetColors(kNormal, kHighlight, kWhite);
        Pump();
    }
    void TearDown() override {
        lyric.DestroyWindow();
        DestroyWindow(parent);
        DeleteObject(font);
        uitest::ResetAll();
    }
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // One frame period later, with the play time moved on by the same.
    void Tick(int playMs = 50) {
        timer.time += playMs;
        uitest::AdvanceClock(50);
        Pump();
    }
    bool NeedsPaint() {
        RECT rc{};
        return GetUpdateRect(lyric.m_hWnd, &rc, FALSE) != 0;
    }
    std::vector<uint32_t> Pixels() {
        int w = 0, h = 0;
        return uitest::ClientPixels(lyric.m_hWnd, &w, &h);
    }
    // How many pixels of a client row are in the colour (within a small distance).
    int CountIn(const std::vector<uint32_t>& pixels, int y0, int y1, COLORREF colour) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < 400; ++x) {
                const COLORREF c = AsColorRef(pixels[static_cast<size_t>(y * 400 + x)]);
                n += std::abs(GetRValue(c) - GetRValue(colour)) < 8 &&
                     std::abs(GetGValue(c) - GetGValue(colour)) < 8 &&
                     std::abs(GetBValue(c) - GetBValue(colour)) < 8;
            }
        return n;
    }
    void Drag(int fromY, int toY) {
        lyric.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, fromY));
        lyric.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, toY));
    }

    HWND parent = nullptr;
    CLyricCtrl lyric;
    FakeTimer timer;
    HFONT font = nullptr;
};

TEST_F(LyricCtrlTest, LinesStandWhereThePlayTimePutsThem) {
    ASSERT_TRUE(lyric.LoadLyricText(u"[00:01.00]One\n[00:05.00]Two\n[00:09.00]Three\n"));
    ASSERT_EQ(lyric.Pitch(), 34);  // a 14-pixel font and 20 between lines
    struct Case {
        int time, index, offset;
    } cases[] = {
        {0, -1, 0},      // the introduction: the first line on its way to the middle
        {500, -1, 17},   //
        {1000, 0, 0},    //
        {3000, 0, 17},   // half-way to the next line's time, half a line up
        {9000, 2, 0},    // the last line scrolls over a minute
        {39000, 2, 17},  //
        {68999, 2, 34},  //
        {69000, 3, 34},  // a minute after the last line began, no line is current
        {4999, 0, 34},   // back again
    };
    for (const Case& c : cases) {
        lyric.SetPlayTime(c.time);
        EXPECT_EQ(lyric.CurrentIndex(), c.index) << c.time;
        EXPECT_EQ(lyric.ScrollOffset(), c.offset) << c.time;
    }
}

TEST_F(LyricCtrlTest, FramesRunOnlyWhileTheLyricScrollsAndShows) {
    lyric.StartAnimation();
    EXPECT_FALSE(lyric.IsTimerRunning()) << "no lines, nothing to scroll";
    timer.time = 1000;
    ASSERT_TRUE(lyric.LoadLyricText(u"[00:01.00]One\n[00:05.00]Two\n[00:09.00]Three\n"));
    EXPECT_TRUE(lyric.IsTimerRunning());
    Pump();
    // Each frame moves the text by what the time moved.
    for (int i = 1; i <= 4; ++i) {
        Tick(500);
        EXPECT_EQ(lyric.ScrollOffset(), MulDiv(500 * i, 34, 4000)) << i;
    }
    // Time standing still draws nothing; time going back redraws the lines around the current one.
    Pump();
    lyric.SendMessage(WM_TIMER, CLyricCtrl::kAnimTimerId, 0);
    EXPECT_FALSE(NeedsPaint());
    timer.time -= 100;
    lyric.SendMessage(WM_TIMER, CLyricCtrl::kAnimTimerId, 0);
    EXPECT_TRUE(NeedsPaint());
    timer.time += 100;

    // Hidden: the next frame stops the timer; shown again, the paint starts it.
    ShowWindow(parent, SW_HIDE);
    Tick();
    EXPECT_FALSE(lyric.IsTimerRunning());
    const int offset = lyric.ScrollOffset();
    Tick(1000);
    EXPECT_EQ(lyric.ScrollOffset(), offset);
    ShowWindow(parent, SW_SHOW);
    Pump();
    EXPECT_TRUE(lyric.IsTimerRunning());
    Tick();
    EXPECT_GT(lyric.ScrollOffset(), offset);

    lyric.StopAnimation(FALSE);
    EXPECT_FALSE(lyric.IsTimerRunning());
    EXPECT_GT(lyric.ScrollOffset(), 0);
    lyric.StopAnimation(TRUE);
    EXPECT_EQ(lyric.CurrentIndex(), -1);
    EXPECT_EQ(lyric.ScrollOffset(), 0);
}

TEST_F(LyricCtrlTest, ADragShowsItsTimeAndSeeksThereOnRelease) {
    timer.time = 1000;
    ASSERT_TRUE(lyric.LoadLyricText(u"[00:01.00]One\n[00:05.00]Two\n[00:09.00]Three\n"));
    struct Case {
        int distance;  // positive: the mouse moves down, showing earlier lines
        std::vector<int> seeks;
    } cases[] = {
        {-40, {5000 + MulDiv(6, 4000, 34)}},     // one line and 6 pixels up
        {40, {1000}},                            // above the first line: its start
        {-400, {9000 + MulDiv(34, 60000, 34)}},  // below the last line: its end
        {0, {}},                                 // released where it was pressed
    };
    for (const Case& c : cases) {
        timer.seeks.clear();
        Drag(136, 136 + c.distance);
        EXPECT_TRUE(lyric.IsDragging());
        Pump();
        lyric.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(200, 136 + c.distance));
        EXPECT_FALSE(lyric.IsDragging());
        EXPECT_EQ(timer.seeks, c.seeks) << c.distance;
        EXPECT_NE(GetCapture(), lyric.m_hWnd);
    }
    // Escape ends a drag without seeking.
    timer.seeks.clear();
    Drag(136, 60);
    lyric.SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(lyric.IsDragging());
    lyric.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(200, 60));
    EXPECT_TRUE(timer.seeks.empty());

    // With one line there is nothing to drag.
    ASSERT_TRUE(lyric.LoadLyricText(u"[00:01.00]Alone\n"));
    lyric.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 136));
    EXPECT_FALSE(lyric.IsDragging());
}

TEST_F(LyricCtrlTest, UpAndDownAskForTheNeighbouringLines) {
    timer.time = 6000;
    ASSERT_TRUE(lyric.LoadLyricText(u"[00:01.00]One\n[00:05.00]Two\n[00:09.00]Three\n"));
    lyric.SendMessage(WM_KEYDOWN, VK_UP, 0);
    lyric.SendMessage(WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(timer.seeks, (std::vector<int>{1000, 9000}));
    timer.seeks.clear();
    lyric.SetPlayTime(9500);
    lyric.SendMessage(WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_TRUE(timer.seeks.empty());
    // Without a timer nothing seeks, and the time is 0.
    lyric.SetLyricTimer(nullptr);
    lyric.SendMessage(WM_KEYDOWN, VK_UP, 0);
    EXPECT_TRUE(lyric.LoadLyricText(u"[00:01.00]One\n[00:05.00]Two\n"));
    EXPECT_EQ(lyric.CurrentIndex(), -1);
}

TEST_F(LyricCtrlTest, OnlyAFontChangesTheFontAndUnchangedColoursDrawNothing) {
    HBRUSH brush = CreateSolidBrush(0x123456);
    lyric.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(brush), TRUE);
    EXPECT_EQ(reinterpret_cast<HFONT>(lyric.SendMessage(WM_GETFONT, 0, 0)), font);
    DeleteObject(brush);
    HFONT big = CreateFontW(-30, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"DejaVu Sans");
    lyric.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(big), TRUE);
    EXPECT_EQ(reinterpret_cast<HFONT>(lyric.SendMessage(WM_GETFONT, 0, 0)), big);
    ASSERT_TRUE(lyric.LoadLyricText(u"[00:01.00]One\n[00:05.00]Two\n"));
    EXPECT_EQ(lyric.Pitch(), 50);
    lyric.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    DeleteObject(big);

    Pump();
    lyric.SetColors(kNormal, kHighlight, kWhite);
    EXPECT_FALSE(NeedsPaint());
    lyric.SetColors(kNormal, 0x149240, kWhite);
    EXPECT_TRUE(NeedsPaint());
}

TEST_F(LyricCtrlTest, TheCurrentLineStandsOutInTheMiddleAndTheEdgesFadeIntoTheBackground) {
    timer.time = 13000;
    ASSERT_TRUE(lyric.LoadLyricText(Lrc(20, 1000)));
    lyric.SetPlayTime(13000);  // line 12 current, at rest in the middle
    Pump();
    const auto pixels = Pixels();
    ASSERT_EQ(pixels.size(), 400u * 272u);
    const int cy = 136, pitch = 34;
    EXPECT_GT(CountIn(pixels, cy, cy + pitch, kHighlight), 20) << "no highlighted current line";
    EXPECT_EQ(CountIn(pixels, cy + pitch, 272, kHighlight), 0);
    EXPECT_GT(CountIn(pixels, cy + pitch, cy + 2 * pitch, kNormal), 20) << "no next line";
    // The outermost rows are the background; text b = 272 / 8 rows in keeps its colour.
    for (int y : {0, 271})
        EXPECT_EQ(CountIn(pixels, y, y + 1, kWhite), 400) << y;
    EXPECT_GT(CountIn(pixels, 34, 272 - 34, kNormal), 40);

    // Bands drawn alone, faded edges included and one starting amid the text, match the whole drawn
    // at once.
    for (const RECT band :
         {RECT{0, 0, 400, 40}, RECT{50, 120, 300, 180}, RECT{200, 100, 230, 200}, RECT{0, 250, 400, 272}}) {
        InvalidateRect(lyric.m_hWnd, &band, FALSE);
        Pump();
        EXPECT_EQ(Pixels(), pixels) << band.top;
    }
    // A printing DC that clips wider than the control (the parent's, 28 rows taller) gets the control
    // only, and the control draws as before.
    HDC wide = GetDC(parent);
    lyric.SendMessage(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(wide), 0);
    ReleaseDC(parent, wide);
    InvalidateRect(lyric.m_hWnd, nullptr, FALSE);
    Pump();
    EXPECT_EQ(Pixels(), pixels);
}

TEST_F(LyricCtrlTest, ScrolledLinesFollowTheirTextTheCurrentLineTheColoursAndTheFont) {
    // Lines are drawn once and copied at each frame: whatever a line shows must come back when it
    // changes.
    timer.time = 13000;
    ASSERT_TRUE(lyric.LoadLyricText(Lrc(20, 1000)));
    lyric.SetPlayTime(13000);
    Pump();
    const auto first = Pixels();
    std::u16string other = Lrc(20, 1000);
    for (size_t at = other.find(u"Line"); at != std::u16string::npos; at = other.find(u"Line", at))
        other.replace(at, 4, u"Word");
    ASSERT_TRUE(lyric.LoadLyricText(other));
    Pump();
    EXPECT_TRUE(Pixels() != first);
    ASSERT_TRUE(lyric.LoadLyricText(Lrc(20, 1000)));
    Pump();
    EXPECT_TRUE(Pixels() == first);

    const int cy = 136, pitch = 34;
    lyric.SetPlayTime(14000);  // line 13 current: line 12 above it goes back to the normal colour
    Pump();
    auto pixels = Pixels();
    EXPECT_EQ(CountIn(pixels, cy - pitch, cy, kHighlight), 0);
    EXPECT_GT(CountIn(pixels, cy - pitch, cy, kNormal), 20);
    EXPECT_GT(CountIn(pixels, cy, cy + pitch, kHighlight), 20);

    lyric.SetColors(kNormal, 0x149240, kWhite);
    Pump();
    pixels = Pixels();
    EXPECT_EQ(CountIn(pixels, cy, cy + pitch, kHighlight), 0);
    EXPECT_GT(CountIn(pixels, cy, cy + pitch, 0x149240), 20);

    HFONT bold = CreateFontW(-14, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"DejaVu Sans");
    const auto regular = Pixels();
    lyric.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(bold), TRUE);
    Pump();
    EXPECT_GT(CountIn(Pixels(), cy, cy + pitch, 0x149240), CountIn(regular, cy, cy + pitch, 0x149240));
    lyric.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    DeleteObject(bold);
}

TEST_F(LyricCtrlTest, AScrollStepRepaintsTheInkedColumnsAndShowsWhatAWholeRepaintShows) {
    // One line as wide as the window among narrow ones: while it is near, a step repaints every column,
    // its last rows included as it leaves the top edge between two line changes; once it is gone, only
    // the narrow lines' columns.
    // Its letters carry stacks of marks above and below that ink past the font's height, to the edges
    // of the line's slot.
    std::u16string wide;
    for (int i = 0; i < 30; ++i)
        wide += u"W\u0308\u0308\u0308\u0308\u0308\u0308\u0324\u0324\u0324\u0324\u0324\u0324";
    std::u16string text;
    for (int i = 0; i < 30; ++i) {
        char time[32];
        std::snprintf(time, sizeof time, "[00:%02d.00]", i + 1);
        text += std::u16string(time, time + std::strlen(time)) + (i == 5 ? wide : u"iii") + u"\n";
    }
    lyric.MoveWindow(0, 0, 400, 280);  // the middle at 140: lines do not leave at line changes only
    timer.time = 11000;
    ASSERT_TRUE(lyric.LoadLyricText(text));
    lyric.StartAnimation();
    Pump();
    int narrow = 0, whole = 0;
    // Steps of 200 ms, some 7 pixels: a leaving line showed several rows the step before.
    for (int step = 0; step < 10; ++step) {
        timer.time += 200;
        lyric.SendMessage(WM_TIMER, CLyricCtrl::kAnimTimerId, 0);
        RECT update{};
        if (GetUpdateRect(lyric.m_hWnd, &update, FALSE))
            ++(update.right - update.left < 100 ? narrow : whole);
        Pump();
        const auto stepped = Pixels();
        InvalidateRect(lyric.m_hWnd, nullptr, FALSE);
        Pump();
        ASSERT_TRUE(Pixels() == stepped) << "a step left other pixels than a whole repaint at " << timer.time;
    }
    EXPECT_GT(whole, 0);
    EXPECT_GT(narrow, 3);
}

TEST_F(LyricCtrlTest, AScrollingLyricDrawsEachLineOncePerLook) {
    // Twelve lines scroll by, one a second, a frame every 50 ms: a line is drawn as it comes in, as the
    // current one and at most once more after it, not at the frames between.
    timer.time = 10000;
    ASSERT_TRUE(lyric.LoadLyricText(Lrc(60, 1000)));
    lyric.StartAnimation();
    Pump();
    const uint64_t before = lyric.LinesDrawn();
    for (int frame = 0; frame < 12 * 20; ++frame)
        Tick();
    EXPECT_EQ(lyric.CurrentIndex(), 21);
    EXPECT_LE(lyric.LinesDrawn() - before, 12u * 3);
}

TEST_F(LyricCtrlTest, WithoutALyricTheWindowTextShows) {
    lyric.SetWindowText(u"Vireola");
    Pump();
    EXPECT_GT(CountIn(Pixels(), 120, 152, kNormal), 10);
    ASSERT_TRUE(lyric.LoadLyricText(u"[00:01.00]One\n[00:05.00]Two\n"));
    // A text without timed lines empties the lyric; a file that cannot be read leaves it as it was.
    EXPECT_FALSE(lyric.LoadLyricFile(u"/nonexistent/song.lrc"));
    EXPECT_EQ(lyric.LineCount(), 2);
    EXPECT_FALSE(lyric.LoadLyricText(u"just words\nno times\n"));
    EXPECT_EQ(lyric.LineCount(), 0);
    lyric.StartAnimation();
    EXPECT_FALSE(lyric.IsTimerRunning());
    Pump();
    EXPECT_GT(CountIn(Pixels(), 120, 152, kNormal), 10);
}

TEST_F(LyricCtrlTest, AHundredThousandLinesAreFoundAndDrawnAroundThePlayTime) {
    timer.time = 500000;
    ASSERT_TRUE(lyric.LoadLyricText(Lrc(100000, 10)));
    EXPECT_EQ(lyric.LineCount(), 100000);
    EXPECT_EQ(lyric.CurrentIndex(), (500000 - 1000) / 10);
    lyric.StartAnimation();
    Tick(100);
    Pump();
    EXPECT_EQ(lyric.CurrentIndex(), (500000 + 100 - 1000) / 10);
    EXPECT_GT(CountIn(Pixels(), 136, 170, kHighlight), 20);
}

TEST(LyricCtrlFormat, TimesUnderAnHourHaveNoHours) {
    EXPECT_EQ(CLyricCtrl::FormatTime(0), u"0:00");
    EXPECT_EQ(CLyricCtrl::FormatTime(61), u"1:01");
    EXPECT_EQ(CLyricCtrl::FormatTime(3599), u"59:59");
    EXPECT_EQ(CLyricCtrl::FormatTime(3661), u"1:01:01");
}

}  // namespace
