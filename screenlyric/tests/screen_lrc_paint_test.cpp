#include "screenlyric/screen_lrc_paint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/kernel/synch.h"
#include "platform/ui/ui_test.h"
#include "screenlyric/screen_lrc_ctrl.h"
#include "testing/temp_folder.h"

namespace {

using vireola::ui::test::AdvanceClock;

constexpr DWORD kGenerous = 20000;  // a bound on a wait that ends by an event, not a pace

LyricBitmap Solid(int w, int h, uint32_t colour) {
    LyricBitmap b(w, h);
    std::fill(b.pixels.begin(), b.pixels.end(), colour);
    return b;
}

TEST(LyricRingTest, HoldsFiveLinesAndSaysWhileItHasRoom) {
    CLyricRing ring;
    EXPECT_EQ(ring.Count(), 0);
    EXPECT_EQ(WaitForSingleObject(ring.RoomEvent(), 0), WAIT_OBJECT_0);
    for (int line = 0; line < 5; ++line)
        ASSERT_TRUE(ring.Push(line, Solid(1, 1, 1), Solid(1, 1, 2), Solid(1, 1, 3)));
    EXPECT_EQ(ring.Count(), 5);
    EXPECT_FALSE(ring.Push(5, {}, {}, {}));
    EXPECT_EQ(WaitForSingleObject(ring.RoomEvent(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(ring.Find(3));
    EXPECT_EQ(ring.Find(3)->second.pixels[0], 2u);
    EXPECT_FALSE(ring.Find(5));
    ASSERT_TRUE(ring.Pop());
    EXPECT_EQ(ring.Head()->line, 1);
    EXPECT_EQ(WaitForSingleObject(ring.RoomEvent(), 0), WAIT_OBJECT_0);
    // Wrapping around the end.
    ASSERT_TRUE(ring.Push(5, {}, {}, {}));
    EXPECT_EQ(ring.Count(), 5);
    EXPECT_TRUE(ring.Find(5));
    // Nothing left to draw: no room signalled, also after a pop.
    ring.SetActive(false);
    ring.Pop();
    EXPECT_EQ(WaitForSingleObject(ring.RoomEvent(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ring.SetActive(true);
    EXPECT_EQ(WaitForSingleObject(ring.RoomEvent(), 0), WAIT_OBJECT_0);
    ring.Clear();
    EXPECT_EQ(ring.Count(), 0);
    EXPECT_FALSE(ring.Head());
}

// A line of width 10: first gradient 'F', second gradient 'S', each pixel its column in the low byte.
CLyricRing::Entry Line(int line, int width, int height) {
    CLyricRing::Entry e;
    e.line = line;
    e.first = LyricBitmap(width, height);
    e.second = LyricBitmap(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            e.first.Row(y)[x] = 0xF0000000u | static_cast<uint32_t>(x);
            e.second.Row(y)[x] = 0x50000000u | static_cast<uint32_t>(x);
        }
    }
    return e;
}

// The row as letters: 'F' or 'S' and the source column, '.' for nothing.
std::string Row(const LyricBitmap& frame, int y) {
    std::string out;
    for (int x = 0; x < frame.width; ++x) {
        uint32_t p = frame.Row(y)[x];
        if (!p) {
            out += '.';
            continue;
        }
        out += (p >> 28) == 0xF ? 'F' : 'S';
        out += static_cast<char>('0' + (p & 0xFF));
    }
    return out;
}

TEST(ComposeLyricFrameTest, KaraokeKeepsTheSungBoundaryWhileALongLineScrolls) {
    struct Case {
        int width;
        int progress;
        bool karaoke;
        const char* row;
    } cases[] = {
        // A line narrower than the window, centred: sung part second gradient, the rest first.
        {4, 2, true, ".S0S1F2F3."},
        {4, 0, true, ".F0F1F2F3."},
        // A line of 10 in a window of 6 (o = 3): from the start, in the middle, near the end.
        {10, 2, true, "S0S1F2F3F4F5"},
        {10, 5, true, "S2S3S4F5F6F7"},
        {10, 8, true, "S4S5S6S7F8F9"},
        {10, 10, true, "S4S5S6S7S8S9"},
        // Without karaoke the whole line in the second gradient, scrolling the same way.
        {10, 5, false, "S2S3S4S5S6S7"},
    };
    for (const Case& c : cases) {
        CLyricRing::Entry line = Line(0, c.width, 2);
        LyricBitmap frame(6, 4);
        ComposeLyricFrame(frame, line, nullptr, c.progress, 1, 1, c.karaoke);
        EXPECT_EQ(Row(frame, 1), c.row) << c.width << " " << c.progress;
        EXPECT_EQ(Row(frame, 0), "......");
    }
}

TEST(ComposeLyricFrameTest, TwoLinesAlternateBetweenTheHalves) {
    // Alignment 3: the upper line at the left, the lower one at the right.
    CLyricRing::Entry even = Line(0, 2, 2), odd = Line(1, 2, 2);
    LyricBitmap frame(6, 8);
    ComposeLyricFrame(frame, even, &odd, 2, 2, 3, true);
    EXPECT_EQ(Row(frame, 1), "S0S1....");  // line 0 current, sung, upper half, left
    EXPECT_EQ(Row(frame, 5), "....F0F1");  // line 1 next, lower half, right
    ComposeLyricFrame(frame, odd, &even, 0, 2, 3, true);
    EXPECT_EQ(Row(frame, 5), "....F0F1");  // line 1 current stays in the lower half
    EXPECT_EQ(Row(frame, 1), "F0F1....");  // and the line after it goes up
}

// A frame kept from one progress and composed again only where LyricFrameChange says it differs is
// the frame composed whole at the new progress: no stale pixel is left, nothing outside is touched.
TEST(ComposeLyricFrameTest, ComposingOnlyTheChangeGivesTheWholeFrame) {
    struct Case {
        int width, from, to, lines;
        bool karaoke;
    } cases[] = {
        {4, 1, 3, 1, true},    // a narrow line swept on
        {10, 1, 2, 1, true},   // a long line before it scrolls
        {10, 4, 6, 1, true},   // ...while it scrolls
        {10, 3, 4, 1, true},   // ...as it starts to scroll
        {10, 9, 10, 1, true},  // ...at its end, standing
        {10, 8, 3, 1, true},   // back in time
        {10, 4, 6, 1, false},  // scrolling without karaoke
        {4, 1, 3, 1, false},   // nothing changes without karaoke
        {3, 0, 2, 2, true},    // two lines: only the current one changes
    };
    for (const Case& c : cases) {
        CLyricRing::Entry line = Line(0, c.width, 2), next = Line(1, 3, 2);
        const int lines = c.lines;
        LyricBitmap kept(6, 8), whole(6, 8);
        ComposeLyricFrame(kept, line, &next, c.from, lines, 1, c.karaoke);
        const RECT area = LyricFrameChange(6, 8, line, &next, c.from, c.to, lines, 1, c.karaoke);
        const LyricBitmap before = kept;
        ComposeLyricFrame(kept, line, &next, c.to, lines, 1, c.karaoke, &area);
        ComposeLyricFrame(whole, line, &next, c.to, lines, 1, c.karaoke);
        for (int y = 0; y < 8; ++y) {
            EXPECT_EQ(Row(kept, y), Row(whole, y))
                << c.width << " " << c.from << "->" << c.to << " row " << y;
            for (int x = 0; x < 6; ++x) {
                const POINT p{x, y};
                if (!PtInRect(&area, p)) {
                    EXPECT_EQ(kept.Row(y)[x], before.Row(y)[x]) << "outside the area at " << x << "," << y;
                }
            }
        }
    }
}

// The play time the paint window polls, moved by the test.
class ManualTimer : public IScreenLyricTimer {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IScreenLyricTimer) {
            *out = this;
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetPlayingTime(ULONG* ms) override {
        *ms = now;
        return S_OK;
    }
    HRESULT SetPlayingTime(ULONG) override { return E_NOTIMPL; }
    ULONG now = 0;
    ULONG refs = 0;
};

void PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

class PaintWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        vireola::ui::test::ResetAll();
        vireola::ui::test::UseManualClock();
        ASSERT_TRUE(ctrl.Create(nullptr, RECT{100, 800, 900, 870}, nullptr, 0x8D2));
        paint = &ctrl.Paint();
        ctrl.SetEdge(FALSE, 0xFFFFFF, FALSE);
        ctrl.SetSmooth(FALSE, FALSE);
        TextColorProfile profile;
        profile.first = LyricGradient{1, {0x00FF00, 0, 0}};   // green: not sung
        profile.second = LyricGradient{1, {0x0000FF, 0, 0}};  // red: sung
        ctrl.SetTextColorProfile(profile, TRUE);
        ctrl.SetLyricTimer(&timer);
        ctrl.ShowWindow(SW_SHOWNOACTIVATE);
    }
    void TearDown() override {
        ctrl.DestroyWindow();
        EXPECT_EQ(timer.refs, 0u);  // the window let go of the timer
        vireola::ui::test::ResetAll();
    }
    // Lets the thread draw, then shows the frame for the timer's time.
    void Settle() {
        ASSERT_TRUE(paint->WaitRendered(kGenerous));
        AdvanceClock(30);
        PumpMessages();
        ASSERT_TRUE(paint->WaitRendered(kGenerous));
        PumpMessages();
    }
    // Fully covered pixels of each colour, in the upper and the lower half of the frame.
    struct Colours {
        int green = 0, red = 0, greenUpper = 0, redUpper = 0;
    };
    Colours Count() {
        LyricBitmap frame = paint->LastFrame();
        Colours c;
        for (int y = 0; y < frame.height; ++y) {
            for (const uint32_t p : std::vector<uint32_t>(frame.Row(y), frame.Row(y) + frame.width)) {
                const bool upper = y < frame.height / 2;
                if (p == 0xFF00FF00u) {
                    ++c.green;
                    c.greenUpper += upper;
                } else if (p == 0xFFFF0000u) {
                    ++c.red;
                    c.redUpper += upper;
                }
            }
        }
        return c;
    }

    CScreenLrcCtrl ctrl;
    CScreenLrcPaint* paint = nullptr;
    ManualTimer timer;
    static constexpr const char16_t* kTenLines =
        u"[00:01.00]one\n[00:02.00]two\n[00:03.00]three\n[00:04.00]four\n[00:05.00]five\n"
        u"[00:06.00]six\n[00:07.00]seven\n[00:08.00]eight\n[00:09.00]nine\n[00:10.00]ten\n";
};

TEST_F(PaintWindowTest, WithoutALyricThePlaceholderIsTheOnlyLine) {
    ctrl.SetWindowText(u"Vireola");
    Settle();
    EXPECT_EQ(paint->GetLineCount(), 1);
    EXPECT_EQ(paint->CurrentLine(), 0);
    Colours c = Count();
    EXPECT_GT(c.green, 20);  // far before its time: nothing sung
    EXPECT_EQ(c.red, 0);
    // The preview: the frame over grey, as PNG.
    IStream* stream = nullptr;
    ASSERT_TRUE(paint->GetPreviewImg(&stream));
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    BYTE head[8] = {};
    ULONG read = 0;
    stream->Read(head, 8, &read);
    EXPECT_EQ(read, 8u);
    EXPECT_EQ(head[1], 'P');
    stream->Release();
}

TEST_F(PaintWindowTest, FollowsThePlayTimeAndStartsOverAfterAStopWithReset) {
    ctrl.LoadFromText(kTenLines);
    ctrl.StopScroll(TRUE);
    Settle();
    EXPECT_EQ(paint->CurrentLine(), 0);  // before the first tag: line 0, nothing sung
    EXPECT_EQ(Count().red, 0);
    ctrl.StartScroll();
    timer.now = 3500;  // half of line "three"
    Settle();
    EXPECT_EQ(paint->CurrentLine(), 2);
    Colours half = Count();
    EXPECT_GT(half.red, 10);
    EXPECT_GT(half.green, 10);
    timer.now = 3990;
    Settle();
    EXPECT_GT(Count().red, half.red);  // the highlight moved on
    ctrl.StopScroll(TRUE);
    Settle();
    EXPECT_EQ(paint->CurrentLine(), 0);
    EXPECT_EQ(Count().red, 0);
}

TEST_F(PaintWindowTest, TheLastLineIsSungOverAMinuteAndAnEmptyLineShowsMusic) {
    ctrl.LoadFromText(u"[00:01.00]\n[00:02.00]end\n");
    ctrl.StopScroll(TRUE);
    ctrl.StartScroll();
    timer.now = 1000;
    Settle();
    EXPECT_GT(Count().green, 20);  // "Music ..." in place of the empty line
    timer.now = 2000 + 30000;
    Settle();
    Colours half = Count();
    EXPECT_GT(half.green, 0);
    EXPECT_GT(half.red, 0);
    timer.now = 2000 + 61000;
    Settle();
    EXPECT_EQ(Count().green, 0);
}

TEST_F(PaintWindowTest, AHiddenWindowComposesOnlyForThePreviewAndShowsTheCurrentLineWhenShown) {
    ctrl.LoadFromText(kTenLines);
    ctrl.StopScroll(TRUE);
    ctrl.StartScroll();
    timer.now = 1250;  // a quarter of line "one"
    Settle();
    const Colours before = Count();
    EXPECT_GT(before.red, 0);
    EXPECT_GT(before.green, before.red);
    ctrl.ShowWindow(SW_HIDE);
    const int composed = paint->ComposeCount(), drawn = paint->RenderCount();
    timer.now = 3900;  // most of line "three"
    Settle();
    Settle();
    EXPECT_EQ(paint->ComposeCount(), composed);
    EXPECT_EQ(paint->RenderCount(), drawn);

    IStream* stream = nullptr;
    ASSERT_TRUE(paint->GetPreviewImg(&stream));
    stream->Release();
    EXPECT_EQ(paint->ComposeCount(), composed + 1);

    ctrl.ShowWindow(SW_SHOWNOACTIVATE);
    PumpMessages();
    EXPECT_EQ(paint->CurrentLine(), 2);
    const Colours shown = Count();  // not the frame shown before hiding
    EXPECT_GT(shown.red, shown.green);
    EXPECT_GT(paint->ComposeCount(), composed + 1);
}

// A hidden desktop lyric wakes the program for nothing: neither its frames nor its hover check tick
// until it shows again, and then both do, with the scroll going on.
TEST_F(PaintWindowTest, AHiddenWindowHasNoTimersTickingAndGetsThemBackWhenShown) {
    ctrl.LoadFromText(kTenLines);
    ctrl.StartScroll();
    const auto timersOverASecond = [&] {
        int ticks = 0;
        for (int step = 0; step < 10; ++step) {
            AdvanceClock(100);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                ticks += msg.message == WM_TIMER && (msg.hwnd == ctrl.m_hWnd || msg.hwnd == paint->m_hWnd);
                DispatchMessageW(&msg);
            }
        }
        return ticks;
    };
    EXPECT_GE(timersOverASecond(), 10);
    ctrl.ShowWindow(SW_HIDE);
    PumpMessages();
    EXPECT_EQ(timersOverASecond(), 0);
    EXPECT_TRUE(ctrl.IsScrolling());

    ctrl.ShowWindow(SW_SHOWNOACTIVATE);
    timer.now = 2500;
    EXPECT_GE(timersOverASecond(), 10);
    EXPECT_EQ(paint->CurrentLine(), 1);
}

// A lyric standing still (paused, or between two pixels of its sweep) costs no frame at the frame
// timer's ticks; its sweep moving on, or new pictures for the same moment, do.
TEST_F(PaintWindowTest, AFrameIsComposedAndSentOnlyWhenWhatItShowsChanged) {
    ctrl.LoadFromText(kTenLines);
    ctrl.StopScroll(TRUE);
    ctrl.StartScroll();
    timer.now = 1500;
    Settle();
    const auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i) {
            AdvanceClock(30);
            PumpMessages();
        }
    };
    struct Counts {
        int composed, presented;
    };
    const auto counts = [&] { return Counts{paint->ComposeCount(), paint->PresentCount()}; };
    const Counts still = counts();
    ticks(10);
    EXPECT_EQ(paint->ComposeCount(), still.composed);
    EXPECT_EQ(paint->PresentCount(), still.presented);
    // A millisecond moves this line's sweep by less than a pixel: still nothing.
    timer.now = 1501;
    ticks(3);
    EXPECT_EQ(paint->PresentCount(), still.presented);
    timer.now = 1700;
    ticks(3);
    EXPECT_EQ(paint->PresentCount(), still.presented + 1);
    const int red = Count().red;
    // New colours at the same moment show at once.
    TextColorProfile blue;
    blue.first = LyricGradient{1, {0xFF0000, 0, 0}};
    blue.second = LyricGradient{1, {0xFF0000, 0, 0}};
    ctrl.SetTextColorProfile(blue, TRUE);
    Settle();
    EXPECT_EQ(paint->PresentCount(), still.presented + 2);
    EXPECT_EQ(Count().red, 0);
    EXPECT_GT(red, 0);
}

// A sweep shown a part at a time (the sung boundary moving, a long line scrolling under it, the next
// line coming) leaves in the window's picture the frame composed whole for the same moment.
TEST_F(PaintWindowTest, ASweepShownInPartsIsTheFrameComposedWhole) {
    ctrl.LoadFromText(
        u"[00:01.00]The first line of this song is long enough to scroll along the lyric\n"
        u"[00:03.00]And the second line of the song is just as long as the first one\n");
    ctrl.StartScroll();
    timer.now = 1000;
    Settle();
    for (const ULONG until : {1900u, 2700u, 3300u, 4200u}) {
        const int presented = paint->PresentCount();
        while (timer.now < until) {
            timer.now += 40;
            AdvanceClock(30);
            PumpMessages();
        }
        ASSERT_GT(paint->PresentCount(), presented + 10) << until;
        const LyricBitmap parts = paint->LastFrame();
        // Showing again composes the frame whole.
        ctrl.ShowWindow(SW_HIDE);
        ctrl.ShowWindow(SW_SHOWNOACTIVATE);
        PumpMessages();
        const LyricBitmap whole = paint->LastFrame();
        ASSERT_EQ(parts.width, whole.width);
        ASSERT_EQ(parts.height, whole.height);
        int differing = 0;
        for (size_t i = 0; i < whole.pixels.size(); ++i)
            differing += parts.pixels[i] != whole.pixels[i];
        EXPECT_EQ(differing, 0) << "at " << timer.now << " ms";
    }
}

TEST_F(PaintWindowTest, ALyricLoadedWhileHiddenHasAPreview) {
    ctrl.ShowWindow(SW_HIDE);
    ctrl.LoadFromText(kTenLines);
    ctrl.StartScroll();
    timer.now = 4500;
    Settle();
    IStream* stream = nullptr;
    ASSERT_TRUE(paint->GetPreviewImg(&stream));
    stream->Release();
}

TEST_F(PaintWindowTest, DrawsFiveAheadAndTheSixthOnlyAfterTheCurrentLinePassed) {
    ctrl.LoadFromText(kTenLines);
    ctrl.StopScroll(TRUE);
    Settle();
    EXPECT_EQ(paint->RingCount(), 5);
    const int drawn = paint->RenderCount();
    EXPECT_EQ(drawn, 5);
    ctrl.StartScroll();
    timer.now = 2100;
    Settle();
    EXPECT_EQ(paint->RenderCount(), drawn + 1);
    EXPECT_EQ(paint->RingCount(), 5);
}

TEST_F(PaintWindowTest, ANewProfileColoursTheReadyLinesAgainWithoutDrawingTheText) {
    ctrl.LoadFromText(kTenLines);
    ctrl.StopScroll(TRUE);
    Settle();
    const int drawn = paint->RenderCount();
    TextColorProfile blue;
    blue.first = LyricGradient{1, {0xFF0000, 0, 0}};
    blue.second = LyricGradient{1, {0xFF0000, 0, 0}};
    ctrl.SetTextColorProfile(blue, TRUE);
    Settle();
    EXPECT_EQ(paint->RenderCount(), drawn);
    EXPECT_EQ(paint->RecolourCount(), 5);
    EXPECT_EQ(Count().green, 0);
    // A new outline draws them again.
    ctrl.SetEdge(TRUE, 0xFFFFFF, TRUE);
    Settle();
    EXPECT_EQ(paint->RenderCount(), drawn + 5);
}

TEST_F(PaintWindowTest, TwoLinesShowTheCurrentAndTheNextInAlternatingHalves) {
    ctrl.SetLinesAndAlign(2, 3);
    ctrl.LoadFromText(kTenLines);
    ctrl.StopScroll(TRUE);
    ctrl.StartScroll();
    timer.now = 1999;  // line 0 all but sung
    Settle();
    Colours c = Count();
    EXPECT_GT(c.redUpper, 10);
    EXPECT_EQ(c.red, c.redUpper);
    EXPECT_GT(c.green - c.greenUpper, 10);  // line 1 below
    timer.now = 2999;
    Settle();
    c = Count();
    EXPECT_EQ(c.redUpper, 0);  // line 1 sung, still below
    EXPECT_GT(c.red, 10);
    EXPECT_GT(c.greenUpper, 10);  // line 2 above
}

TEST_F(PaintWindowTest, BadLyricsStayBounded) {
    // 100,000 lines, times out of order and beyond the song, one line of a megabyte.
    std::u16string text;
    for (int i = 100000; i > 0; --i)
        text +=
            u"[" + std::u16string(1, u'0' + i % 10) + u"9:0" + std::u16string(1, u'0' + i % 10) + u".00]l\n";
    text += u"[99999999:00.00]overflowing\n[00:00.50]" + std::u16string(1 << 20, u'x') + u"\n";
    ctrl.LoadFromText(text.c_str());
    ctrl.StopScroll(TRUE);
    ctrl.StartScroll();
    timer.now = 600;
    Settle();
    LyricBitmap frame = paint->LastFrame();
    EXPECT_FALSE(frame.Empty());
    EXPECT_LE(frame.width, 1920);
    EXPECT_GT(Count().green + Count().red, 10);
    timer.now = 0xFFFFFFF0u;  // a time far beyond the song
    Settle();
    EXPECT_EQ(paint->CurrentLine(), paint->GetLineCount() - 1);

    // A file of mixed encodings (bytes that are not UTF-8): read in the legacy code page, shown.
    vireola::testing::TempFolder temp;
    std::ofstream(temp / "mixed.lrc", std::ios::binary)
        << "[00:00.10]caf\xC3\xA9 \xC3\x28 \xB8\xE8\xB4\xCA\n[00:02.00]x\n";
    const std::string path = (temp / "mixed.lrc").string();
    ctrl.StopScroll(FALSE);
    ASSERT_TRUE(ctrl.LoadFromFile(std::u16string(path.begin(), path.end()).c_str()));
    EXPECT_EQ(paint->GetLineCount(), 2);
    EXPECT_FALSE(ctrl.LoadFromFile(u"/nonexistent.lrc"));
    EXPECT_EQ(paint->GetLineCount(), 2);
    ctrl.StopScroll(TRUE);
    Settle();
    EXPECT_GT(Count().green, 10);
}

}  // namespace
