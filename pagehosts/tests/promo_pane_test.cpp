// The advertisement page host through the manifest: its page, its script object and its window.
#include "interfaces/promo_pane.h"
#include "interfaces/app_settings.h"
#include "pagehosts/page_host.h"
#include "pagehosts/tests/host_fixture.h"

namespace vireola::pagehosts::testing {
namespace {

using vireola::web::ScriptReply;

CComPtr<IAppStateSettings> AppState() {
    CComPtr<IAppSettings> settings;
    CComPtr<IAppStateSettings> state;
    settings.CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER);
    settings->GetAppStateSettings(&state);
    return state;
}

LONG ShowAdvertWindow() {
    LONG value = -1;
    AppState()->get_ShowAdvertWindow(&value);
    return value;
}

TEST_F(HostTest, TheAdvertPagePlaysSongsAndAsksForItsWindow) {
    // The store lives as long as the test program: the window is not asked for yet, whatever ran before.
    ASSERT_EQ(AppState()->put_ShowAdvertWindow(0), S_OK);
    CComPtr<IPromoPane> pane;
    ASSERT_EQ(pane.CoCreateInstance(CLSID_PromoPane, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    engine.failing[ServicePage("/ad/window")] = 503;
    HWND window = nullptr;
    // A failed navigation is not reported.
    ASSERT_EQ(
        pane->CreateBrowserWnd(CComBSTR(Utf8ToUtf16(ServicePage("/ad/window")).c_str()), parent, &window),
        S_OK);
    Pump();
    ASSERT_TRUE(IsWindow(window));
    const std::string page = ServicePage("/ad/window");

    // Its members are methods, the texts included.
    ScriptReply version = View()->Get("QuilVersion", page);
    ASSERT_TRUE(version.method);
    EXPECT_EQ(View()->Call("QuilVersion", {}, page).value.text, "1.0.6.40");
    EXPECT_EQ(View()->Call("QuilLanguage", {}, page).value.text, "en-US");

    ASSERT_TRUE(View()->Call("PlaySongs", {PageArray({PageSong("a"), PageSong("b")})}, page).ok);
    ASSERT_EQ(player.calls.size(), 1u);
    EXPECT_EQ(player.calls[0].list, kDefaultListKey);
    EXPECT_EQ(player.calls[0].titles, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(player.calls[0].sources, (std::vector<std::string>{"online", "online"}));
    EXPECT_EQ(player.calls[0].play, 1);
    // All invalid: the play manager gets no array and refuses it.
    EXPECT_FALSE(View()->Call("PlaySongs", {PageArray({Value::Null()})}, page).ok);
    EXPECT_EQ(player.calls.size(), 2u);
    EXPECT_TRUE(strip.tips.empty());
    playerClass.reset();
    {
        ScopedFixedClass noPlayer(CLSID_PlayManager, nullptr);
        EXPECT_FALSE(View()->Call("PlaySongs", {PageArray({PageSong("a")})}, page).ok);
    }

    EXPECT_EQ(ShowAdvertWindow(), 0);
    EXPECT_TRUE(View()->Call("ShowADWindow", {}, page).ok);
    EXPECT_TRUE(View()->Call("ShowADWindow", {}, page).ok);
    EXPECT_EQ(ShowAdvertWindow(), 1);
    EXPECT_EQ(pane->Quit(), S_OK);
    pane.Release();
    EXPECT_FALSE(IsWindow(window));
}

}  // namespace
}  // namespace vireola::pagehosts::testing
