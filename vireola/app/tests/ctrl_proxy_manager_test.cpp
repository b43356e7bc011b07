/*
 * Creates two dialogs from XML layouts and looks up their elements by number through the control
 * proxy manager, which hands out COM proxies. The manager finds the dialogs through registered
 * getter functions, so the fixture swaps in its own getters and puts the old ones back afterwards.
 * Each lookup asks the getters anew, main window first, and a proxy reads its element at the time
 * of the call. The tests therefore change elements, getters or whole windows between calls and
 * check that the answers follow. They also cover proxies whose element is gone or of another kind,
 * null out-pointers, and calls from a second thread.
 */
#include "vireola/app/ctrl_proxy_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "UILibs/ui_base/controls/bk_slider.h"
#include "UILibs/ui_base/lists/bk_list_ex.h"
#include "UILibs/ui_base/tests/dialog_fixture.h"
#include "platform/com/objbase.h"

namespace {

// A main window at (100, 50) with every kind the bridge serves, a kind it does not serve (button) and
// an element without identifier; an online music window that shares the text's identifier 3.
const char kMain[] =
    "<div width=\"300\" height=\"200\" title=\"Main\" class=\"o\" alpha=\"255\">"
    "<imgbtn id=\"9\" pos=\"10,150,50,190\" skin=\"face\"/>"
    "<text id=\"3\" pos=\"160,10,290,30\">Main label</text>"
    "<slider id=\"4\" pos=\"10,40,110,60\" min=\"0\" max=\"100\" value=\"30\"/>"
    "<list_ex id=\"5\" pos=\"10,70,150,140\"><list_head pos=\"0,0,-0,20\">"
    "<list_col width=\"100\" height=\"full\"/></list_head><list_body_ex pos=\"0,20,-0,-0\">"
    "<list_row width=\"full\" height=\"20\"><text pos=\"0,0,-0,-0\"/></list_row></list_body_ex></list_ex>"
    "<check id=\"1\" pos=\"160,40,290,60\">Remember</check>"
    "<button id=\"10\" pos=\"200,160,270,190\">OK</button>"
    "<text pos=\"160,70,290,90\">no identifier</text></div>";
// Identifier 50 exists only here, while 3 is in both layouts, so the two together show both the
// search order and the fallback.
const char kOnline[] =
    "<div width=\"200\" height=\"100\" title=\"Online\" class=\"o\" alpha=\"255\">"
    "<text id=\"3\" pos=\"10,10,100,30\">Online label</text>"
    "<check id=\"50\" pos=\"10,40,100,60\">Online only</check></div>";

// A proxy made directly, standing for the element; hold keeps it.
template <class Proxy>
CComObject<Proxy>* MakeProxy(IBkWnd* element, CComPtr<IUnknown>& hold) {
    // The raw pointer returned carries no reference of its own; it is valid only while the
    // caller's hold lives.
    CComObject<Proxy>* proxy = nullptr;
    EXPECT_EQ(CComObject<Proxy>::CreateInstance(&proxy), S_OK);
    hold = proxy->GetUnknown();
    EXPECT_EQ(proxy->SetElement(element), S_OK);
    return proxy;
}

// Takes ownership of a string returned by a proxy and frees it, so the caller must not use the
// pointer again. Null becomes "(null)", which keeps a missing text apart from an empty one.
std::u16string TakeText(LPWSTR text) {
    std::u16string out = text ? text : u"(null)";
    CoTaskMemFree(text);
    return out;
}

// Holds the two dialogs and the manager under test, with the getters that lead from one to the
// other.
class CtrlProxyManagerTest : public dialogtest::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // The package must be in place before Create, which loads the layouts by these names.
        SetUpPackage({{"main.xml", kMain}, {"online.xml", kOnline}});
        main = std::make_unique<CBkDialog>();
        ASSERT_TRUE(main->Create(u"main.xml", nullptr));
        ASSERT_TRUE(online.Create(u"online.xml", nullptr));
        // The two zeros for the size are ignored because of SWP_NOSIZE.
        SetWindowPos(main->m_hWnd, nullptr, 100, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        s_main = main.get();
        s_online = &online;
        // Each call returns the getter it replaces, which TearDown needs. The lambdas capture
        // nothing so that they convert to plain function pointers; this is why they read static
        // members.
        previous[0] = SetCtrlProxyWindow(CTRL_PROXY_MAIN_WINDOW, [] { return s_main; });
        // Without a getter the settings window counts as absent, and the search has to step over
        // it.
        previous[1] = SetCtrlProxyWindow(CTRL_PROXY_SETTINGS_WINDOW, nullptr);
        previous[2] = SetCtrlProxyWindow(CTRL_PROXY_ONLINE_WINDOW, [] { return s_online; });
        ASSERT_EQ(CreateCtrlProxyManager(&manager), S_OK);
    }
    // The old getters go back before the dialogs are destroyed, so that no registered getter leads
    // to a dialog that is gone.
    void TearDown() override {
        manager.Release();
        for (int i = 0; i < CTRL_PROXY_WINDOW_COUNT; ++i)
            SetCtrlProxyWindow(static_cast<CtrlProxyWindow>(i), previous[i]);
        // A test may already have destroyed and reset main, hence the check below.
        s_main = s_online = nullptr;
        if (main)
            main->Destroy();
        main.reset();
        online.Destroy();
        WindowFixture::TearDown();
    }
    // Expects success but does not stop the test on failure. The result can then be null, so
    // callers check it before use.
    CComPtr<ICtrl> Get(int id) {
        CComPtr<ICtrl> ctrl;
        EXPECT_EQ(manager->GetCtrl(id, &ctrl), S_OK) << id;
        return ctrl;
    }
    // Reaches the element directly, past the manager, to change it behind a proxy's back. Not to
    // be called once main has been reset.
    CBkWnd* MainElement(int id) { return main->FindChildByCmdID(id); }

