#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "UILibs/ui_base/core/bk_wnd_registry.h"
#include "UILibs/ui_base/effects/bk_effect.h"
#include "UILibs/ui_base/effects/bk_effect_kinds.h"
#include "UILibs/ui_base/tests/dialog_fixture.h"
#include "UILibs/ui_base/tests/element_fixture.h"
#include "UILibs/ui_base/tests/skin_fixture.h"
#include "platform/ui/ui_test.h"
#include "testing/image_builder.h"
#include "testing/recording_host.h"

namespace {

using namespace elementtest;
using vireola::testing::LogEntries;
using vireola::testing::RecordingHost;
namespace uitest = vireola::ui::test;
using Log = std::vector<std::string>;

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00, kYellow = 0xFFFFFF00,
                   kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;

bool Greyish(uint32_t p) {
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return r >= 0xA0 && g >= 0xA0 && b >= 0xA0 && std::abs(r - b) < 0x20 && p != kWhite;
}

// Polls until pred holds; false after 20 s (a failure, never a pace the test relies on).
template <class Pred>
bool WaitFor(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Two panels, red and blue, side by side in one 200 x 100 element (#1) that the effects run on.
class Effects : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        skintest::CachePackage(
            {{"strip.png",
              skintest::Bytes(vireola::testing::MakeBandsPng(4, 4, {kRed, kGreen, kBlue, kBlack}))},
             {"sprite100.png",
              skintest::Bytes(vireola::testing::MakeBandsPng(25, 4, {kRed, kGreen, kBlue, kBlack}))},
             {"yellow.png", skintest::Bytes(vireola::testing::MakeBandsPng(4, 4, {kYellow}))}});
        BkSkinPool::LoadSkinXmlText(
            "<skins><color name=\"green\" bgup=\"00FF00\" bgdown=\"00FF00\" alpha-up=\"255\" "
            "alpha-down=\"255\"/><png name=\"roller\" src=\"yellow.png\" drawmode=\"stretch\"/></skins>");
        BkStyle::LoadStyleXmlText("<style><class name=\"o\" alpha=\"255\"/></style>");
        ASSERT_TRUE(host.Create(0, 0, 200, 100));
        ASSERT_TRUE(host.LoadLayoutText(
            "<div><div id=\"1\" pos=\"0,0,200,100\"><div id=\"2\" class=\"o\" crbg=\"FF0000\" "
            "pos=\"0,0,100,100\"/>"
            "<div id=\"3\" class=\"o\" crbg=\"0000FF\" pos=\"100,0,200,100\"/></div></div>"));
        RecordingHost::Pump();
        ASSERT_EQ(host.Pixel(50, 50), kRed);
    }
    void TearDown() override {
        BkEffect::Clear();
        host.Close();
        BkSkinPool::Clear();
        BkStyle::LoadStyleXmlText("<style/>");
        UiFixture::TearDown();
    }
    CBkWnd* Panel() { return host.Find(1); }
    // Loads the effects, attaches the named one to the panel over its whole area and starts it.
    CBkEffectObject* Run(const std::string& effects, const char* name, LONG_PTR extra = 0) {
        EXPECT_TRUE(BkEffect::LoadEffectXmlText("<effects>" + effects + "</effects>"));
        CBkEffectObject* e = BkEffect::Lookup(name);
        if (!e)
            return nullptr;
        BkEffectParams p;
        p.hwnd = host.Hwnd();
        p.rc = *Panel()->GetRectPtr();
        p.target = Panel();
        p.notify = &host.Recorder();
        p.extra = extra;
        Panel()->AddEffect(e);
        e->SetParams(p);
        e->Start();
        return e;
    }
    // Waits until the effect's thread waits for its next frame, moves the ui clock by one interval
    // and waits until the window has handled that frame and repainted. False once the effect has
    // stopped (it has no target then).
    bool NextFrame(CBkEffectObject* e) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!e->FrameThread().IsWaitingForFrame()) {
            if (!e->Target() || std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const int before = host.EffectFrames();
        uitest::AdvanceClock(std::max(e->FrameInterval(), 10));
        while (host.EffectFrames() == before) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            RecordingHost::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        RecordingHost::Pump();
        return e->Target() != nullptr;
    }
    // Frames until the effect stops (at most limit); the number of the frame that stopped it.
    int FramesUntilStop(CBkEffectObject* e, int limit = 200) {
        for (int i = 1; i <= limit; ++i)
            if (!NextFrame(e))
                return i;
        return -1;
    }
    void Recolour(const char* left, const char* right) {
        host.Find(2)->SetAttribute("crbg", left, FALSE);
        host.Find(3)->SetAttribute("crbg", right, FALSE);
    }
    RecordingHost host;
};

TEST(EffectPool, KindsTakeTheirDefaultsAndOwnEveryLoadedEffect) {
    ASSERT_TRUE(BkEffect::LoadEffectXmlText(
        "<effects><effect-turnpage name=\"t\"/><effect-turnpage2 name=\"t2\"/><effect-turnpage3 name=\"t3\"/>"
        "<effect-scroll name=\"s\"/><effect-sprite name=\"p\" type=\"play-loop\"/>"
        "<effect-move name=\"t\" step-horz=\"3\" bogus=\"1\"/></effects>"));
    EXPECT_EQ(BkEffect::Count(), 6);
    auto* first = dynamic_cast<CBkEffectTurnPage*>(BkEffect::FromNumber(1));
    ASSERT_NE(first, nullptr);  // the name went to a later effect; the pool still owns the first one
    EXPECT_DOUBLE_EQ(first->FoldAngle(0, 100), 45);
    EXPECT_DOUBLE_EQ(first->FoldAngle(100, 100), 90);
    EXPECT_EQ(BkEffect::Lookup("t"), BkEffect::FromNumber(6));
    EXPECT_EQ(BkEffect::Lookup("t")->Setting("step-horz"), "3");
    EXPECT_EQ(BkEffect::Lookup("t")->Setting("bogus"), "");  // refused
    EXPECT_EQ(BkEffect::Lookup("p")->Type(), 2);
    EXPECT_EQ(BkEffect::FromNumber(7), nullptr);
    EXPECT_EQ(BkEffect::FromNumber(0), nullptr);
    // A turn angle of 90 or more keeps the fold at 90 degrees.
    ASSERT_TRUE(BkEffect::LoadEffectXmlText(
        "<effects><effect-turnpage name=\"t\" turnpage-angle=\"120\"/></effects>"));
    EXPECT_DOUBLE_EQ(dynamic_cast<CBkEffectTurnPage*>(BkEffect::Lookup("t"))->FoldAngle(0, 100), 90);
    BkEffect::Clear();
}

TEST_F(Effects, StartWithoutTargetDoesNothingAndStopWithoutTargetOnlyClears) {
    ASSERT_TRUE(BkEffect::LoadEffectXmlText("<effects><effect-move name=\"m\"/></effects>"));
    CBkEffectObject* e = BkEffect::Lookup("m");
    BkEffectParams p;
    p.hwnd = host.Hwnd();
    p.rc = RECT{0, 0, 10, 10};
    e->SetParams(p);
    e->Start();
    EXPECT_FALSE(e->FrameThread().IsAlive());
    e->Stop();
    EXPECT_EQ(e->Params().hwnd, nullptr);
    EXPECT_TRUE(LogEntries("notify").empty());
}

TEST_F(Effects, MoveSlidesTheSnapshotInFromTheLeft) {
    CBkEffectObject* e = Run(
        "<effect-move name=\"m\" frame-interval=\"40\" step-horz=\"50\" from=\"left\" to=\"right\"/>", "m");
    ASSERT_NE(e, nullptr);
    Panel()->InvalidateRect();
    RecordingHost::Pump();
    EXPECT_EQ(host.Pixel(50, 50), kWhite);  // no frame yet: the element draws nothing of its own
    struct Frame {
        int x;
        uint32_t colour;
    };
    const std::vector<std::vector<Frame>> frames = {
        {{10, kBlue}, {60, kWhite}},                // the right quarter has come in
        {{10, kBlue}, {90, kBlue}, {110, kWhite}},  // half
        {{10, kRed}, {60, kBlue}, {160, kWhite}},   // three quarters
        {{10, kRed}, {110, kBlue}, {190, kBlue}}};  // whole
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(NextFrame(e)) << i;
        for (const Frame& f : frames[i])
            EXPECT_EQ(host.Pixel(f.x, 50), f.colour) << "frame " << i + 1 << " x " << f.x;
    }
    e->Stop();  // the move has no end of its own
    RecordingHost::Pump();
    EXPECT_EQ(host.Pixel(10, 50), kRed);  // the element draws itself again
    EXPECT_EQ(host.Pixel(190, 50), kBlue);
    EXPECT_EQ(LogEntries("notify 0x20000002"), Log{"notify 0x20000002 #1 0,0 0"});
    EXPECT_FALSE(Panel()->GetEffectRenderer()->HasEffects());
}

