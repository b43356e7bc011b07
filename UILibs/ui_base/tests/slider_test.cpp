/*
 * Loads sliders from layout text and checks the rectangles of their parts, the values that mouse
 * and wheel input lead to, the notices sent, the painted pixels and the tooltip. Input goes either
 * through host, as a user's would, or straight into the slider's handlers. Results come back from
 * the slider's getters, from host.Pixel and from the event log. The loops that count notices clear
 * the log right before the call under test, so that setup steps do not add to the count.
 */
#include <gtest/gtest.h>

#include "UILibs/ui_base/controls/bk_slider.h"
#include "UILibs/ui_base/tests/host_fixture.h"

namespace {

using namespace hosttest;

// The track runs from x 10 to 211 (201 pixels) and y 10 to 30; the thumb is 4 x 20.
constexpr char kLayout[] =
    "<div><slider id=\"1\" pos=\"10,10,211,40\" bgskin=\"bg\" posskin=\"pos\" fillposskin=\"fill\" "
    "thumbskin=\"thumb\" min=\"0\" max=\"100\" value=\"50\" fillpos=\"75\" mousewheel=\"1\"/></div>";

// Each skin has its own colour, and the thumb strip holds four frames 4 pixels wide, so a single
// pixel tells which layer is on top and which state the thumb is in.
class Slider : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        Resources(
            {Picture("bg.png", 4, 20, {kGrey}), Picture("pos.png", 4, 20, {kMagenta}),
             Picture("fill.png", 4, 20, {kCyan}), Picture("thumb.png", 4, 20, {kRed, kGreen, kBlue, kBlack})},
            "<skins><png name=\"bg\" src=\"bg.png\" drawmode=\"tile\"/>"
            "<png name=\"pos\" src=\"pos.png\" drawmode=\"tile\"/>"
            "<png name=\"fill\" src=\"fill.png\" drawmode=\"tile\"/>"
            "<imglst name=\"thumb\" src=\"thumb.png\" subwidth=\"4\"/></skins>");
    }
    // Looks up id 1, so a layout passed in must give that id to the slider under test.
    CBkSlider* Load(const char* xml = kLayout) {
        HostFixture::Load(xml);
        return Find<CBkSlider>(1);
    }
};

// A skin name returns 0 and a number returns 1. Names are matched by case, which is why "Max"
// fails where "max" is taken.
TEST(SliderAttributes, SkinsAndNumbersAreHandledOthersFail) {
    CBkSlider slider;
    EXPECT_EQ(slider.SetAttribute("thumbskin", "none", TRUE), 0);
    EXPECT_EQ(slider.SetAttribute("max", "9", TRUE), 1);
    EXPECT_EQ(slider.SetAttribute("Max", "9", TRUE), E_FAIL);
    EXPECT_EQ(slider.SetAttribute("pos", "0,0,10,10", TRUE), 1);  // the element's own
}

TEST_F(Slider, GeometryFollowsValueFillAndRange) {
    CBkSlider* s = Load();
    ASSERT_NE(s, nullptr);
    // The background's height sizes a horizontal slider.
    EXPECT_EQ(s->GetRectPtr()->bottom - s->GetRectPtr()->top, 20);
    // The right edges are 10 + 201 * (value - min) / (max - min), rounded: a fill of 75 gives
    // 150.75, so 151 and 161. The thumb is centred on the end of the position part, 111 - 2 = 109,
    // and then kept on the track: at 100 it would start at 209 but is held at 211 - 4 = 207.
    struct Case {
        int min, max, value, fill, posRight, fillRight, thumbLeft;
    } cases[] = {
        {0, 100, 50, 75, 111, 161, 109},  // 201 * 50 / 100 = 100.5 rounds to 101
        {0, 100, 0, 0, 10, 10, 10},       // the thumb never starts before the track
        {0, 100, 100, 100, 211, 211, 207}, {5, 5, 5, 5, 10, 10, 10},  // an empty range counts as 1
        {-50, 50, 0, -50, 111, 10, 109},
    };
    for (const Case& c : cases) {
        // The maximum comes first. The range is set before the value because SetValue limits the
        // value to the range in force.
        s->SetRange(c.max, c.min);
        s->SetValue(c.value);
        s->SetFillPos(c.fill);
        EXPECT_EQ(s->PosRect().right, c.posRight) << c.value;
        EXPECT_EQ(s->FillRect().right, c.fillRight) << c.fill;
        EXPECT_EQ(s->ThumbRect().left, c.thumbLeft) << c.value;
        EXPECT_EQ(s->ThumbRect().right - s->ThumbRect().left, 4);
    }
    // Here the ends are passed the other way round from the loop above, and 150 is still held at
    // 100.
    s->SetRange(0, 100);
    s->SetValue(150);
    EXPECT_EQ(s->GetValue(), 100);
}

