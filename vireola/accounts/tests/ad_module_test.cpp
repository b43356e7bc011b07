// The advertisement module with the program's advertisement requests and image loader against the
// loopback online service: the once-a-day rule, the text and image answers and their signals, answers
// that arrive together, images that are no images or no web addresses; and the advertisement window
// with a page host that records what it is asked.
#include "vireola/accounts/ad_module.h"

#include <gtest/gtest.h>

#include <ctime>

#include "interfaces/app_settings.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "testing/image_builder.h"
#include "vireola/accounts/tests/accounts_fixture.h"

namespace accountstest {
namespace {

using vireola::Utf16ToUtf8;

// Counts how often each signal fires and ignores its argument, so a test can tell one signal from
// two or from none.
struct Signals : sigslot::has_slots<> {
    void Text(int) { ++texts; }
    void Image(int) { ++images; }
    int texts = 0, images = 0;
};

// The settings type is deduced from the getter: passing &IAppSettings::GetUserStateSettings
// returns a CComPtr<IUserStateSettings>. The returned pointer holds its own reference, so the part
// may outlive the local settings object.
template <class Settings>
CComPtr<Settings> SettingsPart(HRESULT (IAppSettings::*get)(Settings**)) {
    CComPtr<IAppSettings> settings;
    CComPtr<Settings> part;
    EXPECT_EQ(settings.CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    EXPECT_EQ((settings->*get)(&part), S_OK);
    return part;
}

class AdModuleTest : public AccountsFixture {
protected:
    // The base goes first because it creates the event window and starts the service address. The
    // second route returns HTML under an address ending in .png, so the ending alone must not make
    // it a picture. The signals are connected before anything is requested, which keeps the counts
    // complete.
    void SetUp() override {
        AccountsFixture::SetUp();
        vireola::testing::FakeResponse png;
        png.contentType = "image/png";
        const std::vector<uint8_t> bytes = vireola::testing::MakeBandsPng(4, 4, {0xFFFF0000, 0xFF0000FF});
        png.body.assign(bytes.begin(), bytes.end());
        service.Route("GET", "/ad.png", png);
        vireola::testing::FakeResponse page;
        page.contentType = "text/html";
        page.body = "<html><body>Not found</body></html>";
        service.Route("GET", "/notfound.png", page);
        module.Init();
        ASSERT_TRUE(module.SetEventWindow(EventWindow()));
        module.TextSignal().connect(&signals, &Signals::Text);
        module.ImageSignal().connect(&signals, &Signals::Image);
        Route(UM_AD_MODULE_EVENT, &module);
    }
    void TearDown() override {
        // Stops the module while its event window and the service still exist; the base then
        // destroys the window.
        module.Uninit();
        AccountsFixture::TearDown();
    }
    // The service's advert: the text and the picture's address with their click address.
    void Answer(const std::string& text, const std::string& image,
                const std::string& click = "http://ads.example/go") {
        // The strings enter the XML unescaped, so callers must pass text without a bare & or <.
        online.SetAnswer("/ad", "<result><status>0</status><adinfo><textvalue>" + text +
                                    "</textvalue><image>" + image + "</image><clickurl>" + click +
                                    "</clickurl></adinfo></result>");
    }
    // Asks for the adverts and waits until their answers were handled.
    void Request(bool text, bool image) {
        // Waits on answer events and not on signals, because an unchanged answer is handled
        // without a signal. With 3 events handled before and both adverts asked for, the wait ends
        // at 3 + 1 + 1 = 5. A handled image answer does not mean that its picture has loaded;
        // tests wait for signals.images for that.
        const int before = Handled(UM_AD_MODULE_EVENT);
        if (text)
            module.RequestTextAdvert();
        if (image)
            module.RequestImageAdvert();
        ASSERT_TRUE(
            PumpUntil([&] { return Handled(UM_AD_MODULE_EVENT) == before + int(text) + int(image); }));
    }
    // Returns what GetImageAdvert says and checks on the way that TRUE comes with a picture and
    // FALSE without one. The address is handed out even when the result is FALSE.
    BOOL Image(std::u16string* url = nullptr) {
        std::shared_ptr<Gdiplus::Image> picture;
        std::u16string address, link;
        const BOOL got = module.GetImageAdvert(picture, address, link);
        if (url)
            *url = address;
        EXPECT_EQ(got, picture != nullptr);
        return got;
    }

    CADModuleHelper module;
    Signals signals;
};

TEST_F(AdModuleTest, TheAdvertWindowIsDueOnceADay) {
    CComPtr<IUserStateSettings> user = SettingsPart(&IAppSettings::GetUserStateSettings);
    const int64_t now = 1700000000;
    const struct {
        LONG stored;
        // The limit is a full day of 86400 seconds, and reaching it counts: a window shown at now
        // - 86400 is due, one shown a second later is not. A stored 0 lies far more than a day
        // back and is due as well.
        BOOL due;
    } cases[] = {{0, TRUE}, {LONG(now - 86400), TRUE}, {LONG(now - 86399), FALSE}, {LONG(now), FALSE}};
    for (const auto& c : cases) {
        ASSERT_EQ(user->put_LastAdvertTime(c.stored), S_OK);
        EXPECT_EQ(module.IsAdvertDueAt(now), c.due) << c.stored;
    }
    // The clock may tick during MarkAdvertShown, so the stored time is checked against a reading
    // from before and one from after instead of a single value.
    const LONG before = static_cast<LONG>(std::time(nullptr));
    module.MarkAdvertShown();
    LONG stored = 0;
    user->get_LastAdvertTime(&stored);
    EXPECT_GE(stored, before);
    EXPECT_LE(stored, static_cast<LONG>(std::time(nullptr)));
    EXPECT_FALSE(module.IsAdvertDue());

    CComPtr<IAppStateSettings> app = SettingsPart(&IAppSettings::GetAppStateSettings);
    // Changed after the module's Init, so IsAdvertWindowEnabled has to follow the present setting
    // and not one kept from the start.
    ASSERT_EQ(app->put_ShowAdvertWindow(0), S_OK);
    EXPECT_FALSE(module.IsAdvertWindowEnabled());
    ASSERT_EQ(app->put_ShowAdvertWindow(1), S_OK);
    EXPECT_TRUE(module.IsAdvertWindowEnabled());
}

TEST_F(AdModuleTest, OnlyAChangedTextAdvertIsSignalled) {
    Answer("Concert tonight", "");
    ASSERT_NO_FATAL_FAILURE(Request(true, false));
    EXPECT_EQ(signals.texts, 1);
    std::u16string text, link;
    EXPECT_TRUE(module.GetTextAdvert(text, link));
    EXPECT_EQ(Utf16ToUtf8(text), "Concert tonight");
    EXPECT_EQ(Utf16ToUtf8(link), "http://ads.example/go");
    // The same answer again is handled but leaves the count at 1. The next one keeps the text and
    // changes just the click address, which is enough for a second signal.
    ASSERT_NO_FATAL_FAILURE(Request(true, false));
    EXPECT_EQ(signals.texts, 1);
    Answer("Concert tonight", "", "http://ads.example/other");
    ASSERT_NO_FATAL_FAILURE(Request(true, false));
    EXPECT_EQ(signals.texts, 2);
    EXPECT_FALSE(module.IsTextClickUrl(u"http://ads.example/other"));
}

TEST_F(AdModuleTest, TextAndImageAnswersThatArriveTogetherAreEachHandledOnce) {
    Answer("Both", service.Url("/ad.png"));
    ASSERT_NO_FATAL_FAILURE(Request(true, true));
    EXPECT_EQ(signals.texts, 1);
    // Request returned once both answers were handled; the picture is loaded after its answer, so
    // its signal needs a wait of its own.
    ASSERT_TRUE(PumpUntil([&] { return signals.images == 1; }));
    std::u16string url;
    EXPECT_TRUE(Image(&url));
    EXPECT_EQ(Utf16ToUtf8(url), service.Url("/ad.png"));
    EXPECT_TRUE(module.IsImageClickUrl(u"http://ads.example/go"));
    // One letter short of the real click address: the comparison takes the whole address, not a
    // beginning of it.
    EXPECT_FALSE(module.IsImageClickUrl(u"http://ads.example/g"));
}

TEST_F(AdModuleTest, AnImageThatIsNoPictureOrNoWebAddressIsAFailure) {
    // The space before and the line break after the address must not stop the load. The good
    // picture also gives the cases below something to lose: after each of them GetImageAdvert has
    // to return FALSE.
    Answer("", " " + service.Url("/ad.png") + "\n");
    ASSERT_NO_FATAL_FAILURE(Request(false, true));
    ASSERT_TRUE(PumpUntil([&] { return signals.images == 1; }));
    EXPECT_TRUE(Image());
    const struct {
        std::string image;
        bool signalled;  // a load ended (else none started)
    } cases[] = {
        {service.Url("/notfound.png"), true}, {"javascript:alert(1)", true},
        {"file:///etc/passwd", true},         {"  \t ", false},
        {service.Url("/missing.png"), true},
    };
    for (const auto& c : cases) {
        const int before = signals.images;
        // The count goes into the click address so that the answer differs from the one before,
        // since a repeated answer starts no load. The blank case leaves the count at 4, so the
        // last case has the same click address and differs by its image.
        Answer("", c.image, "http://ads.example/" + std::to_string(before));
        ASSERT_NO_FATAL_FAILURE(Request(false, true));
        if (c.signalled) {
            ASSERT_TRUE(PumpUntil([&] { return signals.images == before + 1; })) << c.image;
        }
        EXPECT_FALSE(Image()) << c.image;
    }
    // One signal for the good picture and one for each of the four signalled cases; the blank
    // address adds none.
    EXPECT_EQ(signals.images, 5);
    // The same answer again starts no load.
    ASSERT_NO_FATAL_FAILURE(Request(false, true));
    Pump();
    EXPECT_EQ(signals.images, 5);
}

TEST_F(AdModuleTest, AfterUninitNothingIsAskedAndNoAnswerIsHandled) {
    ASSERT_NO_FATAL_FAILURE(Request(true, false));
    // TearDown calls Uninit again after this, so a second call has to be harmless.
    module.Uninit();
    const size_t requests = service.Requests().size();
    module.RequestTextAdvert();
    module.RequestImageAdvert();
    EXPECT_FALSE(module.PostEvent(CADModuleHelper::kEventAnswer, CADModuleHelper::kTextAnswer));
    EXPECT_EQ(service.Requests().size(), requests);
}

TEST_F(AdModuleTest, TheAdvertWindowShowsThePageAtTheBottomRightAndClosesToHidden) {
    CComPtr<CComObject<vireola::testing::FakePromoHost>> page = vireola::testing::FakePromoHost::Make();
    // Must be in place before Create, which asks for the page under this class; the recorded
    // create call shows that the fake was reached.
    ScopedFixedClass pageClass(CLSID_PromoPane, static_cast<IPromoPane*>(page));
    CADWnd window;
    ASSERT_TRUE(window.Create(u"promo_pane.xml", nullptr));
    ASSERT_EQ(page->calls.size(), 1u);
    EXPECT_EQ(page->calls[0], "create " + service.Url("/ad/window"));
    EXPECT_EQ(window.FindChildByCmdID(CADWnd::kPage)->GetRealHwnd(), page->page);
    RECT rc{};
    ::GetWindowRect(window.m_hWnd, &rc);
    // GetMonitorInfoW needs the structure's size in its first field. The window is compared with
    // rcWork, which leaves out the taskbar, and not with the whole monitor.
    MONITORINFO info{sizeof(info)};
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(window.m_hWnd, MONITOR_DEFAULTTONEAREST), &info));
    EXPECT_EQ(rc.right, info.rcWork.right);
    EXPECT_EQ(rc.bottom, info.rcWork.bottom);
    EXPECT_FALSE(::IsWindowVisible(window.m_hWnd));

    window.ShowWindow(TRUE);
    // A notice made by hand stands for the click on the close button. Closing has to tell the page
    // to quit as well as take the window off the screen.
    BkNotifyEvent click{0x202, 0, 0, window.FindChildByCmdID(CADWnd::kClose), 0, 0, 0};
    window.OnNotify(&click);
    EXPECT_EQ(page->calls.back(), "quit");
    EXPECT_FALSE(::IsWindowVisible(window.m_hWnd));
}

}  // namespace
}  // namespace accountstest
