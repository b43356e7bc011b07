/*
 * Checks text, links, buttons, check and radio boxes, progress bars, images and scroll bars,
 * partly on bare objects and partly in a recording host window. The window tests load an XML
 * layout, send pointer or key input, then compare logged notifications, element state or drawn
 * pixels. Timed behaviour runs on a test clock: advancing it makes timers due and pumping messages
 * delivers them, so both steps are needed. Skins, styles and strings are global tables, which the
 * code that fills them resets afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "UILibs/ui_base/bkres/bk_skin_pool.h"
#include "UILibs/ui_base/controls/bk_button.h"
#include "UILibs/ui_base/controls/bk_check_box.h"
#include "UILibs/ui_base/controls/bk_image.h"
#include "UILibs/ui_base/controls/bk_progress.h"
#include "UILibs/ui_base/controls/bk_scroll.h"
#include "UILibs/ui_base/controls/bk_text.h"
#include "UILibs/ui_base/core/bk_factory.h"
#include "UILibs/ui_base/tests/element_fixture.h"
#include "UILibs/ui_base/tests/skin_fixture.h"
#include "platform/base/utf.h"
#include "platform/shell/shellapi.h"
#include "testing/image_builder.h"
#include "testing/recording_host.h"

namespace {

using namespace elementtest;
using vireola::testing::EventLog;
using vireola::testing::LogEntries;
using vireola::testing::RecordingHost;
using Log = std::vector<std::string>;

// Gives each test one host window and a small set of skins. The band picture holds five 4 x 4
// pictures side by side, numbered from 0: red, green, blue, black and yellow. A pixel's colour
// therefore names the picture that was drawn.
class Controls : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        skintest::CachePackage({{"five.png", skintest::Bytes(vireola::testing::MakeBandsPng(
                                                 4, 4,
                                                 {skintest::kArgbRed, skintest::kArgbGreen,
                                                  skintest::kArgbBlue, 0xFF000000, 0xFFFFFF00}))},
                                {"anim.gif", skintest::Bytes(vireola::testing::MakeThreeFrameGif())}});
        BkSkinPool::LoadSkinXmlText(
            "<skins><imglst name=\"five\" src=\"five.png\" subwidth=\"4\"/>"
            "<button name=\"face\" src=\"five.png\" subwidth=\"4\"/>"
            "<gif name=\"anim\" src=\"anim.gif\" drawmode=\"once\"/></skins>");
        BkStyle::LoadStyleXmlText("<style><class name=\"o\" alpha=\"255\"/></style>");
    }
    // The host closes before the skins and styles are dropped, so its elements are gone before the
    // resources they draw with.
    void TearDown() override {
        host.Close();
        BkSkinPool::Clear();
        BkStyle::LoadStyleXmlText("<style/>");
        UiFixture::TearDown();
    }
    // ASSERT_TRUE needs a function returning void, and a failure leaves only this function; the
    // calling test carries on. The log is cleared last, so events from loading do not show up in a
    // test's expectations.
    void Load(const std::string& xml) {
        ASSERT_TRUE(host.Create(40, 40, 240, 220));
        ASSERT_TRUE(host.LoadLayoutText(xml));
        host.ListenToAll();
        EventLog().clear();
    }
    RecordingHost host;
};

TEST(Text, AttributesPlaceholdersAndNullText) {
    BkString::LoadStringXmlText("<string><s id=\"3\">three</s><s id=\"12\">twelve</s></string>");
    // The digits after %str are the id, and what follows them up to the closing % is dropped, so
    // %str12xy% finds string 12. Id 0, a missing number and a missing closing % leave the text as
    // written. A well-formed id with no string, such as 99, becomes empty.
    struct Case {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {{u"%str3%", u"three"},
                 {u"a %str12xy% b", u"a twelve b"},
                 {u"%str3%%str12%", u"threetwelve"},
                 {u"%str0% %str3%", u"%str0% %str3%"},
                 {u"%strx%", u"%strx%"},
                 {u"%str3 without end", u"%str3 without end"},
                 {u"%str99%!", u"!"}};
    for (const Case& c : cases)
        EXPECT_EQ(CBkText::ExpandStrings(c.in), c.out);
    CBkText text;
    EXPECT_EQ(text.SetAttribute("horizontal_align", "Center", TRUE), E_FAIL);
    EXPECT_EQ(text.SetAttribute("horizontal_align", "center", TRUE), 1);
    EXPECT_EQ(text.SetAttribute("str_trim", "char...", TRUE), 1);
    text.SetText(u"x");
    text.SetText(nullptr);  // a null text is an empty one
    EXPECT_EQ(std::u16string(text.GetText()), u"");
    BkString::Clear();
}

TEST(Link, OnlyHttpAndHttpsTargetsAreOpenable) {
    // The scheme is matched without regard to case, something must follow the slashes, and a space
    // or line break anywhere in the address refuses it.
    struct Case {
        const char16_t* url;
        BOOL ok;
    } cases[] = {{u"http://example.com/", TRUE},
                 {u"HTTPS://example.com/a?b", TRUE},
                 {u"https://", FALSE},
                 {u"file:///etc/passwd", FALSE},
                 {u"/usr/bin/xterm", FALSE},
                 {u"javascript:x", FALSE},
                 {u"http://a b", FALSE},
                 {u"http://a\nb", FALSE},
                 {u"", FALSE}};
    for (const Case& c : cases)
        EXPECT_EQ(BkIsOpenableUrl(c.url), c.ok) << vireola::Utf16ToUtf8(c.url);
}

TEST_F(Controls, TextSizesItselfAndPaintsItsString) {
    Load(
        "<div class=\"o\" crbg=\"FFFFFF\"><text id=\"1\" pos=\"10,10\" class=\"o\">Hello</text>"
        "<text id=\"2\" pos=\"10,40,110,60\">Hello</text><link id=\"3\" "
        "pos=\"10,70,110,90\">go</link></div>");
    // Text 1 has only a position, so its size comes from the measured string; text 2 has a full
    // rectangle and keeps its right edge at 110. Only lower bounds are checked because the size
    // depends on the font.
    const RECT sized = *host.Find(1)->GetRectPtr();
    EXPECT_GT(sized.right - sized.left, 10);
    EXPECT_GT(sized.bottom - sized.top, 5);
    EXPECT_EQ(host.Find(2)->GetRectPtr()->right, 110);
    int w = 0, h = 0;
    const std::vector<uint32_t> px = host.Pixels(&w, &h);
    int dark = 0;
    for (int y = sized.top; y < sized.bottom; ++y)
        for (int x = sized.left; x < sized.right; ++x)
            dark += (px[y * w + x] & 0xFF) < 0x80;
    EXPECT_GT(dark, 5);  // some glyph pixels, whatever the font
    // A link notifies its click, and a release without a press on it is no click.
    host.Click(20, 80);
    host.Press(200, 150);
    host.Release(20, 80);
    // Two entries are expected: one from the click, and one from the release over the link whose
    // press was at (200, 150). Opening the target is decided separately, as the next test shows.
    EXPECT_EQ(LogEntries("notify 0x202"), (Log{"notify 0x202 #3 20,80 0", "notify 0x202 #3 20,80 0"}));
}

// The launcher lambda captures nothing, so it records into this function's static list. The list
// outlives a test and has to be cleared before use.
std::vector<std::string>& Launched() {
    static std::vector<std::string> launched;
    return launched;
}

TEST_F(Controls, LinksOpenOnlyWebAddressesAndOnlyOnARealClick) {
    Launched().clear();
    // Stands in for starting a program: joins the null-terminated argument array with spaces and
    // reports success. It is a global hook, so it is taken out again once the clicks are done.
    vireola::shell::test::SetLauncher([](const char* const* argv) {
        std::string line;
        for (; *argv; ++argv)
            line += std::string(line.empty() ? "" : " ") + *argv;
        Launched().push_back(line);
        return true;
    });
    Load(
        "<div><link id=\"1\" pos=\"10,10,110,30\" href=\"https://example.com/a?b=1\">web</link>"
        "<link id=\"2\" pos=\"10,40,110,60\" href=\"file:///etc/passwd\">file</link>"
        "<link id=\"3\" pos=\"10,70,110,90\" href=\"/usr/bin/xterm\">program</link></div>");
    host.Click(20, 20);
    host.Click(20, 50);
    host.Click(20, 80);
    host.Press(200, 150);
    host.Release(20, 20);  // pressed elsewhere
    // A drop or a drag leaving the window ends the press with a release that is no click.
    host.Press(20, 20);
    // This release ends the press made just before it. The ordinary release that follows then has
    // no press to pair with and must not open the address a second time.
    host.Find(1)->OnLButtonUp(0x1000, 20, 20, FALSE);
    host.Release(20, 20);
    vireola::shell::test::SetLauncher(nullptr);
    EXPECT_EQ(Launched(), (Log{"xdg-open https://example.com/a?b=1"}));
    // Every press is told, as a button's is, whatever the target.
    EXPECT_EQ(LogEntries("notify 0x201"), (Log{"notify 0x201 #1 20,20 0", "notify 0x201 #2 20,50 0",
                                               "notify 0x201 #3 20,80 0", "notify 0x201 #1 20,20 0"}));
}

TEST_F(Controls, ButtonsClickOnlyWhenPressedAndReleasedOnThem) {
    Load(
        "<div><button id=\"1\" pos=\"10,10,60,30\" accept=\"1\">OK</button>"
        "<imgbtn id=\"2\" pos=\"70,10,90,30\" skin=\"face\"/>"
        "<imgbtn id=\"3\" pos=\"100,10,120,30\" skin=\"face\" type=\"push\"/>"
        "<imgbtn id=\"4\" pos=\"130,10,150,30\" skin=\"face\" type=\"switch\"/>"
        "<dropdownbtn id=\"5\" pos=\"160,10,200,30\" separator=\"30\"><text>gone</text></dropdownbtn></div>");
    host.Click(20, 20);
    host.Click(80, 20);
    host.Press(80, 20);
    host.Release(200, 100);  // released outside: no click
    host.Press(5, 5);
    host.Release(80, 20);  // pressed elsewhere: no click
    // The separator lies 30 pixels into a button that starts at x 160, so x 189 is the last pixel
    // of the left part and x 190 the first of the right. The two parts report different codes,
    // 0x10000801 and 0x10000802.
    host.Click(189, 20);
    host.Click(190, 20);
    // The plain button reports only its click, the image button its press as well, and the
    // drop-down button its press but no 0x202.
    EXPECT_EQ(LogEntries("notify 0x20"),
              (Log{"notify 0x202 #1 20,20 0", "notify 0x201 #2 80,20 0", "notify 0x202 #2 80,20 0",
                   "notify 0x201 #2 80,20 0", "notify 0x201 #5 189,20 0", "notify 0x201 #5 190,20 0"}));
    // The filter matches the start of a line and so catches 0x10000801 to 0x10000804. Codes 803
    // and 804 come as the pointer enters and leaves: button 2 is entered twice, by the click at
    // (80, 20) and by the later release there.
    EXPECT_EQ(LogEntries("notify 0x1000080"),
              (Log{"notify 0x10000803 #2 0,0 0", "notify 0x10000804 #2 0,0 0", "notify 0x10000803 #2 0,0 0",
                   "notify 0x10000804 #2 0,0 0", "notify 0x10000803 #5 0,0 0",
                   "notify 0x10000801 #5 189,20 0", "notify 0x10000802 #5 190,20 0"}));
    // The text child written inside the drop-down button is not kept.
    EXPECT_EQ(static_cast<CBkPanel*>(host.Find(5))->GetChildCount(), 0);
    // Push stays pushed; switch alternates.
    for (int i = 0; i < 2; ++i)
        host.Click(110, 20);
    EXPECT_TRUE(host.Find(3)->GetState() & BkWndState_PushDown);
    host.Click(140, 20);
    EXPECT_TRUE(host.Find(4)->GetState() & BkWndState_PushDown);
    host.Click(140, 20);
    EXPECT_FALSE(host.Find(4)->GetState() & BkWndState_PushDown);
    // Enter on an accept button clicks it at (0, 0).
    EventLog().clear();
    host.Find(1)->OnKeyDown(VK_RETURN, 1, 0);
    EXPECT_EQ(LogEntries("notify"), (Log{"notify 0x202 #1 0,0 0"}));
}

TEST_F(Controls, ShortClicksRepeatWhileHeldAndStopOnDestroy) {
    Load("<div><imgbtn id=\"1\" pos=\"10,10,40,40\" skin=\"face\" short-clicks=\"1\"/></div>");
    host.Press(20, 20);
    // Pumping after every 100 ms lets each tick be handled before the next falls due. The press
    // itself sends no 0x202 and the first three ticks are silent, so ten ticks give seven notices.
    for (int i = 0; i < 10; ++i) {  // one second
        vireola::ui::test::AdvanceClock(100);
        RecordingHost::Pump();
    }
    EXPECT_EQ(LogEntries("notify 0x202").size(), 7u);  // from the fourth tick on
    host.MoveTo(100, 100);                             // off the button: the repeats pause
    vireola::ui::test::AdvanceClock(300);
    RecordingHost::Pump();
    EXPECT_EQ(LogEntries("notify 0x202").size(), 7u);
    // The button is still held and the pointer is back on it, so the repeats would go on if the
    // timer outlived the element.
    host.MoveTo(20, 20);
    CBkWnd* button = host.Find(1);
    button->OnDestroy();  // destroyed while held: its timer dies with it
    button->DestroyLater(nullptr);
    RecordingHost::Pump();
    // Counted after the pump, so events caused by the destruction itself are not taken for late
    // ticks.
    const size_t before = EventLog().size();
    for (int i = 0; i < 5; ++i) {
        vireola::ui::test::AdvanceClock(100);
        RecordingHost::Pump();
    }
    EXPECT_EQ(EventLog().size(), before);
}

TEST_F(Controls, CheckBoxesToggleOnClicksAndRadiosFormOneGroup) {
    Load(
        "<div><check id=\"1\" pos=\"10,10,100,30\">check</check>"
        "<radiobox id=\"9\" pos=\"10,40,200,100\"><radio id=\"11\" pos=\"0,0,90,20\">a</radio>"
        "<radio id=\"12\" pos=\"0,20,90,40\">b</radio><radio id=\"13\" pos=\"0,40,90,60\">c</radio>"
        "<text>not a radio</text></radiobox></div>");
    host.Click(20, 20);
    host.Click(20, 20);
    host.Press(200, 150);
    host.Release(20, 20);  // a release without a press on the box toggles nothing
    host.Press(20, 20);
    host.Release(200, 150);  // nor does a press released outside
    host.Click(20, 70);      // the second radio
    host.Click(20, 70);      // already checked: nothing
    // 65536 is 0x10000: checking sets the upper 16-bit half of the value and unchecking the lower
    // one, so a receiver can tell the two changes apart.
    EXPECT_EQ(LogEntries("notify 0x10000A01"),
              (Log{"notify 0x10000A01 #1 20,20 65536", "notify 0x10000A01 #1 20,20 1"}));
    // The notice carries the group's id 9, with the id of the chosen radio, 12, as data. GetCheck
    // below returns a position among the radios instead, so the second one is 1.
    EXPECT_EQ(LogEntries("notify 0x202"), (Log{"notify 0x202 #9 20,70 12"}));
    auto* box = dynamic_cast<CBkRadioBox*>(host.Find(9));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetChildCount(), 3);
    EXPECT_EQ(box->GetCheck(), 1);
    // A position past the last radio leaves none checked, reported as -1.
    box->SetCheck(5);
    EXPECT_EQ(box->GetCheck(), -1);
    // A 20-pixel check box centres its 13-pixel box: y + 3 to y + 16.
    const RECT r = dynamic_cast<CBkCheckBox*>(host.Find(1))->BoxRect();
    EXPECT_EQ(r.top, 13);
    EXPECT_EQ(r.bottom, 26);
    // Space on the focused box toggles and notifies at (0, 0).
    host.Click(20, 20);
    EventLog().clear();
    host.Key(VK_SPACE);
    EXPECT_EQ(LogEntries("notify"), (Log{"notify 0x10000A01 #1 0,0 1"}));
}

TEST(Progress, ValuesBoundsAndPercentText) {
    struct Case {
        double value;
        bool fractional;
        const char16_t* text;
        double after;
    } cases[] = {{42.46, true, u"42.5%", 42.46},
                 {42.46, false, u"42%", 42.46},
                 {150, false, u"100%", 100},
                 {-3, false, u"0%", 0},
                 {std::nan(""), false, u"0%", 0}};
    for (const Case& c : cases) {
        CBkProgress p;
        // The bounds are given in reverse on purpose: values must still be clamped to 0 to 100.
        // Rounding affects only the text, so 42.46 shows as 42.5% or 42% while GetValue keeps
        // 42.46. A NaN counts as 0.
        p.SetRange(100, 0);
        p.SetAttribute("fractional", c.fractional ? "1" : "0", TRUE);
        p.SetValue(c.value);
        EXPECT_EQ(p.PercentText(p.Fraction()), c.text) << c.value;
        EXPECT_EQ(p.GetValue(), c.after) << c.value;
    }
    CBkProgress equal;
    // A bar with no range or value set must give 0 and not a NaN from dividing by an empty range.
    EXPECT_EQ(equal.Fraction(), 0.0);
    CBkProgress wide;
    // As a signed number the first bound would be -1 and sort below 5, turning the range round.
    wide.SetRange(static_cast<UINT>(-1), 5);
    wide.SetValue(4294967295.0);
    EXPECT_EQ(wide.Fraction(), 1.0);  // bounds 5 and 4294967295, compared unsigned
    EXPECT_EQ(wide.SetAttribute("type", "circle", TRUE), E_FAIL);
}

TEST_F(Controls, ProgressBarFillsItsInsetByTheFraction) {
    Load(
        "<div><progress id=\"1\" pos=\"0,0,104,20\" class=\"o\" crbg=\"FFFFFF\" min=\"0\" max=\"100\" "
        "value=\"50\"/></div>");
    // The filled part is drawn in the style's hover background colour. It is changed after
    // loading, so the element has to be invalidated before the pixels are read.
    host.Find(1)->GetStyle().m_crBgHover = RGB(0, 0, 255);
    host.Find(1)->Invalidate();
    EXPECT_EQ(host.Pixel(2, 10), 0xFF0000FFu);
    EXPECT_EQ(host.Pixel(51, 10), 0xFF0000FFu);
    EXPECT_EQ(host.Pixel(52, 10), 0xFFFFFFFFu);  // 100 x 0.5 = 50 pixels from x = 2
    EXPECT_EQ(host.Pixel(1, 10), 0xFFFFFFFFu);
}

TEST_F(Controls, ImagesShowPicturesAnimateOnceAndNameRegisteredImages) {
    Load(
        "<div><img id=\"1\" pos=\"0,0\" skin=\"five\" sub=\"2\"/><img id=\"2\" pos=\"10,0\" skin=\"anim\"/>"
        "<memimage id=\"3\" pos=\"40,0,60,20\" mempointer=\"12345\"/>"
        "<imglisth id=\"4\" pos=\"80,0,120,4\" imagecount=\"2147483647\" "
        "skinlist=\"skin0=five,=x,bad,skin1=five,\" "
        "sublist=\"sub0=1,sub1=3\"/></div>");
    EXPECT_EQ(host.Find(1)->GetRectPtr()->right - host.Find(1)->GetRectPtr()->left, 4);  // its skin's size
    EXPECT_EQ(host.Pixel(1, 1), 0xFF0000FFu);                                            // picture 2: blue
    dynamic_cast<IBkImage*>(host.Find(1))->SetSubImage(1);
    // Picture 1 is green. SetSubImage makes the element redraw itself; no Invalidate call is
    // needed here.
    EXPECT_EQ(host.Pixel(1, 1), 0xFF00FF00u);
    // The huge imagecount must not be taken at its word, and the malformed entries "=x" and "bad"
    // must be skipped. Two 4-pixel pictures remain: x 80 to 83 shows picture 1, green, and x 84 to
    // 87 shows picture 3, black.
    EXPECT_EQ(host.Pixel(81, 1), 0xFF00FF00u);  // the row: picture 1, then picture 3
    EXPECT_EQ(host.Pixel(85, 1), 0xFF000000u);
    // A "once" animation plays its frames and then stops its timer.
    auto* gif = dynamic_cast<CBkImageWnd*>(host.Find(2));
    // Only changes are recorded. Twenty steps cover five seconds, so an animation that started
    // over would add more numbers. The final 3 is one past the last of three frames counted from
    // 0.
    std::vector<int> frames{gif->GetCurrentFrame()};
    for (int i = 0; i < 20; ++i) {
        vireola::ui::test::AdvanceClock(250);
        RecordingHost::Pump();
        if (frames.back() != gif->GetCurrentFrame())
            frames.push_back(gif->GetCurrentFrame());
    }
    EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 3}));
    // "mempointer" names a registered image, never an address.
    EXPECT_EQ(host.Pixel(45, 5), 0xFFFFFFFFu);
    std::unique_ptr<Gdiplus::Bitmap> red(new Gdiplus::Bitmap(2, 2, PixelFormat32bppARGB));
    {
        // The inner block ends the drawing object before the bitmap is handed on.
        Gdiplus::Graphics g(red.get());
        g.Clear(Gdiplus::Color(255, 255, 0, 0));
    }
    // The test keeps ownership of the bitmap and unregisters the name before the pointer frees it
    // at the end of the test. Registering involves no element, so the one showing the name is
    // invalidated to draw again.
    BkRegisterMemoryImage("12345", red.get());
    host.Find(3)->Invalidate();
    EXPECT_EQ(host.Pixel(45, 5), 0xFFFF0000u);
    BkUnregisterMemoryImage("12345");
}

TEST_F(Controls, ScrollBarLayoutStepsAndDrag) {
    Load("<div><scroll id=\"1\" pos=\"0,0,20,200\"/></div>");
    auto* bar = dynamic_cast<CBkScroll*>(host.Find(1));
    ASSERT_NE(bar, nullptr);
    // The thumb takes 20/100 of the 200-pixel bar, 40 pixels, leaving 160 to travel. The highest
    // position is 100 - 20 = 80, so each position moves the thumb 2 pixels: position 40 puts its
    // top at 80.
    bar->m_nRange = 100;
    bar->m_nPage = 20;
    struct Case {
        int pos;
        LONG top;
    } cases[] = {{0, 0}, {40, 80}, {80, 160}};
    for (const Case& c : cases) {
        bar->m_nPos = c.pos;
        // The fields are written directly, so the thumb rectangle stays as it was until the layout
        // is computed again.
        bar->UpdateLayout();
        EXPECT_EQ(bar->m_rcThumb.top, c.top) << c.pos;
        EXPECT_EQ(bar->m_rcThumb.bottom - bar->m_rcThumb.top, 40) << c.pos;
    }
    bar->Scroll(5, 0);
    EXPECT_EQ(bar->m_nPos, 80);
    bar->Scroll(SB_TOP, 0);
    bar->Scroll(SB_BOTTOM, 0);
    EXPECT_EQ(bar->m_nPos, 80);
    // A receiver that answers 0 to a press without writing keeps the position, which is still
    // reported; one that writes a value moves the bar there.
    host.Recorder().hook = [](BkNotifyEvent* e) { return e->code == 0x10000B03 ? FALSE : TRUE; };
    EventLog().clear();
    host.Click(10, 5);
    EXPECT_EQ(bar->m_nPos, 80);
    EXPECT_EQ(LogEntries("notify 0x10000105"), Log{"notify 0x10000105 #1 10,5 80"});
    host.Recorder().hook = [](BkNotifyEvent* e) {
        if (e->code != 0x10000B03)
            return TRUE;
        // The receiver's 33 is used as it is, with no step added on top.
        e->data1 = 33;
        return FALSE;
    };
    host.Click(10, 5);
    EXPECT_EQ(bar->m_nPos, 33);
    host.Recorder().hook = nullptr;
    // Press below the thumb on the track: a page step, then every 100 ms until the thumb reaches
    // the cursor.
    bar->Scroll(SB_TOP, 0);
    EventLog().clear();
    host.Press(10, 190);
    // One step is 3 positions, not the page of 20. The thumb's lower edge reaches y 190 at
    // position 75, after about 25 steps, so forty ticks are more than enough. The check below
    // leaves room for where exactly it stops.
    EXPECT_EQ(bar->m_nPos, 3);
    for (int i = 0; i < 40; ++i) {
        vireola::ui::test::AdvanceClock(100);
        RecordingHost::Pump();
    }
    EXPECT_GT(bar->m_nPos, 70);
    host.Release(10, 190);
    // Dragging the thumb: 160 px of travel for 80 positions.
    bar->Scroll(SB_TOP, 0);
    host.Press(10, 5);
    host.MoveTo(10, 45);
    // The pointer moved 40 pixels, and 40 x 80 / 160 = 20 positions. Moving back to the press
    // point gives 0 again, because the distance is measured from there.
    EXPECT_EQ(bar->m_nPos, 20);
    host.MoveTo(10, 5);
    EXPECT_EQ(bar->m_nPos, 0);
    host.Release(10, 5);
    // A drag moves by whole positions towards zero either way: from 40 (thumb at 80-120), half a
    // position up or down moves nothing.
    const struct {
        int dy;
        int pos;
    } drags[] = {{-5, 38}, {-1, 40}, {-2, 39}, {5, 42}, {1, 40}};
    for (const auto& d : drags) {
        bar->m_nPos = 40;
        bar->UpdateLayout();
        host.Press(10, 90);
        host.MoveTo(10, 90 + d.dy);
        EXPECT_EQ(bar->m_nPos, d.pos) << d.dy;
        host.Release(10, 90 + d.dy);
    }
    // A thumb as long as the bar cannot be dragged; an invalid bar ignores presses.
    bar->m_nRange = 100;
    bar->m_nPage = 99;
    // One position is left to scroll, but the minimum thumb length fills the bar and leaves 0
    // pixels of travel. The drag must cope with that divisor and keep the position at 0.
    bar->m_nThumbMin = 200;
    bar->m_nPos = 0;
    bar->UpdateLayout();
    host.Press(10, 5);
    host.MoveTo(10, 100);
    EXPECT_EQ(bar->m_nPos, 0);
    host.Release(10, 100);
    // A page as large as the range leaves nowhere to scroll, so the press must not step.
    bar->m_nPage = 100;
    host.Press(10, 150);
    EXPECT_EQ(bar->m_nPos, 0);
    host.Release(10, 150);
}

}  // namespace