TEST_F(Slider, VerticalValuesGrowUpwardAndTheThumbStaysOnTheTrack) {
    CBkSlider* s = Load(
        "<div><slider id=\"1\" pos=\"10,10,30,110\" vert=\"1\" thumbskin=\"thumb\" min=\"0\" "
        "max=\"100\"/></div>");
    ASSERT_NE(s, nullptr);
    // The position part grows from the bottom at 110, one pixel per unit. The thumb is 20 high and
    // centred on its top: at 50 that is 60 - 10 = 50, while at 0 the centred place, 100, is pulled
    // back to 110 - 20 = 90.
    struct Case {
        int value, posTop, thumbTop;
    } cases[] = {{0, 110, 90}, {50, 60, 50}, {100, 10, 10}};
    for (const Case& c : cases) {
        s->SetValue(c.value);
        EXPECT_EQ(s->PosRect().top, c.posTop) << c.value;
        EXPECT_EQ(s->ThumbRect().top, c.thumbTop) << c.value;
    }
    EXPECT_EQ(s->ValueFromPoint(20, 10), 100);
    // 25 pixels above the bottom of a track 100 high.
    EXPECT_EQ(s->ValueFromPoint(20, 85), 25);
    EXPECT_EQ(s->ValueFromPoint(20, 500), 0);
}

TEST_F(Slider, PressJumpsAndDragsMovesReleaseReports) {
    CBkSlider* s = Load();
    ASSERT_NE(s, nullptr);
    host.MoveTo(160, 20);  // three quarters of the track
    host.Press(160, 20);
    EXPECT_EQ(s->GetValue(), 75);
    EXPECT_EQ(s->GetSliderState(), CBkSlider::StateDragging);
    s->SetValue(10);  // the user drags: ignored
    EXPECT_EQ(s->GetValue(), 75);
    host.MoveTo(185, 20);
    EXPECT_EQ(s->GetValue(), 88);
    host.MoveTo(400, 20);  // beyond the track, the slider keeps the capture
    EXPECT_EQ(s->GetValue(), 100);
    host.Release(400, 20);
    EXPECT_EQ(s->GetSliderState(), CBkSlider::StateNormal);
    // One notice for the press, one for each of the two moves and one for the release. The last
    // number tells them apart: 1, 2 and 3. The ignored SetValue adds none.
    const Log notices = LogEntries("notify 0x111");
    ASSERT_EQ(notices.size(), 4u);
    EXPECT_EQ(notices[0], "notify 0x111 #1 160,20 1");
    EXPECT_EQ(notices[1].substr(notices[1].size() - 2), " 2");
    EXPECT_EQ(notices[3].substr(notices[3].size() - 2), " 3");
}

TEST_F(Slider, OnlyRealReleasesReport) {
    CBkSlider* s = Load();
    ASSERT_NE(s, nullptr);
    // A release reports even without a drag before it, unless the flags hold 0x1000 or 0x2000.
    struct Case {
        UINT flags;
        size_t notices;
    } cases[] = {{0, 1}, {MK_LBUTTON, 1}, {0x1000, 0}, {0x2000, 0}};
    for (const Case& c : cases) {
        EventLog().clear();
        s->OnLButtonUp(c.flags, 50, 20, TRUE);  // no drag ran
        EXPECT_EQ(LogEntries("notify 0x111").size(), c.notices) << c.flags;
    }
    // Without a drag the release point does not count: x 50 would have meant a value of about 20.
    EXPECT_EQ(s->GetValue(), 50);
}

