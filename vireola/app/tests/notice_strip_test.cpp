// The notice strip: a notice shows its text, a later one replaces it and starts the three seconds
// again, the strip hides when they have passed; without a play-list panel nothing is shown.
#include <gtest/gtest.h>

#include <string>

#include "UILibs/ui_base/tests/element_fixture.h"
#include "platform/base/utf.h"
#include "vireola/app/stripe_tip.h"

namespace {

using vireola::ui::test::AdvanceClock;

class NoticeStripTest : public elementtest::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        ASSERT_EQ(RegisterStripeTipClassObject(&m_cookie), S_OK);
        m_panel = elementtest::Tree(
            "<div><div id=\"12050\" pos=\"0,0,-0,20\" visible=\"0\"><text id=\"12051\" pos=\"0,0,-0,-0\"/>"
            "</div></div>",
            200, 100);
        m_strip = m_panel->FindChildByCmdID(kNoticeStripId);
        ASSERT_TRUE(m_strip);
    }
    void TearDown() override {
        CoRevokeClassObject(m_cookie);
        UiFixture::TearDown();
    }
    // The panel's owner holds the record and hands it the strip, as the play-list pages do.
    void HoldStrip() {
        StripeTipState* state = AcquireStripeTipState();
        state->strip = m_strip;
    }
    static void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    }
    void Later(uint64_t ms) {
        AdvanceClock(ms);
        Pump();
    }
    static HRESULT Notice(const char16_t* text) {
        CComPtr<IStripeTipCtrl> tip;
        HRESULT hr = tip.CoCreateInstance(CLSID_StripeTipCtrl, nullptr, CLSCTX_INPROC_SERVER);
        if (FAILED(hr))
            return hr;
        std::u16string copy(text);
        return tip->TipMessage(copy.data());
    }
    std::u16string Shown() {
        LPCWSTR text = m_strip->FindChildByCmdID(kNoticeStripTextId)->GetText();
        return text ? text : u"";
    }

    DWORD m_cookie = 0;
    std::unique_ptr<CBkDiv> m_panel;
    IBkWnd* m_strip = nullptr;
};

TEST_F(NoticeStripTest, ALaterNoticeReplacesTheTextAndHidesThreeSecondsAfterItself) {
    HoldStrip();
    EXPECT_FALSE(m_strip->IsVisible());
    ASSERT_EQ(Notice(u"Added to the list"), S_OK);
    EXPECT_TRUE(m_strip->IsVisible());
    EXPECT_EQ(Shown(), u"Added to the list");

    Later(1000);
    ASSERT_EQ(Notice(u"Handed to the downloads"), S_OK);
    EXPECT_EQ(Shown(), u"Handed to the downloads");
    // The first notice's three seconds pass: the second keeps the strip up.
    Later(2000);
    EXPECT_TRUE(m_strip->IsVisible());
    Later(999);
    EXPECT_TRUE(m_strip->IsVisible());
    Later(1);
    EXPECT_FALSE(m_strip->IsVisible());
    EXPECT_EQ(CurrentStripeTipState()->hideTimer, 0u);

    // Shown again after hiding, with a fresh period.
    ASSERT_EQ(Notice(u"Again"), S_OK);
    EXPECT_TRUE(m_strip->IsVisible());
    Later(3000);
    EXPECT_FALSE(m_strip->IsVisible());
    ReleaseStripeTipState();
    EXPECT_EQ(CurrentStripeTipState(), nullptr);
}

TEST_F(NoticeStripTest, WithoutAPanelNothingIsShownAndNoRecordIsLeft) {
    ASSERT_EQ(CurrentStripeTipState(), nullptr);
    EXPECT_EQ(Notice(u"Nobody sees this"), S_OK);
    EXPECT_EQ(CurrentStripeTipState(), nullptr);
    EXPECT_FALSE(m_strip->IsVisible());

    // A record without a strip element: also nothing, and the holder's record stays.
    AcquireStripeTipState();
    EXPECT_EQ(Notice(u"Still nobody"), S_OK);
    ASSERT_NE(CurrentStripeTipState(), nullptr);
    EXPECT_EQ(CurrentStripeTipState()->hideTimer, 0u);
    ReleaseStripeTipState();
    EXPECT_EQ(CurrentStripeTipState(), nullptr);
}

// The panel goes while a notice is up: its timer goes with the record, so nothing touches the strip
// when the time comes.
TEST_F(NoticeStripTest, ThePanelGoingWhileANoticeIsUpStopsItsTimer) {
    HoldStrip();
    ASSERT_EQ(Notice(u"Added"), S_OK);
    CurrentStripeTipState()->strip = nullptr;
    ReleaseStripeTipState();
    m_panel.reset();
    Later(5000);
    EXPECT_EQ(CurrentStripeTipState(), nullptr);
}

TEST_F(NoticeStripTest, TheClassRefusesAggregationAndTheProgramsRoutineNeedsAKnownText) {
    IUnknown* outer = reinterpret_cast<IUnknown*>(m_panel.get());
    IStripeTipCtrl* tip = reinterpret_cast<IStripeTipCtrl*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_StripeTipCtrl, outer, CLSCTX_INPROC_SERVER, __uuidof(IStripeTipCtrl),
                               reinterpret_cast<void**>(&tip)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(tip, nullptr);

    HoldStrip();
    // The settings' own text, not its key, is shown.
    ASSERT_EQ(ShowStripeTip(u"stripetip_songs_add_to_deflist_suc_text"), S_OK);
    EXPECT_TRUE(m_strip->IsVisible());
    EXPECT_FALSE(Shown().empty());
    EXPECT_NE(Shown(), u"stripetip_songs_add_to_deflist_suc_text");
    ReleaseStripeTipState();
}

}  // namespace