TEST_F(Effects, PlayTimeEndsARunOnTheUiClock) {
    CBkEffectObject* e = Run("<effect-move name=\"m\" frame-interval=\"20\" play-time=\"100\"/>", "m");
    EXPECT_EQ(FramesUntilStop(e), 5);  // 20, 40, 60, 80 ms draw; at 100 ms the run ends
}

TEST_F(Effects, TurnPageFoldsTheCornerOverUnderPageAndEndsAtHalfTheWidth) {
    CBkEffectObject* e =
        Run("<effect-turnpage name=\"t\" frame-interval=\"20\" step=\"25\" type=\"previous\" "
            "skin-underpage=\"green\"/>",
            "t");
    ASSERT_TRUE(NextFrame(e));
    ASSERT_TRUE(NextFrame(e));  // d = 50: the fold runs from (0, 100 - 50 t) to (50, 100)
    const double t = std::tan((45 + 45 * 50.0 / 200) * 3.14 / 180);
    EXPECT_EQ(host.Pixel(5, 95), kGreen);   // the uncovered corner
    EXPECT_EQ(host.Pixel(150, 20), kBlue);  // untouched
    EXPECT_EQ(host.Pixel(60, 10), kRed);
    int flap = 0;
    for (int y = 0; y < 100; y += 2) {
        for (int x = 0; x < 200; x += 2) {
            if (!Greyish(host.Pixel(x, y)))
                continue;
            ++flap;
            // Every pixel of the turned page lies beyond the fold line, away from the corner.
            const double side = (50 - 0) * (y - (100 - 50 * t)) - (100 - (100 - 50 * t)) * (x - 0);
            EXPECT_LT(side, 2 * 50) << x << "," << y;
        }
    }
    EXPECT_GT(flap, 125);
    EXPECT_EQ(FramesUntilStop(e), 3);  // d 75 and 100 are drawn; at 100 the next frame stops
}