    static inline CBkDialog* s_main = nullptr;
    static inline CBkDialog* s_online = nullptr;
    std::unique_ptr<CBkDialog> main;
    CBkDialog online;
    CtrlProxyWindowGetter previous[CTRL_PROXY_WINDOW_COUNT] = {};
    CComPtr<ICtrlProxyManager> manager;
};

TEST_F(CtrlProxyManagerTest, EachServedKindGetsItsProxyWithPlaceOnTheScreenAndWindow) {
    // For the image button, "10,150,50,190" in the layout becomes 110, 200, 150, 240 on the
    // screen. The list_ex element reports its type as "list".
    struct Case {
        int id;
        IID iid;
        const char16_t* type;
        RECT screen;  // the layout's place moved by the window's (100, 50)
    } cases[] = {
        {9, IID_IButton, u"imgbtn", {110, 200, 150, 240}}, {3, IID_IText, u"text", {260, 60, 390, 80}},
        {4, IID_ISlider, u"slider", {110, 90, 210, 110}},  {5, IID_IList, u"list", {110, 120, 250, 190}},
        {1, IID_ICheckBox, u"check", {260, 90, 390, 110}},
    };
    for (const Case& c : cases) {
        CComPtr<ICtrl> ctrl = Get(c.id);
        ASSERT_TRUE(ctrl) << c.id;
        // Each successful QueryInterface adds a reference, which these smart pointers release at
        // the end of the round.
        CComPtr<IUnknown> kind, internal;
        EXPECT_EQ(ctrl->QueryInterface(c.iid, reinterpret_cast<void**>(&kind)), S_OK) << c.id;
        EXPECT_EQ(ctrl->QueryInterface(IID_ICtrlInternal, reinterpret_cast<void**>(&internal)), S_OK) << c.id;
        LPWSTR type = nullptr;
        EXPECT_EQ(ctrl->GetType(&type), S_OK);
        EXPECT_EQ(TakeText(type), c.type);
        HWND window = nullptr;
        EXPECT_EQ(ctrl->GetWindow(&window), S_OK);
        EXPECT_EQ(window, main->m_hWnd) << c.id;
        // GetRect fills top, left, bottom, right, while RECT is ordered left, top, right, bottom;
        // the values are rearranged for the comparison.
        LONG top = 0, left = 0, bottom = 0, right = 0;
        EXPECT_EQ(ctrl->GetRect(&top, &left, &bottom, &right), S_OK);
        EXPECT_TRUE(elementtest::operator==(RECT{left, top, right, bottom}, c.screen))
            << c.id << " " << elementtest::Str(RECT{left, top, right, bottom});
    }
}

