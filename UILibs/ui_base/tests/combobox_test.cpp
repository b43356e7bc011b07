/*
 * Loads small XML layouts into a host window, drives a combo box with mouse and key input or
 * direct calls, and checks its field, drop-down window, focus and notifications. Most tests call
 * the fixture's Load, which builds the layout, finds the combo under id 1, fills the list and
 * empties the event log, so the log then holds only what the test causes. Rows are added to the
 * live list, not written in the XML. The helpers reach the list and window through the current
 * combo, so they need a combo to have been found first.
 */
#include <gtest/gtest.h>

#include <string>

#include "UILibs/ui_base/controls/bk_combobox.h"
#include "UILibs/ui_base/controls/bk_edit.h"
#include "UILibs/ui_base/core/bk_factory.h"
#include "UILibs/ui_base/lists/bk_list.h"
#include "UILibs/ui_base/controls/bk_text.h"
#include "UILibs/ui_base/tests/host_fixture.h"
#include "platform/ui/ui_test.h"

namespace {

using namespace hosttest;
namespace test = vireola::ui::test;
using elementtest::Str;

// The combo spans x 10..170, y 10..34 of a host at screen (40, 40); its button x 148..168. The
// drop-down opens at the combo's bottom-left corner, rows 20 high.
constexpr int kButtonX = 158, kButtonY = 22, kDropTop = 34;
// The trailing space lets a test append another attribute directly, as the editable combo test
// does with type="dropdown".
const std::string kParts = "margin_x=\"2\" margin_y=\"2\" dropdownbtn_width=\"20\" ";

// The bare text child after the drop-down is one the combo has to ignore, which the child count of
// 3 checks. Text 9 fills the host from y 180 down and gives the tests a place to click that is
// outside both the combo and the open drop-down.
std::string ComboLayout(const std::string& comboAttributes, const std::string& dropDown) {
    return "<div><combobox_ex id=\"1\" pos=\"10,10,170,34\" " + comboAttributes + ">" + dropDown +
           "<text/></combobox_ex><text id=\"9\" pos=\"0,180,-0,-0\"/></div>";
}

// The unknown bogus tag checks that the drop-down keeps its list as the only child. The single
// list_row is the pattern for rows added later; with no AddItem call the list counts as empty.
std::string DropDown(const std::string& attributes = "width=\"160\" height=\"100\"",
                     const std::string& listClass = "") {
    return "<combobox_dropdown " + attributes + "><bogus/><list pos=\"0,0,-0,-0\" class=\"" + listClass +
           "\"><list_body pos=\"0,0,-0,-0\"><list_row width=\"full\" height=\"20\" class=\"row\">"
           "<div width=\"full\" height=\"full\"><text pos=\"0,0,-0,-0\"/></div></list_row></list_body></list>"
           "</combobox_dropdown>";
}

class Combo : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        // Each row state gets its own plain colour: white at rest, green under the pointer, blue
        // when selected. One pixel of a row is therefore enough to tell its state.
        Resources(
            {},
            "<skins><color name=\"rowskin\" bgup=\"FFFFFF\" bgdown=\"FFFFFF\" bguphover=\"00FF00\" "
            "bgdownhover=\"00FF00\" bguppush=\"0000FF\" bgdownpush=\"0000FF\"/></skins>",
            "<style><class name=\"row\" skin=\"rowskin\"/><class name=\"spaced\" y-margin=\"2\"/></style>");
    }
    // Hides the base class Load, hence the qualified call inside. Returns null when the layout
    // gives no combo, so ASSERT_TRUE(Load()) stops the test before a helper dereferences it. A
    // layout without a list is accepted and simply gets no entries. Labels are built from one
    // character, '0' + i, so they read as numbers for up to ten entries.
    CBkCombobox* Load(const std::string& comboAttributes = kParts, const std::string& dropDown = DropDown(),
                      int entries = 5) {
        HostFixture::Load(ComboLayout(comboAttributes, dropDown));
        combo = Find<CBkCombobox>(1);
        if (!combo)
            return nullptr;
        for (int i = 0; List() && i < entries; ++i) {
            List()->AddItem(0);
            List()->SetItemText(i, 0, 0, (u"entry " + std::u16string(1, u'0' + i)).c_str());
        }
        host.Pump();
        EventLog().clear();
        return combo;
    }
    CBkList* List() { return combo->GetDropDown()->GetList(); }
    HWND Drop() { return combo->GetDropDown()->m_hWnd; }
    bool Open() { return combo->GetDropDown()->IsOpen(); }
    std::u16string Field() {
        LPCWSTR text = combo->GetTextElement()->GetText();
        return text ? text : u"";
    }
    std::vector<int> Selection() { return SelectedRows(List()); }
    // Screen coordinates, unlike the host coordinates used for clicks. With the host at (40, 40),
    // the combo's corner (10, 34) becomes (50, 74), where the default 160 x 100 drop-down ends at
    // (210, 174).
    std::string DropRect() {
        RECT rc;
        GetWindowRect(Drop(), &rc);
        return Str(rc);
    }
    // Middle of a row in host coordinates, valid while the list is unscrolled and the drop-down is
    // at its normal place: row 2 gives 34 + 40 + 10 = 84. DropPixel takes the drop-down's own
    // coordinates instead, where the same row's middle is y 50.
    static int RowY(int row) { return kDropTop + 20 * row + 10; }
    // Pumps first so that pending paint messages are handled before the pixel is read.
    uint32_t DropPixel(int x, int y) {
        host.Pump();
        return test::ClientPixel(Drop(), x, y);
    }
    // Belongs to the loaded layout and is not freed here. Loading another layout leaves the old
    // pointer unusable, so it has to be found again.
    CBkCombobox* combo = nullptr;
};