TEST_F(Effects, TurnPage2RevealsTheNewPageBehindAnEasedFold) {
    CBkEffectObject* e =
        Run("<effect-turnpage2 name=\"t\" frame-interval=\"20\" frames=\"4\" type=\"previous\"/>", "t");
    Recolour("00FF00", "FFFF00");  // the element's new look
    auto* sheet = dynamic_cast<CBkEffectSheet*>(e);
    ASSERT_TRUE(NextFrame(e));
    EXPECT_EQ(sheet->Fold(), -76);  // w 100, 25 px a frame, eased by 0.9
    ASSERT_TRUE(NextFrame(e));
    ASSERT_TRUE(NextFrame(e));
    EXPECT_EQ(sheet->Fold(), -26);
    EXPECT_EQ(host.Pixel(30, 50), kGreen);  // left of the fold: the new page
    EXPECT_EQ(host.Pixel(190, 50), kBlue);  // right of it: the old content
    EXPECT_TRUE(Greyish(host.Pixel(100, 50)) || host.Pixel(100, 50) != kRed);
    // Previous ends on the first frame at which the fold reaches w - 10.
    EXPECT_EQ(FramesUntilStop(e), 5);  // folds -1, 23, 48, 73, then 98
    EXPECT_EQ(host.Pixel(190, 50), kYellow);
}