TEST_F(CtrlProxyManagerTest, ProxiesReadTextsValuesCountsAndStatesAsTheyAreNow) {
    // CComQIPtr asks the returned ICtrl for the kind's interface and is null if it is not
    // supported, which the assertion below catches.
    CComQIPtr<IText> label = Get(3);
    CComQIPtr<IButton> button = Get(9);
    CComQIPtr<ISlider> slider = Get(4);
    CComQIPtr<IList> list = Get(5);
    CComQIPtr<ICheckBox> box = Get(1);
    ASSERT_TRUE(label && button && slider && list && box);

    LPWSTR text = nullptr;
    EXPECT_EQ(label->GetText(&text), S_OK);
    EXPECT_EQ(TakeText(text), u"Main label");
    // The image button has no text in the layout: the call still succeeds, with an empty string
    // instead of null.
    EXPECT_EQ(button->GetText(&text), S_OK);
    EXPECT_EQ(TakeText(text), u"");
    EXPECT_EQ(box->GetText(&text), S_OK);
    EXPECT_EQ(TakeText(text), u"Remember");
    // The out-variables in this test start with values other than the expected ones, so a call
    // that reports success without writing anything fails the check.
    LONG value = -1, count = -1;
    EXPECT_EQ(slider->GetValue(&value), S_OK);
    EXPECT_EQ(value, 30);
    EXPECT_EQ(list->GetCount(&count), S_OK);
    // The list_row in the layout does not count as an item; the count rises only with AddItems.
    EXPECT_EQ(count, 0);
    BOOL checked = TRUE;
    EXPECT_EQ(box->IsChecked(&checked), S_OK);
    EXPECT_FALSE(checked);
    DWORD state = 0xFF;
    EXPECT_EQ(label->GetState(&state), S_OK);
    EXPECT_EQ(state, 0u);

    // Changed after the proxies were made: they read the elements anew.
    MainElement(3)->SetText(u"Other");
    MainElement(3)->SetVisible(FALSE, FALSE);
    MainElement(9)->SetDisabled(TRUE);
    // The casts rely on kMain giving identifiers 1, 4 and 5 to a check box, a slider and a list.
    // Changing those there makes the casts invalid.
    static_cast<CBkCheckBox*>(MainElement(1))->SetCheck(TRUE);
    static_cast<CBkSlider*>(MainElement(4))->SetValue(70);
    static_cast<CBkListEx*>(MainElement(5))->AddItems(3);
    EXPECT_EQ(label->GetText(&text), S_OK);
    EXPECT_EQ(TakeText(text), u"Other");
    EXPECT_EQ(label->GetState(&state), S_OK);
    // Compared as a whole value, so no other state bit may be set along with it.
    EXPECT_EQ(state, static_cast<DWORD>(BkWndState_Invisible));
    EXPECT_EQ(button->GetState(&state), S_OK);
    EXPECT_EQ(state, static_cast<DWORD>(BkWndState_Disable));
    EXPECT_EQ(box->IsChecked(&checked), S_OK);
    EXPECT_TRUE(checked);
    EXPECT_EQ(box->GetState(&state), S_OK);
    EXPECT_EQ(state, static_cast<DWORD>(BkWndState_Check));
    EXPECT_EQ(slider->GetValue(&value), S_OK);
    EXPECT_EQ(value, 70);
    EXPECT_EQ(list->GetCount(&count), S_OK);
    EXPECT_EQ(count, 3);
}

TEST_F(CtrlProxyManagerTest, UnservedKindsUnknownIdentifiersAndIdentifierZeroGiveNoProxy) {
    // Identifier 10 is the plain button: it exists, yet no proxy is made for it, so the two
    // methods answer differently. Zero finds nothing, although the layout has a text without
    // identifier.
    struct Case {
        int id;
        HRESULT exists;  // what IsCtrlExist answers
    } cases[] = {{10, S_OK}, {999, S_FALSE}, {0, S_FALSE}};
    for (const Case& c : cases) {
        // A bogus address shows that GetCtrl overwrites the pointer with null. It has to be a raw
        // pointer, since a smart one would try to release that address.
        ICtrl* ctrl = reinterpret_cast<ICtrl*>(1);
        EXPECT_EQ(manager->GetCtrl(c.id, &ctrl), S_FALSE) << c.id;
        EXPECT_EQ(ctrl, nullptr);
        // Starts as the opposite of the expected answer, to prove that it is written.
        BOOL exists = c.exists == S_OK ? FALSE : TRUE;
        EXPECT_EQ(manager->IsCtrlExist(c.id, &exists), c.exists) << c.id;
        EXPECT_EQ(exists, c.exists == S_OK) << c.id;
    }
    // Identifier 9 would be served, so only the null pointer can cause the error.
    EXPECT_EQ(manager->GetCtrl(9, nullptr), E_POINTER);
    EXPECT_EQ(manager->IsCtrlExist(9, nullptr), E_POINTER);
}

TEST_F(CtrlProxyManagerTest, MainWindowFirstThenTheOthersThatExist) {
    // Gives "(null)" when no text proxy is found, which cannot be mistaken for either label.
    auto textOf = [&](int id) {
        CComQIPtr<IText> label = Get(id);
        LPWSTR text = nullptr;
        if (label)
            label->GetText(&text);
        return TakeText(text);
    };
    EXPECT_EQ(textOf(3), u"Main label");
    // The settings window does not exist; the online window answers what the main window lacks.
    CComQIPtr<ICheckBox> onlineOnly = Get(50);
    HWND window = nullptr;
    ASSERT_TRUE(onlineOnly);
    EXPECT_EQ(onlineOnly->GetWindow(&window), S_OK);
    EXPECT_EQ(window, online.m_hWnd);
    // Windows are asked on each query: without the main window the online window's text is found.
    s_main = nullptr;
    EXPECT_EQ(textOf(3), u"Online label");
    // Both dialogs still exist, but with both getters answering null there is no window left to
    // search, so even identifier 3 is unknown.
    s_online = nullptr;
    BOOL exists = TRUE;
    EXPECT_EQ(manager->IsCtrlExist(3, &exists), S_FALSE);
    EXPECT_FALSE(exists);
}