TEST(ComboFactory, MakesTheComboOnlyForItsTag) {
    for (const char* tag : {"combobox_ex", "combobox_dropdown", "Combobox_ex", "combobox_ex "}) {
        std::unique_ptr<CBkWnd> made(BkCreateElementByTag(tag));
        // A tag the factory refuses gives a null pointer, compared as an empty name. The list
        // shows that matching is exact in case and spacing, and that a drop-down cannot be made on
        // its own.
        EXPECT_EQ(made ? std::string(made->GetClassName()) : "", tag == std::string("combobox_ex") ? tag : "")
            << tag;
    }
}

TEST_F(Combo, AttributesAndTheLayoutOfItsParts) {
    ASSERT_TRUE(Load());
    // The rows run in order on one element, so the type column is cumulative: 1 after "dropdown",
    // then 2 from "dropdownlist" onwards. "push" is accepted with result 1 yet leaves the type at
    // 2, while a refused value or name returns E_FAIL and also leaves it alone.
    struct Case {
        const char* name;
        const char* value;
        HRESULT result;
        int type;
    } cases[] = {
        {"type", "dropdown", 1, 1},      {"type", "dropdownlist", 1, 2}, {"type", "push", 1, 2},
        {"type", "DropDown", E_FAIL, 2}, {"type", "combo", E_FAIL, 2},   {"margin_x", "2", 1, 2},
        {"dropdown_height", "80", 1, 2}, {"class_text", "row", 1, 2},    {"Type", "dropdown", E_FAIL, 2},
        {"bogus", "1", E_FAIL, 2},
    };
    CBkCombobox fresh;
    EXPECT_EQ(fresh.GetType(), CBkCombobox::TypeDropDownList);
    for (const Case& c : cases) {
        EXPECT_EQ(fresh.SetAttribute(c.name, c.value, TRUE), c.result) << c.name << "=" << c.value;
        EXPECT_EQ(fresh.GetType(), c.type) << c.name << "=" << c.value;
    }
    EXPECT_EQ(fresh.GetDropDownHeight(), 80);
    CBkComboboxDropDown drop;
    EXPECT_EQ(drop.SetAttribute("max-height", "120", TRUE), 1);
    EXPECT_EQ(drop.GetMaxHeight(), 120);
    EXPECT_EQ(drop.SetAttribute("alpha", "200", TRUE), 1);
    EXPECT_EQ(drop.SetAttribute("maxheight", "1", TRUE), E_FAIL);

    // The button at the right end, the field beside it, both inside the margins; only the
    // "combobox_dropdown" child counts, and the list is the drop-down's only child.
    EXPECT_EQ(Str(*combo->GetDropDownButton()->GetRectPtr()), "(148,12,168,32)");
    EXPECT_EQ(Str(*combo->GetTextElement()->GetRectPtr()), "(12,12,148,32)");
    EXPECT_EQ(Str(*combo->GetEdit()->GetRectPtr()), "(12,12,148,32)");
    EXPECT_EQ(combo->GetChildCount(), 3);
    // Text element and edit share one rectangle, and the type decides which is shown. This combo
    // has the default list type, so the edit and its native window must both stay hidden.
    EXPECT_TRUE(combo->GetTextElement()->IsVisibleEx(FALSE));
    EXPECT_FALSE(combo->GetEdit()->IsVisibleEx(FALSE));
    EXPECT_FALSE(IsWindowVisible(combo->GetEdit()->GetRealHwnd()));
    EXPECT_EQ(combo->GetDropDown()->GetChildCount(), 1);
    EXPECT_EQ(combo->GetDropDown()->GetChildAt(0), List());
    EXPECT_EQ(GetWindow(Drop(), GW_OWNER), host.Hwnd());
    EXPECT_FALSE(Open());
}