TEST_F(Effects, TurnPage3AcceleratesToTheMiddleAndSlowsDownAfterIt) {
    CBkEffectObject* e = Run(
        "<effect-turnpage3 name=\"t\" frame-interval=\"20\" type=\"previous\" color-turnpage=\"000000\"/>",
        "t");
    Recolour("00FF00", "FFFF00");
    auto* sheet = dynamic_cast<CBkEffectSheet*>(e);
    std::vector<int> folds;
    while (NextFrame(e)) {
        folds.push_back(sheet->Fold());
        if (folds.back() < -45 && folds.back() > -60) {
            const int fold = 100 + folds.back();
            EXPECT_EQ(host.Pixel(fold - 20, 50), kGreen);  // the new page, its edge 10 px before the fold
            EXPECT_EQ(host.Pixel((fold + 100) / 2, 50), kBlack);  // the page's back
            EXPECT_EQ(host.Pixel(150, 50), kBlue);                // the old content
        }
        ASSERT_LT(folds.size(), 200u);
    }
    ASSERT_GT(folds.size(), 10u);
    EXPECT_EQ(folds.front(), -98);
    int largestStep = 0, stepAtMiddle = 0;
    for (size_t i = 1; i < folds.size(); ++i) {
        EXPECT_GE(folds[i], folds[i - 1]);  // the fold only moves rightwards
        const int step = folds[i] - folds[i - 1];
        if (step > largestStep) {
            largestStep = step;
            stepAtMiddle = folds[i];
        }
    }
    EXPECT_LT(std::abs(stepAtMiddle), 50);  // fastest around the spine
    EXPECT_GE(folds.back(), 90);
}

TEST_F(Effects, ScrollOpensTenPixelsAFrameWithItsRollerAndStopsWhenOpen) {
    CBkEffectObject* e =
        Run("<effect-scroll name=\"s\" frame-interval=\"20\" frames=\"10\" type=\"vert-expand\" "
            "skin-scroll=\"roller\"/>",
            "s");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(NextFrame(e));
    EXPECT_EQ(host.Pixel(50, 20), kRed);
    EXPECT_EQ(host.Pixel(150, 20), kBlue);
    EXPECT_EQ(host.Pixel(50, 28), kYellow);  // the roller sits on the moving edge
    EXPECT_EQ(host.Pixel(50, 35), kWhite);   // not open yet
    EXPECT_EQ(FramesUntilStop(e), 8);        // open at the 10th frame; with end-time 0 the 11th stops
    EXPECT_EQ(LogEntries("notify 0x20000002"), Log{"notify 0x20000002 #1 0,0 3"});
}

TEST_F(Effects, ScrollWaitsForItsStartEffectThenOpens) {
    CBkEffectObject* scroll = Run(
        "<effect-sprite name=\"first\" frame-interval=\"20\" src=\"strip.png\" sprite-width=\"4\" end=\"1\"/>"
        "<effect-scroll name=\"s\" frame-interval=\"20\" frames=\"10\" type=\"vert-expand\" "
        "effect-start=\"first\"/>",
        "s");
    CBkEffectObject* first = BkEffect::Lookup("first");
    ASSERT_EQ(scroll->StartEffect(), first);
    auto* s = dynamic_cast<CBkEffectScroll*>(scroll);
    EXPECT_FALSE(s->IsOpening());
    EXPECT_EQ(FramesUntilStop(first), 2);  // the sprite shows frame 1, then ends
    EXPECT_TRUE(s->IsOpening());
    EXPECT_EQ(s->OpenExtent(), 10);  // one step at once
    EXPECT_EQ(LogEntries("notify 0x20000004"), Log{"notify 0x20000004 #1 0,0 3"});
    ASSERT_TRUE(NextFrame(scroll));
    EXPECT_EQ(host.Pixel(50, 15), kRed);
    EXPECT_EQ(host.Pixel(50, 25), kWhite);
}