TEST_F(Slider, WheelStepsByTwoPerNotchWhenAllowed) {
    CBkSlider* s = Load();
    ASSERT_NE(s, nullptr);
    // A notice goes out only if the value changed, so turning up at 100 is silent. A delta of 30
    // is a quarter notch and moves nothing; -240 from 1 would reach -3 and stops at 0.
    struct Case {
        int start, delta, value;
        size_t notices;
    } cases[] = {{50, 120, 52, 1}, {50, -120, 48, 1}, {100, 120, 100, 0}, {50, 30, 50, 0}, {1, -240, 0, 1}};
    for (const Case& c : cases) {
        s->SetValue(c.start);
        EventLog().clear();
        EXPECT_EQ(s->OnMouseWheel(0, static_cast<short>(c.delta), 20, 20), 0);
        EXPECT_EQ(s->GetValue(), c.value) << c.start << " " << c.delta;
        EXPECT_EQ(LogEntries("notify 0x111").size(), c.notices);
    }
    // The value is still 0 from the last row, so an upward notch would show if it were taken.
    s->SetAttribute("mousewheel", "0", FALSE);
    EXPECT_EQ(s->OnMouseWheel(0, 120, 20, 20), 0);
    EXPECT_EQ(s->GetValue(), 0);
}

TEST_F(Slider, PaintsLayersAndTheThumbOnlyWhileHovered) {
    CBkSlider* s = Load();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(host.Pixel(50, 20), kMagenta);   // position part over the fill
    EXPECT_EQ(host.Pixel(140, 20), kCyan);     // fill beyond the value
    EXPECT_EQ(host.Pixel(190, 20), kGrey);     // background
    EXPECT_EQ(host.Pixel(110, 20), kMagenta);  // no thumb yet
    // The thumb covers x 109 to 113. Hovering elsewhere on the slider shows its first frame,
    // hovering on the thumb the second, pressing the third. The press at 110 maps to 49.75, which
    // keeps the value at 50 and the thumb under the tested pixel.
    struct Step {
        int x;
        bool press;
        uint32_t thumb;
    } steps[] = {{30, false, kRed}, {110, false, kGreen}, {110, true, kBlue}};
    for (const Step& step : steps) {
        if (step.press)
            host.Press(step.x, 20);
        else
            host.MoveTo(step.x, 20);
        EXPECT_EQ(host.Pixel(110, 20), step.thumb) << step.x;
    }
    host.Release(110, 20);
    EXPECT_EQ(host.Pixel(110, 20), kMagenta);  // the thumb hides until the mouse moves again
    // Brings the thumb back first, so that the next check shows that disabling hides it.
    host.MoveTo(111, 20);
    s->SetDisabled(TRUE);
    EXPECT_EQ(host.Pixel(110, 20), kMagenta);
}

TEST_F(Slider, MissingSkinsAndZeroSizesDoNotBreakIt) {
    CBkSlider* s = Load(
        "<div><slider id=\"1\" pos=\"0,0,0,0\" thumbskin=\"absent\" max=\"10\"/>"
        "<slider id=\"2\" pos=\"5,5,6,50\" bgskin=\"absent\" max=\"-10\"/></div>");
    ASSERT_NE(s, nullptr);
    host.Press(0, 0);
    host.MoveTo(5, 0);
    host.Release(5, 0);
    s->SetValue(3);
    EXPECT_EQ(s->ThumbRect().right - s->ThumbRect().left, 0);
    // On a track without width, a point to its right gives the maximum.
    EXPECT_EQ(s->ValueFromPoint(100, 0), 10);
    auto* t = Find<CBkSlider>(2);
    ASSERT_NE(t, nullptr);
    // Nothing is compared for the second slider; the wheel and the pixel read just have to run
    // through with a missing skin and a negative maximum.
    t->OnMouseWheel(0, 120, 5, 5);
    host.Pixel(5, 5);
}

TEST_F(Slider, TooltipShowsTheValue) {
    CBkSlider* s = Load(
        "<div><slider id=\"1\" pos=\"10,10,211,40\" thumbskin=\"thumb\" max=\"100\" tooltip=\"v\"/></div>");
    ASSERT_NE(s, nullptr);
    // The tooltip shows the current value in place of the layout's text "v".
    s->SetValue(42);
    const auto& tools = host.Tools();
    ASSERT_EQ(tools.size(), 1u);
    EXPECT_EQ(tools.begin()->second.text, u"42");
}

}  // namespace
