/*
 * Drives an edit list in a host window and checks where its edit opens, what ends an editing and
 * which row number and text are reported. The fixture's recorder hook plays the receiver: it
 * answers the begin notification with a refusal or a starting text, and stores the row and text of
 * the end notification in commits. Tests set refuse, startText or onCommit before the step that
 * triggers the notification, since the hook reads them at that moment. Each fixture test starts
 * with six rows, no editing and an empty log.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "UILibs/ui_base/lists/bk_edit_list.h"
#include "UILibs/ui_base/core/bk_factory.h"
#include "UILibs/ui_base/lists/bk_list_body.h"
#include "UILibs/ui_base/tests/host_fixture.h"

namespace {

using namespace hosttest;
namespace uitest = vireola::ui::test;

// An edit list over the host's top 240 x 160 (rows 20 high from y 0), and a div below it to click.
const char kEditListLayout[] =
    "<div><edit_list id=\"10\" pos=\"0,0,-0,160\" editpos=\"2,2,-2,-2\">"
    "<list_body id=\"12\" pos=\"0,0,-0,-0\">"
    "<list_row width=\"full\" height=\"20\"><div width=\"120\" height=\"full\"><text pos=\"0,0,-0,-0\"/>"
    "</div></list_row></list_body></edit_list>"
    "<div id=\"30\" pos=\"0,170,-0,-0\" crbg=\"808080\"/></div>";

// One reported end of an editing. The comparison lets a test check the whole list of reports at
// once, including that there are no extra ones.
struct Commit {
    int row;
    std::u16string text;
    bool operator==(const Commit& o) const { return row == o.row && text == o.text; }
};

// The tests share one list and one scripted receiver, whose answers are steered through the
// members below.
class EditList : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        Load(kEditListLayout);
        list = Find<CBkEditList>(10);
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < 6; ++i)
            list->AddItem(0);
        host.Recorder().hook = [this](BkNotifyEvent* e) {
            // The cast is made for every notification, but the pointer is used only under the two
            // editing codes, whose data1 carries this structure.
            auto* info = reinterpret_cast<BkEditListInfo*>(e->data1);
            if (e->code == CBkEditList::kBeginEdit) {
                // The receiver answers by writing into the structure: a nonzero cancel keeps the
                // edit closed, and text becomes the edit's content.
                info->cancel = refuse;
                info->text = startText;
            } else if (e->code == CBkEditList::kEndEdit) {
                // Recorded before onCommit runs, so the report is kept even when the callback
                // deletes the row.
                commits.push_back({info->row, info->text});
                if (onCommit)
                    onCommit(info->row);
            }
            return TRUE;
        };
        // Messages left from loading and filling the list are run first, so that their entries are
        // cleared with the rest of the log.
        host.Pump();
        EventLog().clear();
    }
    HWND EditWindow() { return list->GetEdit()->m_hWnd; }
    std::u16string EditText() {
        char16_t buf[64] = {};
        GetWindowTextW(EditWindow(), buf, 64);
        return buf;
    }
    void Open(int row) {
        list->EditItem(row);
        host.Pump();
    }
    void Type(const std::u16string& text) {
        uitest::Text(text);
        host.Pump();
    }
    // The middle of a 20 high row, so row 5 gives 10 + 20 * 5 = 110. This holds while the list is
    // not scrolled, and six rows take 120 of its 160.
    static int RowY(int row) { return 10 + 20 * row; }
    CBkEditList* list = nullptr;
    int refuse = 0;
    std::u16string startText;
    std::vector<Commit> commits;
    // Runs inside the list's own end notification, so what it does to the rows happens while the
    // list is still ending the editing.
    std::function<void(int)> onCommit;
};

TEST(EditListFactory, TheTagMakesAnEditListOnly) {
    std::unique_ptr<CBkWnd> made(BkCreateElementByTag("edit_list"));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetClassName(), "edit_list");
    EXPECT_NE(dynamic_cast<IBkList*>(made.get()), nullptr);
    CBkEditList probe;
    EXPECT_EQ(probe.SetAttribute("editclass", "field", TRUE), 1);
    EXPECT_EQ(probe.SetAttribute("editpos", "0,0,-0,-0", TRUE), 1);
    // Attribute names are case-sensitive: "editclass" is accepted above, while "editClass" fails.
    EXPECT_EQ(probe.SetAttribute("editClass", "x", TRUE), E_FAIL);
}

TEST_F(EditList, TheEditOpensOverTheRowWithTheReceiversText) {
    EXPECT_FALSE(IsWindowVisible(EditWindow()));
    startText = u"old name";
    Open(2);
    EXPECT_EQ(list->GetEditingRow(), 2);
    ASSERT_TRUE(IsWindowVisible(EditWindow()));
    EXPECT_EQ(GetFocus(), EditWindow());
    EXPECT_EQ(EditText(), u"old name");
    // The starting values differ from the expected ones, so a message that fills in nothing cannot
    // pass.
    DWORD from = 1, to = 0;
    SendMessageW(EditWindow(), EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, 0u);
    // The whole text is selected, from 0 to the 8 characters of "old name", so typing replaces it.
    EXPECT_EQ(to, 8u);
    // Inside row 2 (y 40..60) less the "editpos" margins.
    RECT rc;
    GetWindowRect(EditWindow(), &rc);
    MapWindowPoints(nullptr, host.Hwnd(), reinterpret_cast<POINT*>(&rc), 2);
    EXPECT_EQ(elementtest::Str(rc), "(2,42,238,58)");
    EXPECT_EQ(LogEntries("notify 0x10000201").size(), 1u);

    // A refusing receiver keeps the edit hidden; nothing is committed later.
    list->CancelEdit();
    refuse = 1;
    Open(3);
    EXPECT_FALSE(IsWindowVisible(EditWindow()));
    EXPECT_EQ(list->GetEditingRow(), -1);
    // With no editing open, Enter has nothing to commit.
    host.Key(VK_RETURN);
    EXPECT_TRUE(commits.empty());

    // A row that does not exist opens at the top, one row high, and keeps its number.
    refuse = 0;
    startText.clear();
    Open(9);
    GetWindowRect(EditWindow(), &rc);
    MapWindowPoints(nullptr, host.Hwnd(), reinterpret_cast<POINT*>(&rc), 2);
    // The first row's area, 0 to 240 by 0 to 20, less 2 on each side.
    EXPECT_EQ(elementtest::Str(rc), "(2,2,238,18)");
    Type(u"z");
    host.Key(VK_RETURN);
    EXPECT_EQ(commits, (std::vector<Commit>{{9, u"z"}}));
}

TEST_F(EditList, WhatEndsAnEditingAndWhatItReports) {
    struct Case {
        const char* name;
        std::function<void()> end;
        bool committed;
    } cases[] = {
        {"Enter", [&] { host.Key(VK_RETURN); }, true},
        {"Esc", [&] { host.Key(VK_ESCAPE); }, false},
        {"click on another element", [&] { host.Click(100, 200); }, true},
        {"click in the list", [&] { host.Click(200, RowY(5)); }, true},
        {"right click in the list", [&] { host.RightClick(200, RowY(5)); }, true},
        {"the list loses the focus", [&] { list->KillFocus(); }, true},
        {"the list is hidden",
         [&] {
             // Hiding is what ends the editing. The list is shown again at once because the later
             // cases use it too.
             list->SetVisible(FALSE, TRUE);
             list->SetVisible(TRUE, TRUE);
         },
         true},
        {"the edit loses the focus", [&] { SetFocus(host.Hwnd()); }, true},
    };
    for (const Case& c : cases) {
        // Each case begins with its own editing of row 1, so the one before must have ended
        // properly and its reports must be gone.
        commits.clear();
        Open(1);
        Type(u"new");
        c.end();
        host.Pump();
        EXPECT_FALSE(IsWindowVisible(EditWindow())) << c.name;
        EXPECT_EQ(list->GetEditingRow(), -1) << c.name;
        const std::vector<Commit> expected =
            c.committed ? std::vector<Commit>{{1, u"new"}} : std::vector<Commit>{};
        EXPECT_EQ(commits, expected) << c.name;
        // Nothing is reported twice, whatever follows.
        host.Key(VK_RETURN);
        // A second Enter and a second loss of focus must find nothing left to report, also after
        // Esc.
        list->KillFocus();
        EXPECT_EQ(commits.size(), expected.size()) << c.name;
    }
}

TEST_F(EditList, AClickOnAnotherRowCommitsBeforeItSelects) {
    Open(4);
    Type(u"four");
    EventLog().clear();
    // Row 5 is not the edited row, so the click must both end the editing of row 4 and select.
    host.Click(200, RowY(5));
    ASSERT_EQ(commits, (std::vector<Commit>{{4, u"four"}}));
    const Log both = LogEntries("notify 0x1000");
    // Gives the position of the first entry with the prefix, or -1. A missing commit would give -1
    // and pass the order check below, but the assertion on commits has already ruled that out.
    auto at = [&](const std::string& prefix) {
        for (size_t i = 0; i < both.size(); ++i)
            if (both[i].rfind(prefix, 0) == 0)
                return static_cast<int>(i);
        return -1;
    };
    ASSERT_GE(at("notify 0x10000102"), 0);
    EXPECT_LT(at("notify 0x10000202"), at("notify 0x10000102"));
    EXPECT_TRUE(list->IsItemSelected(5));
}

TEST_F(EditList, TheEditedRowFollowsRowsInsertedMovedAndDeleted) {
    Open(2);
    Type(u"x");
    list->InsertItem(0, 0);
    EXPECT_EQ(list->GetEditingRow(), 3);
    list->DeleteItem(1);
    EXPECT_EQ(list->GetEditingRow(), 2);
    list->MoveItem(2, 5);
    // The target is counted before the row is taken out: placed ahead of row 5, the row ends at 4
    // once its old place at 2 has closed up.
    EXPECT_EQ(list->GetEditingRow(), 4);
    list->AddItem(0);
    // The commit carries the row's number at this moment, 4, and not the 2 it was opened with.
    host.Key(VK_RETURN);
    EXPECT_EQ(commits, (std::vector<Commit>{{4, u"x"}}));

    // Deleting the edited row ends the editing without a report.
    Open(3);
    Type(u"gone");
    list->DeleteItem(3);
    EXPECT_EQ(list->GetEditingRow(), -1);
    EXPECT_FALSE(IsWindowVisible(EditWindow()));
    host.Key(VK_RETURN);
    Open(1);
    list->DeleteAllItems();
    EXPECT_EQ(list->GetEditingRow(), -1);
    // Still the single commit from the first half: neither deleting the edited row nor emptying
    // the list reports anything.
    EXPECT_EQ(commits.size(), 1u);
}

TEST_F(EditList, AReceiverMayDeleteTheRowItIsToldAbout) {
    // The row disappears in the middle of the click that ended its editing, so the list has to
    // finish handling the click with one row fewer.
    onCommit = [this](int row) { list->DeleteItem(row); };
    const int count = list->GetItemCount();
    Open(2);
    Type(u"bye");
    host.Click(200, RowY(4));
    host.Pump();
    EXPECT_EQ(list->GetItemCount(), count - 1);
    onCommit = [this](int) { list->DeleteAllItems(); };
    Open(0);
    host.Key(VK_RETURN);
    host.Pump();
    EXPECT_EQ(list->GetItemCount(), 0);
    // One report for each of the two editings; deleting rows from the callback does not bring
    // another.
    EXPECT_EQ(commits.size(), 2u);
}

}  // namespace