TEST_F(CtrlProxyManagerTest, AProxyOutlivingItsElementAnswersFalse) {
    CComQIPtr<IText> label = Get(3);
    ASSERT_TRUE(label);
    // Cleared first, so that the getter cannot return the dialog while it is being destroyed.
    s_main = nullptr;
    main->Destroy();
    main.reset();
    Pump();  // elements go after the message that destroyed them
    LPWSTR text = reinterpret_cast<LPWSTR>(1);
    EXPECT_EQ(label->GetText(&text), S_FALSE);
    EXPECT_EQ(text, nullptr);
    DWORD state = 1;
    EXPECT_EQ(label->GetState(&state), S_FALSE);
    HWND window = reinterpret_cast<HWND>(1);
    EXPECT_EQ(label->GetWindow(&window), S_FALSE);
    EXPECT_EQ(window, nullptr);
    // Left uninitialised: after S_FALSE only the result is checked, not these values.
    LONG top, left, bottom, right;
    EXPECT_EQ(label->GetRect(&top, &left, &bottom, &right), S_FALSE);
    LPWSTR type = nullptr;
    // The type needs no element, so it is still answered after the element is gone.
    EXPECT_EQ(label->GetType(&type), S_OK);
    EXPECT_EQ(TakeText(type), u"text");
}

TEST_F(CtrlProxyManagerTest, KindMethodsRefuseAnotherKindAndNullPointers) {
    // A text element is put behind proxies of three other kinds. Made directly, because the
    // manager would pick the proxy that fits the element.
    CBkWnd* text = MainElement(3);
    CComPtr<IUnknown> holdSlider, holdList, holdBox;
    CComObject<CSliderProxy>* slider = MakeProxy<CSliderProxy>(text, holdSlider);
    CComObject<CListProxy>* list = MakeProxy<CListProxy>(text, holdList);
    CComObject<CCheckBoxProxy>* box = MakeProxy<CCheckBoxProxy>(text, holdBox);
    LONG number = 0;
    BOOL checked = FALSE;
    LPWSTR label = nullptr;
    EXPECT_EQ(slider->GetValue(&number), S_FALSE);
    EXPECT_EQ(list->GetCount(&number), S_FALSE);
    EXPECT_EQ(box->IsChecked(&checked), S_FALSE);
    EXPECT_EQ(box->GetText(&label), S_FALSE);
    EXPECT_EQ(label, nullptr);
    // Of the right kind, a null out-pointer.
    EXPECT_EQ(slider->SetElement(MainElement(4)), S_OK);
    // SetElement has just pointed the same proxy at a fitting element, so S_FALSE now comes from
    // the null pointer alone.
    EXPECT_EQ(slider->GetValue(nullptr), S_FALSE);
    EXPECT_EQ(list->SetElement(MainElement(5)), S_OK);
    EXPECT_EQ(list->GetCount(nullptr), S_FALSE);
    EXPECT_EQ(box->SetElement(MainElement(1)), S_OK);
    EXPECT_EQ(box->IsChecked(nullptr), S_FALSE);
    EXPECT_EQ(box->GetText(nullptr), S_FALSE);
    // Unlike the kind's own methods above, GetState answers a null pointer with E_POINTER.
    EXPECT_EQ(box->GetState(nullptr), E_POINTER);
    // No element at all.
    EXPECT_EQ(box->SetElement(nullptr), S_OK);
    // A proxy without an element answers as one whose element has been destroyed.
    DWORD state = 0;
    EXPECT_EQ(box->GetState(&state), S_FALSE);
}

TEST_F(CtrlProxyManagerTest, CallsFromAnotherThreadAreRefused) {
    CComQIPtr<IButton> button = Get(9);
    ASSERT_TRUE(button);
    // Zero is S_OK, so a slot left unwritten would fail the comparison below. The results are read
    // only after the join, when the thread has finished writing.
    HRESULT results[4] = {};
    std::thread([&] {
        ICtrl* ctrl = nullptr;
        BOOL exists = FALSE;
        DWORD state = 0;
        LONG top, left, bottom, right;
        // The identifier and the button proxy both work on the test's own thread, so the refusal
        // can only come from the calling thread.
        results[0] = manager->GetCtrl(9, &ctrl);
        results[1] = manager->IsCtrlExist(9, &exists);
        results[2] = button->GetState(&state);
        results[3] = button->GetRect(&top, &left, &bottom, &right);
    }).join();
    for (HRESULT hr : results)
        EXPECT_EQ(hr, RPC_E_WRONG_THREAD);
}

}  // namespace