TEST_F(Effects, SpritePlaysOnceInALoopOrBackAndForth) {
    struct Case {
        const char* type;
        std::vector<uint32_t> shown;
        int stopsAt;  // 0: runs on
    } cases[] = {
        {"play-loop-bidirection", {kGreen, kBlue, kBlack, kBlack, kBlue, kGreen, kRed, kRed, kGreen}, 0},
        {"play-loop", {kGreen, kBlue, kBlack, kRed, kGreen}, 0},
        {"play-once", {kGreen, kBlue, kBlack}, 4}};
    for (const Case& c : cases) {
        CBkEffectObject* e =
            Run(std::string("<effect-sprite name=\"p\" frame-interval=\"20\" src=\"strip.png\" "
                            "sprite-width=\"4\" start=\"0\" end=\"3\" type=\"") +
                    c.type + "\"/>",
                "p");
        for (size_t i = 0; i < c.shown.size(); ++i) {
            ASSERT_TRUE(NextFrame(e)) << c.type << " " << i;
            EXPECT_EQ(host.Pixel(1, 1), c.shown[i]) << c.type << " frame " << i + 1;
            EXPECT_EQ(host.Pixel(6, 1), kWhite) << c.type;  // only one strip frame wide
        }
        if (c.stopsAt)
            EXPECT_FALSE(NextFrame(e)) << c.type;
        else
            e->Stop();
    }
    // "end" -1 is the strip's last frame: 100 pixels of 25-pixel frames end at frame 3.
    CBkEffectObject* e =
        Run("<effect-sprite name=\"p\" frame-interval=\"20\" src=\"sprite100.png\" sprite-width=\"25\" "
            "end=\"-1\" aligment=\"2\"/>",
            "p");
    EXPECT_EQ(FramesUntilStop(e), 4);
}

TEST_F(Effects, HostileNumbersRunWithoutCrashOrEndlessWork) {
    const char* effects[] = {
        "<effect-turnpage name=\"x\" frame-interval=\"0\" step=\"0\" border-margin-x=\"150\"/>",
        "<effect-turnpage2 name=\"x\" frames=\"0\"/>",
        "<effect-turnpage2 name=\"x\" frames=\"-5\" canvas-padding=\"99999999\"/>",
        "<effect-turnpage3 name=\"x\" rate=\"0\" type=\"next\"/>",
        "<effect-turnpage3 name=\"x\" rate=\"100\" canvas-padding=\"60\"/>",
        "<effect-scroll name=\"x\" frames=\"0\" type=\"vert-collaps\"/>",
        "<effect-scroll name=\"x\" frames=\"2147483647\" end=\"99999999\" end-time=\"5\" "
        "type=\"vert-expand\"/>",
        "<effect-sprite name=\"x\" frames=\"2147483647\" start=\"-7\" end=\"-1\" sprite-width=\"-3\"/>",
        "<effect-move name=\"x\" step-horz=\"2147483647\" from=\"right\" to=\"right\"/>",
    };
    for (const char* xml : effects) {
        CBkEffectObject* e = Run(xml, "x", 0);
        ASSERT_NE(e, nullptr) << xml;
        for (int i = 0; i < 150 && NextFrame(e); ++i) {
        }
        BkEffect::Clear();  // a running effect is destroyed without waiting for the window
        RecordingHost::Pump();
    }
    // Those that end by themselves do, within their frames.
    for (const char* xml : {effects[1], effects[3], effects[5]})
        EXPECT_GT(FramesUntilStop(Run(xml, "x")), 0) << xml;
}

TEST_F(Effects, DestroyingAnEffectWithAFrameInTheQueueNeitherWaitsNorDrawsIt) {
    CBkEffectObject* e = Run("<effect-move name=\"m\" frame-interval=\"20\"/>", "m");
    ASSERT_TRUE(WaitFor([&] { return e->FrameThread().IsWaitingForFrame(); }));
    uitest::AdvanceClock(20);
    ASSERT_TRUE(WaitFor([&] { return !e->FrameThread().IsWaitingForFrame(); }));  // posted, unanswered
    BkEffect::Clear();  // joins the thread while its frame waits in this thread's queue
    EXPECT_FALSE(Panel()->GetEffectRenderer()->HasEffects());
    // The next pool numbers its effects from 1 again; the stale frame is not taken for the new run's.
    CBkEffectObject* next = Run("<effect-move name=\"m\" frame-interval=\"20\"/>", "m");
    Panel()->RemoveEffect(next);
    RecordingHost::Pump();
    EXPECT_EQ(host.EffectFrames(), 1);
    EXPECT_FALSE(next->IsFrameReady());
    EXPECT_EQ(host.Pixel(10, 50), kRed);
}