TEST_F(Combo, UpdateTextFromListFillsTheFieldAddsToTheSelectionAndNotifies) {
    ASSERT_TRUE(Load());
    EXPECT_TRUE(combo->UpdateTextFromList(1));
    EXPECT_TRUE(combo->UpdateTextFromList(3));
    EXPECT_EQ(Field(), u"entry 3");
    EXPECT_EQ(combo->GetTextElement()->GetToolTipText(), u"entry 3");
    // Row 1 stays selected when row 3 is taken: the call adds to the selection and does not
    // replace it.
    EXPECT_EQ(Selection(), (std::vector<int>{1, 3}));
    EXPECT_FALSE(combo->UpdateTextFromList(7));  // no such row: the field is emptied, still notified
    EXPECT_EQ(Field(), u"");
    EXPECT_EQ(
        LogEntries("notify 0x10000701"),
        (Log{"notify 0x10000701 #1 0,0 1", "notify 0x10000701 #1 0,0 3", "notify 0x10000701 #1 0,0 7"}));
    // The first pointer move inside the open drop-down leaves only the hover look.
    combo->UpdateTextFromList(3);
    combo->OpenDropDown();
    // Row 3 covers y 60 to 80 in the drop-down, so y 70 samples it; y 30 below samples row 1.
    EXPECT_PRED2(Near, DropPixel(80, 70), kBlue);
    host.MoveTo(90, RowY(1));
    EXPECT_TRUE(Selection().empty());
    EXPECT_PRED2(Near, DropPixel(80, 70), kWhite);
    EXPECT_PRED2(Near, DropPixel(80, 30), kGreen);
}

