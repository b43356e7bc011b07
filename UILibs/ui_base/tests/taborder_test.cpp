#include <gtest/gtest.h>

#include "UILibs/ui_base/core/bk_taborder.h"
#include "UILibs/ui_base/tests/element_fixture.h"
#include "testing/recording_host.h"

namespace {

using namespace elementtest;

class Item : public CBkWnd {
public:
    Item(const char* name, int order, int accept = 0) : name(name) {
        SetAttribute("taborder", std::to_string(order), TRUE);
        SetAttribute("accept", std::to_string(accept), TRUE);
    }
    LPCSTR GetClassName() const override { return "item"; }
    std::string name;
};

std::string Walk(IBkTaborder& order, int steps, bool forward = true) {
    std::string out;
    for (int i = 0; i < steps; ++i) {
        IBkWnd* w = forward ? order.Next() : order.Prev();
        out += w ? static_cast<Item*>(w)->name : "-";
    }
    return out;
}

TEST(Taborder, VisitsByOrderWithEqualValuesInOrderOfAddition) {
    Item a("A", 3), b("B", 1), c("C", 2), d("D", 1), none("N", 0);
    CBkTaborder order(nullptr);
    for (Item* w : {&a, &b, &c, &d, &none, &b})
        order.Add(w);
    EXPECT_EQ(order.TabList().size(), 4u);  // twice listed once; taborder 0 stays out
    EXPECT_EQ(Walk(order, 5), "BDCAB");     // wraps after the last
    EXPECT_EQ(Walk(order, 2, false), "AC");
    CBkTaborder back(nullptr);
    for (Item* w : {&a, &b, &c, &d})
        back.Add(w);
    EXPECT_EQ(Walk(back, 1, false), "A");  // Prev from nothing starts at the last
}

TEST(Taborder, SkipsDisabledAndHiddenElements) {
    Item a("A", 1), b("B", 2), c("C", 3);
    CBkTaborder order(nullptr);
    for (Item* w : {&a, &b, &c})
        order.Add(w);
    a.SetDisabled(TRUE);
    c.SetVisible(FALSE, FALSE);
    EXPECT_EQ(Walk(order, 3), "BBB");  // the only eligible one is focused again
    b.SetDisabled(TRUE);
    EXPECT_EQ(Walk(order, 1), "-");
    EXPECT_EQ(order.SetCurrent(&b, TRUE), nullptr);  // moved there, but not focusable
    EXPECT_EQ(order.GetCurrent(), &b);
    Item stranger("S", 1);
    EXPECT_EQ(order.SetCurrent(&stranger, TRUE), nullptr);
    EXPECT_EQ(order.GetCurrent(), &b);
    b.SetDisabled(FALSE);
    order.SetCurrentByOrder(2, TRUE);
    EXPECT_TRUE(b.IsFocused());
}

TEST(Taborder, TheCheckedLookFollowsTheFocusAmongAcceptElements) {
    Item plain("P", 1), five("5", 5, 1), two("2", 2, 1);
    CBkTaborder order(nullptr);
    for (Item* w : {&plain, &five, &two}) {
        w->SetTaborder(&order);
        order.Add(w);
    }
    EXPECT_EQ(order.AcceptList().size(), 2u);
    plain.SetFocus();
    EXPECT_TRUE(two.IsChecked());  // the first accept element in tab order
    EXPECT_FALSE(five.IsChecked());
    five.SetFocus();
    EXPECT_TRUE(five.IsChecked());
    EXPECT_FALSE(two.IsChecked());
    EXPECT_EQ(order.GetDefaultAccept(), &five);
    // A destroyed element leaves both lists and the default.
    five.OnDestroy();
    EXPECT_EQ(order.AcceptList().size(), 1u);
    EXPECT_EQ(order.GetDefaultAccept(), nullptr);
    EXPECT_EQ(Walk(order, 3), "P2P");
}

class FocusFrame : public UiFixture {};

TEST_F(FocusFrame, DrawnOnlyForTheCurrentTabElement) {
    vireola::testing::ProbeElement::Register();
    vireola::testing::RecordingHost host;
    ASSERT_TRUE(host.Create(10, 10, 100, 60));
    ASSERT_TRUE(
        host.LoadLayoutText("<div><probe id=\"1\" pos=\"10,10,50,40\" taborder=\"1\"/>"
                            "<probe id=\"2\" pos=\"60,10,90,40\" taborder=\"2\" focus=\"0\"/></div>"));
    host.Taborder()->SetFocusColor(RGB(0, 0, 255));
    host.Click(20, 20);
    EXPECT_TRUE(host.Find(1)->IsFocused());
    // The host makes a focused element current, as a dialog does; a focus rectangle needs both.
    EXPECT_EQ(host.Pixel(11, 11), 0xFF0000FFu);
    host.Key(VK_TAB);  // to #2, whose "focus" 0 draws no rectangle
    EXPECT_TRUE(host.Find(2)->IsFocused());
    EXPECT_FALSE(host.Find(1)->IsFocused());
    EXPECT_EQ(host.Pixel(11, 11), 0xFFFFFFFFu);
    EXPECT_EQ(host.Pixel(61, 11), 0xFFFFFFFFu);
    host.Key(VK_TAB, true);
    EXPECT_TRUE(host.Find(1)->IsFocused());
    EXPECT_EQ(host.Pixel(11, 11), 0xFF0000FFu);
    // The dots alternate along the frame.
    EXPECT_NE(host.Pixel(12, 11), host.Pixel(11, 11));
}

}  // namespace