TEST_F(Effects, ARunWhoseTargetIsGoneIdlesAndTheThreadLeavesAfterAMinute) {
    CBkEffectObject* e = Run("<effect-move name=\"m\" frame-interval=\"20\"/>", "m");
    ASSERT_TRUE(NextFrame(e));
    BkWndRegistry::DestroyElement(Panel()->GetHandle());
    ASSERT_TRUE(WaitFor([&] { return e->FrameThread().IsWaitingForFrame(); }));
    uitest::AdvanceClock(20);
    ASSERT_TRUE(WaitFor([&] {
        RecordingHost::Pump();
        return host.EffectFrames() == 2;
    }));
    EXPECT_EQ(e->Target(), nullptr);  // answered 0: the run ends
    ASSERT_TRUE(WaitFor([&] { return !e->FrameThread().IsRunning(); }));
    EXPECT_TRUE(e->FrameThread().IsAlive());
    uitest::AdvanceClock(BkEffectFrameThread::kIdleLimitMs);
    ASSERT_TRUE(WaitFor([&] { return !e->FrameThread().IsAlive(); }));
    // The next start makes a new thread.
    BkEffectParams p;
    p.hwnd = host.Hwnd();
    p.target = host.Root();
    p.rc = *p.target->GetRectPtr();
    p.target->AddEffect(e);
    e->SetParams(p);
    e->Start();
    EXPECT_TRUE(e->FrameThread().IsAlive());
    EXPECT_TRUE(NextFrame(e));
}

}  // namespace

namespace {

// An effect on an element of a real skinned window: the window itself answers the frames.
class EffectOnADialog : public dialogtest::LayoutFixture {
protected:
    void TearDown() override {
        BkEffect::Clear();
        dialogtest::LayoutFixture::TearDown();
    }
};

TEST_F(EffectOnADialog, ARunEndsWhenItsPlayTimeIsOver) {
    Open(
        "<div width=\"200\" height=\"100\" class=\"o\" crbg=\"FFFFFF\">"
        "<div id=\"1\" pos=\"0,0,200,100\" class=\"o\" crbg=\"FF0000\"/></div>",
        {});
    ASSERT_TRUE(BkEffect::LoadEffectXmlText(
        "<effects><effect-move name=\"m\" frame-interval=\"20\" play-time=\"100\"/></effects>"));
    CBkEffectObject* e = BkEffect::Lookup("m");
    CBkWnd* panel = dialog.FindChildByCmdID(1);
    BkEffectParams p;
    p.hwnd = dialog.m_hWnd;
    p.rc = *panel->GetRectPtr();
    p.target = panel;
    p.notify = &recorder;
    panel->AddEffect(e);
    e->SetParams(p);
    e->Start();
    // Each step: the thread waits for the next frame's time; the clock moves on and the thread posts
    // the frame, which stays unanswered until the dialog's loop runs. At 100 ms the run ends and
    // the effect leaves its element.
    for (int frame = 0; frame < 10; ++frame) {
        ASSERT_TRUE(WaitFor([&] {
            Run();
            return !e->Target() || e->FrameThread().IsWaitingForFrame();
        })) << "frame "
            << frame << " was never answered";
        if (!e->Target())
            break;
        uitest::AdvanceClock(20);
        ASSERT_TRUE(WaitFor([&] { return !e->FrameThread().IsWaitingForFrame(); }));
    }
    EXPECT_EQ(e->Target(), nullptr);
    EXPECT_EQ(LogEntries("notify 0x20000002"), Log{"notify 0x20000002 #1 0,0 0"});
}

}  // namespace
