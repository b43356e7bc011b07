#include <gtest/gtest.h>

#include "UILibs/ui_base/bkres/bk_skin_pool.h"
#include "UILibs/ui_base/tests/element_fixture.h"
#include "UILibs/ui_base/tests/skin_fixture.h"
#include "testing/recording_host.h"

namespace {

using namespace elementtest;
using vireola::testing::EventLog;
using vireola::testing::LogEntries;
using vireola::testing::RecordingHost;
using Log = std::vector<std::string>;

// A window of nested panels and divs: a title bar with a close control at its right end, a row of
// two controls, and a body included from another file.
const char kMain[] =
    "<div class=\"o\" crbg=\"FFFFFF\">"
    "  <div id=\"10\" class=\"o\" crbg=\"202020\" pos=\"0,0,-0,30\">"
    "    <probe id=\"1\" class=\"o\" crbg=\"FF0000\" pos=\"-30,5,-5,25\" taborder=\"2\"/>"
    "  </div>"
    "  <divH id=\"20\" pos=\"0,30,-0,60\">"
    "    <probe id=\"2\" class=\"o\" crbg=\"00FF00\" width=\"50\" height=\"30\" taborder=\"1\"/>"
    "    <probe id=\"3\" class=\"o\" crbg=\"0000FF\" width=\"50\" height=\"30\" taborder=\"3\"/>"
    "  </divH>"
    "  <file id=\"30\" src=\"body.xml\" pos=\"10,70,-10,-10\"/>"
    "</div>";
const char kBody[] =
    "<div id=\"31\" pos=\"0,0,-0,-0\"><probe id=\"4\" class=\"o\" crbg=\"FFFF00\" pos=\"0,0,-0,-0\"/></div>";

class ElementTree : public elementtest::UiFixture {};

TEST_F(ElementTree, LayoutFromAPackageIsLaidOutClickedTabbedAndPainted) {
    vireola::testing::ProbeElement::Register();
    skintest::CachePackage({{"string.xml", "<string/>"},
                            {"skin.xml", "<skins/>"},
                            {"style.xml", "<style><class name=\"o\" alpha=\"255\"/></style>"},
                            {"main.xml", kMain},
                            {"body.xml", kBody}});
    BkLoadAllResources();
    RecordingHost host;
    ASSERT_TRUE(host.Create(100, 100, 200, 100));
    ASSERT_TRUE(host.LoadLayout(u"main.xml"));
    host.ListenToAll();

    struct Size {
        int w, h;
        RECT close, body;
    } sizes[] = {{200, 100, {170, 5, 195, 25}, {10, 70, 190, 90}},
                 {300, 150, {270, 5, 295, 25}, {10, 70, 290, 140}}};
    for (const Size& s : sizes) {
        host.Resize(s.w, s.h);
        EXPECT_TRUE(*host.Find(1)->GetRectPtr() == s.close) << s.w;
        EXPECT_TRUE(*host.Find(4)->GetRectPtr() == s.body) << s.w;
        struct Pixel {
            int x, y;
            uint32_t argb;
        } pixels[] = {{2, 2, 0xFF202020},
                      {s.close.left + 1, 10, 0xFFFF0000},
                      {s.close.left - 1, 10, 0xFF202020},
                      {25, 45, 0xFF00FF00},
                      {75, 45, 0xFF0000FF},
                      {105, 45, 0xFFFFFFFF},
                      {s.body.left, s.body.top, 0xFFFFFF00},
                      {s.body.right - 1, s.body.bottom - 1, 0xFFFFFF00},
                      {s.body.right, s.body.bottom, 0xFFFFFFFF}};
        for (const Pixel& p : pixels)
            EXPECT_EQ(host.Pixel(p.x, p.y), p.argb) << s.w << " at " << p.x << "," << p.y;

        // A click on the close control makes it the focus and the current tab element; Tab goes on from
        // there and wraps. Every key, Shift included, reaches the focus element first.
        EventLog().clear();
        const std::string at = std::to_string(s.close.left + 5) + ",10 0";
        host.Click(s.close.left + 5, 10);
        host.Key(VK_TAB);
        host.Key('A');
        host.Key(VK_TAB);
        host.Key(VK_TAB);
        host.Key(VK_TAB, true);
        EXPECT_EQ(LogEntries("notify"), (Log{"notify 0x201 #1 " + at, "notify 0x202 #1 " + at,
                                             "notify 0x100 #3 0,0 0", "notify 0x100 #1 0,0 0"}))
            << s.w;
        EXPECT_EQ(LogEntries("focus"), (Log{"focus #1", "focus #3", "focus #2", "focus #1", "focus #2"}))
            << s.w;
        // The focus frame of the current element is painted in the tab order's colour.
        EXPECT_EQ(host.Pixel(1, 31), 0xFF0000FF) << s.w;
        EXPECT_EQ(host.Pixel(s.close.left + 1, s.close.top + 1), 0xFFFF0000) << s.w;
    }
    BkStyle::LoadStyleXmlText("<style/>");
}

}  // namespace