TEST_F(Combo, ChosenByMouseAndByKeysClosedByEnterAndByFocusLoss) {
    ASSERT_TRUE(Load());
    // Opened by a click on its button: under the combo, holding the keyboard focus.
    host.Click(kButtonX, kButtonY);
    ASSERT_TRUE(Open());
    EXPECT_EQ(DropRect(), "(50,74,210,174)");
    EXPECT_EQ(GetFocus(), Drop());
    EXPECT_EQ(LogEntries("notify 0x202"), (Log{"notify 0x202 #1 158,22 0"}));
    // Chosen with the mouse.
    host.Click(90, RowY(2));
    EXPECT_FALSE(Open());
    EXPECT_EQ(Field(), u"entry 2");
    EXPECT_EQ(GetFocus(), host.Hwnd());
    EXPECT_EQ(LogEntries("notify 0x10000701"), (Log{"notify 0x10000701 #1 0,0 2"}));

    // Opened with Down on the combo; Down in the list chooses the next entry.
    EventLog().clear();
    host.Key(VK_DOWN);
    ASSERT_TRUE(Open());
    EXPECT_EQ(GetFocus(), Drop());
    EXPECT_PRED2(Near, DropPixel(80, 50), kBlue);  // the entry in the field is marked
    host.Key(VK_DOWN);
    EXPECT_FALSE(Open());
    EXPECT_EQ(Field(), u"entry 3");
    // This Down only opens the list, because the previous choice closed it. The Up that follows
    // moves from row 3 to row 2 and closes it again, which is why three key presses leave just two
    // choice notices.
    host.Key(VK_DOWN);
    host.Key(VK_UP);
    EXPECT_EQ(Field(), u"entry 2");
    EXPECT_EQ(LogEntries("notify 0x10000701"),
              (Log{"notify 0x10000701 #1 0,0 3", "notify 0x10000701 #1 0,0 2"}));

    // Enter closes without a choice; so does a click outside, which takes the focus away.
    EventLog().clear();
    host.Key(VK_DOWN);
    ASSERT_TRUE(Open());
    host.Key(VK_RETURN);
    EXPECT_FALSE(Open());
    EXPECT_EQ(GetFocus(), host.Hwnd());
    host.Click(kButtonX, kButtonY);
    ASSERT_TRUE(Open());
    host.Click(100, 200);
    EXPECT_FALSE(Open());
    EXPECT_EQ(Field(), u"entry 2");
    EXPECT_TRUE(LogEntries("notify 0x10000701").empty());

    // Down reaching the combo while the drop-down is open does not move it.
    combo->OpenDropDown();
    SetWindowPos(Drop(), nullptr, 5, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Called directly because the focus is on the drop-down, where a key sent through the host
    // would act on the list. Opening it again would put the window back at (50, 74).
    combo->OnKeyDown(VK_DOWN, 1, 0);
    EXPECT_EQ(DropRect(), "(5,5,165,105)");
}

TEST_F(Combo, MaximumHeightSizesTheDropDownToItsList) {
    // With max-height set, the content decides the height and the layout's 70 is not used. Three
    // rows give 3 x 20 plus 2 above and below, 64, so the bottom is 74 + 64 = 138. Nine rows would
    // need 184 and are cut to 100. No rows and no margin give a height of 0. Without max-height
    // the 70 stands, however many rows there are.
    struct Case {
        const char* name;
        std::string dropDown;
        int entries;
        const char* rect;
    } cases[] = {
        {"cut to the maximum", DropDown("width=\"160\" height=\"70\" max-height=\"100\"", "spaced"), 9,
         "(50,74,210,174)"},
        {"content and margins", DropDown("width=\"160\" height=\"70\" max-height=\"100\"", "spaced"), 3,
         "(50,74,210,138)"},
        {"no rows", DropDown("width=\"160\" height=\"70\" max-height=\"100\""), 0, "(50,74,210,74)"},
        {"layout size kept", DropDown("width=\"160\" height=\"70\""), 9, "(50,74,210,144)"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Load(kParts, c.dropDown, c.entries)) << c.name;
        combo->OpenDropDown();
        EXPECT_EQ(DropRect(), c.rect) << c.name;
    }
}

TEST_F(Combo, EditableComboRelaysTheEditsTextChangesAndEnter) {
    ASSERT_TRUE(Load(kParts + "type=\"dropdown\""));
    CBkEdit* edit = combo->GetEdit();
    EXPECT_TRUE(IsWindowVisible(edit->GetRealHwnd()));
    EXPECT_FALSE(combo->GetTextElement()->IsVisibleEx(FALSE));
    combo->UpdateTextFromList(4);
    EXPECT_EQ(std::u16string(edit->GetEditText()), u"entry 4");
    EXPECT_TRUE(LogEntries("notify 0x10000702").empty());  // not typed

    host.Click(40, 22);
    EXPECT_EQ(GetFocus(), edit->GetRealHwnd());
    EventLog().clear();
    test::Text(u"ab");
    host.Pump();
    host.Key(VK_RETURN);
    // One change notice for each typed character. The filter matches the start of a log line, so
    // the space after 0x7 below keeps longer codes beginning with 7 out of that check.
    EXPECT_EQ(LogEntries("notify 0x10000702").size(), 2u);
    EXPECT_EQ(LogEntries("notify 0x10000703").size(), 1u);
    EXPECT_EQ(LogEntries("notify 0x10000303"), Log{});  // relayed, never passed on as the edit's
    EXPECT_EQ(LogEntries("notify 0x7 "), Log{});        // the edit's other notices are dropped
    EXPECT_EQ(LogEntries("notify 0x10000702")[0].rfind("notify 0x10000702 #1 ", 0), 0u);

    // Opened while the edit has the focus, which it gets back after the choice.
    EventLog().clear();
    combo->OpenDropDown();
    EXPECT_EQ(GetFocus(), Drop());
    // Up counts from row 4, the last row taken from the list, and not from the typed text. The
    // shorter filter below covers the codes 0x10000701 to 0x10000703, so it also shows that
    // filling the edit from the list is not reported as typing.
    host.Key(VK_UP);
    EXPECT_EQ(std::u16string(edit->GetEditText()), u"entry 3");
    EXPECT_EQ(GetFocus(), edit->GetRealHwnd());
    EXPECT_EQ(LogEntries("notify 0x1000070"), Log{"notify 0x10000701 #1 0,0 3"});
}

TEST_F(Combo, SkinsWithoutDropDownListOrSizesLoadAndDrawWithoutHarm) {
    // In turn: no drop-down at all; a button width too large for an int with a negative margin;
    // and unknown skins with a zero-sized drop-down whose list has no body. The base Load is used,
    // so no rows are added.
    const std::string cases[] = {
        ComboLayout(kParts, ""),
        ComboLayout("dropdownbtn_width=\"99999999999\" margin_x=\"-5\"", DropDown("max-height=\"5\"")),
        ComboLayout(
            "skin=\"missing\" skin_dropdownbtn=\"missing\"",
            "<combobox_dropdown width=\"0\" height=\"0\" max-height=\"50\"><list/></combobox_dropdown>"),
    };
    for (const std::string& layout : cases) {
        SCOPED_TRACE(layout);
        HostFixture::Load(layout);
        combo = Find<CBkCombobox>(1);
        ASSERT_NE(combo, nullptr);
        host.Pixel(20, 20);
        combo->OpenDropDown();
        host.Click(kButtonX, kButtonY);
        host.Key(VK_DOWN);
        host.Key(VK_RETURN);
        EXPECT_FALSE(combo->UpdateTextFromList(0)) << layout;  // no list or no rows
        EXPECT_EQ(Field(), u"");
    }
    // Without a "combobox_dropdown" there is no window to open.
    HostFixture::Load(ComboLayout(kParts, ""));
    combo = Find<CBkCombobox>(1);
    combo->OpenDropDown();
    // Both helpers go through GetDropDown(), so the combo still has a drop-down object here; only
    // its window and its list are null.
    EXPECT_EQ(Drop(), nullptr);
    EXPECT_EQ(List(), nullptr);
}

TEST_F(Combo, TheDropDownGoesWithTheCombo) {
    ASSERT_TRUE(Load());
    combo->OpenDropDown();
    // The handle is copied now because Drop() goes through combo, which belongs to the layout
    // about to be replaced. The window is hidden at once but destroyed only when messages are
    // pumped, so the two checks below must stay on either side of Pump().
    const HWND drop = Drop();
    ASSERT_TRUE(IsWindowVisible(drop));
    ASSERT_TRUE(host.LoadLayoutText("<div/>"));
    EXPECT_FALSE(IsWindowVisible(drop));
    host.Pump();
    EXPECT_FALSE(IsWindow(drop));
    EXPECT_EQ(GetFocus(), host.Hwnd());
}

}  // namespace
