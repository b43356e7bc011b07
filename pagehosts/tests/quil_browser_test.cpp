// The service page host through the manifest, over the scripted engine: its window and page, the
// script object as page script reaches it, its events and its error page.
#include "pagehosts/quil_browser.h"

#include "common/running_instance.h"
#include "interfaces/login.h"
#include "pagehosts/tests/host_fixture.h"
#include "testing/recording_sink.h"

namespace vireola::pagehosts::testing {
namespace {

using vireola::web::ScriptReply;

// Records each event under its name, so a test can compare a whole sequence as well as count one
// kind. Two events in order read back as {"OnDocumentComplete()", "OnNavigateError()"}.
class BrowserEvents : public vireola::testing::RecordingSink<IQuilBrowserEvents> {
public:
    HRESULT OnDoFavorite() override { return Record("OnDoFavorite"); }
    HRESULT OnDoLogin() override { return Record("OnDoLogin"); }
    HRESULT OnDocumentComplete() override { return Record("OnDocumentComplete"); }
    HRESULT OnNavigateError() override { return Record("OnNavigateError"); }
};

// Takes the place of the login object when the page asks for login details. GetLoginInfo,
// GetSessionId and isLogin give answers; the other methods return E_NOTIMPL, so a host that
// started to depend on one of them would get a failure here.
class FakeLogin final : public vireola::com::ScopedObject<IQuilLoginBrowser> {
public:
    HRESULT CreateLoginWnd(BSTR, HWND, HWND*) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(tagMSG*) override { return E_NOTIMPL; }
    HRESULT Navigate(BSTR) override { return E_NOTIMPL; }
    // The name holds quotes, a backslash and a line break so that the JSON text has to escape all
    // three. The token is not empty, so a test can tell a withheld token from one that was
    // missing.
    HRESULT GetLoginInfo(LPWSTR* type, LPWSTR* token, LPWSTR* id, LPWSTR* name, LONG* isLogin) override {
        *type = Copy(u"mail");
        *token = Copy(u"secret-token");
        *id = Copy(u"u1");
        *name = Copy(u"A \"quoted\"\\name\n");
        *isLogin = 1;
        return S_OK;
    }
    HRESULT GetSessionId(LPWSTR* s) override {
        *s = Copy(u"secret-session");
        return S_OK;
    }
    HRESULT autoLogin() override { return E_NOTIMPL; }
    HRESULT UserLogout() override { return E_NOTIMPL; }
    HRESULT UpdateToken(LPWSTR) override { return E_NOTIMPL; }
    HRESULT Quit() override { return E_NOTIMPL; }
    LONG isLogin() override { return 1; }

private:
    // The copy comes from the COM task allocator because the receiver has to free it with
    // CoTaskMemFree. Sizes are in bytes: "mail" needs (4 + 1) * 2 = 10, the extra unit being the
    // terminator, which a string view does not supply.
    static LPWSTR Copy(std::u16string_view text) {
        auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * 2));
        std::copy(text.begin(), text.end(), p);
        p[text.size()] = 0;
        return p;
    }
};

// Stands for the running program and keeps the command lines it is handed after its interface is
// up.
class FakeInstance final : public vireola::com::ScopedObject<IQuilInstance> {
public:
    HRESULT PreLogicExecuteCommandLine(BSTR) override { return E_NOTIMPL; }
    HRESULT PreUIExecuteCommandLine(BSTR) override { return E_NOTIMPL; }
    HRESULT PostUIExecuteCommandLine(BSTR line) override {
        // A null BSTR is a valid empty string in COM, so null and empty are both recorded as "".
        lines.push_back(Utf16ToUtf8(line ? line : u""));
        return S_OK;
    }
    HRESULT AfterUIExecuteCommandLine(BSTR) override { return E_NOTIMPL; }
    HRESULT RegisterInstance() override { return E_NOTIMPL; }
    HRESULT UnregisterInstance() override { return E_NOTIMPL; }
    HRESULT ExitInstance(ULONG*) override { return E_NOTIMPL; }
    std::vector<std::string> lines;
};

// Creates the host through its class and listens to it. The window is left to each test, because
// some need the engine or the player missing first.
class QuilBrowserTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        ASSERT_EQ(host.CoCreateInstance(CLSID_QuilBrowser, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        // The sink is connected before any window exists, so the events of the very first page are
        // recorded too. The cookie is needed again to disconnect.
        ASSERT_EQ(AtlAdvise(host, static_cast<IQuilBrowserEvents*>(&events), IID_IQuilBrowserEvents, &cookie),
                  S_OK);
    }
    void TearDown() override {
        // A test may already have released the host; it must then have disconnected the sink
        // itself, as this step is skipped.
        if (host)
            AtlUnadvise(host, IID_IQuilBrowserEvents, cookie);
        // The host goes before the base fixture is torn down, while the fakes it uses are still in
        // place.
        host.Release();
        HostTest::TearDown();
    }
    // A null url means the service page. Messages are pumped before returning so that the
    // navigation and its events are done when the test looks, but the result is that of
    // CreateBrowserWnd alone: a page that fails to load does not show in it.
    HRESULT Create(const char* url = nullptr) {
        CComBSTR address(Utf8ToUtf16(url ? url : ServicePage()).c_str());
        HRESULT hr = host->CreateBrowserWnd(address, parent, &window);
        Pump();
        return hr;
    }
    // Calls as script of the service page would. The page address decides whether the script
    // object answers, so a test of another page has to go to View() directly.
    ScriptReply Call(const char* name, std::vector<Value> args) {
        return View()->Call(name, std::move(args), ServicePage());
    }

    CComPtr<IQuilBrower> host;
    BrowserEvents events;
    DWORD cookie = 0;
    HWND window = nullptr;
};

TEST_F(QuilBrowserTest, TheWindowShowsTheServicePageAndItsScriptReadsTheClientsTexts) {
    ASSERT_EQ(Create(), S_OK);
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(GetParent(window), parent);
    // Masking leaves out other style bits, so the window may carry more styles than these four.
    EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & (WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN),
              WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    ASSERT_TRUE(View());
    EXPECT_EQ(View()->navigations, std::vector<std::string>{ServicePage()});
    EXPECT_EQ(View()->hosts, std::vector<std::string>{"music.example.test"});
    EXPECT_FALSE(View()->scrollbars);
    EXPECT_EQ(events.Calls(), std::vector<std::string>{"OnDocumentComplete()"});

    // The system version differs between machines, so the expected text comes from the same
    // function instead of a literal.
    struct {
        const char* name;
        std::string value;
    } texts[] = {{"QuilVersion", "1.0.6.40"},
                 {"QuilLanguage", "en-US"},
                 {"QuilChannelID", ""},
                 {"QuilOSVersion", Utf16ToUtf8(QuilOSVersion())}};
    for (const auto& t : texts) {
        // Here the texts are properties read with Get, while on the advertisement page the same
        // names are methods that must be called.
        ScriptReply reply = View()->Get(t.name, ServicePage());
        ASSERT_TRUE(reply.ok) << t.name << reply.error;
        EXPECT_EQ(reply.value.text, t.value) << t.name;
    }
    EXPECT_TRUE(View()->Get("PlaySongs", ServicePage()).method);
    // Pages of other hosts, or plain http, get nothing.
    for (const char* page : {"https://evil.example.test/", "http://music.example.test/music/"}) {
        // The second address has the right host, so its refusal rests on the scheme alone. The
        // script is told the reason by the name of the error code.
        ScriptReply denied = View()->Get("QuilVersion", page);
        EXPECT_FALSE(denied.ok);
        EXPECT_NE(denied.error.find("E_ACCESSDENIED"), std::string::npos);
    }
}

TEST_F(QuilBrowserTest, PageSongsGoToTheDefaultListAndTheTipShowsOnlyWhenTheyWereTaken) {
    ASSERT_EQ(Create(), S_OK);
    ScriptReply played =
        Call("PlaySongs", {PageArray({PageSong("a").Set("source", Value::String("search")), PageSong("b")})});
    ASSERT_TRUE(played.ok) << played.error;
    ScriptReply added = Call("AddSongsToDefPlayList", {PageArray({PageSong("c")})});
    ASSERT_TRUE(added.ok) << added.error;
    ASSERT_EQ(player.calls.size(), 2u);
    EXPECT_EQ(player.calls[0].list, kDefaultListKey);
    EXPECT_EQ(player.calls[0].titles, (std::vector<std::string>{"a", "b"}));
    // The source set on song a arrives unchanged; b, for which the test sets none, arrives as
    // "online".
    EXPECT_EQ(player.calls[0].sources, (std::vector<std::string>{"search", "online"}));
    EXPECT_EQ(player.calls[0].play, 1);
    // Both calls add to the same list; this flag is what tells playing (1) from only adding (0).
    EXPECT_EQ(player.calls[1].play, 0);
    // One tip for each accepted call, not for each song: three songs in two calls give two tips.
    EXPECT_EQ(strip.tips, std::vector<std::string>(2, "The songs were added to the play list."));

    // No valid song: the play manager refuses the empty array, no tip, and the script hears of it.
    ScriptReply refused = Call("PlaySongs", {PageArray({Value::Number(3)})});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(strip.tips.size(), 2u);
    // Wrong types and counts.
    EXPECT_FALSE(Call("PlaySongs", {Value::String("songs")}).ok);
    EXPECT_FALSE(Call("PlaySongs", {}).ok);
    EXPECT_FALSE(Call("PlaySongs", {PageSong("not an array")}).ok);
    EXPECT_FALSE(Call("AddSongsToNewFavList", {Value::String("new"), PageArray({PageSong("a")})}).ok);
    // The array without a valid song still reached the play manager, making 2 + 1 = 3 calls. The
    // four calls after it were turned away before the player was asked.
    EXPECT_EQ(player.calls.size(), 3u);

    ScriptReply download = Call("DownloadSongs", {PageArray({PageSong("d")})});
    ASSERT_TRUE(download.ok) << download.error;
    // The outer list has one entry for each request, the inner one its titles.
    EXPECT_EQ(downloads.downloads, (std::vector<std::vector<std::string>>{{"d"}}));
    EXPECT_EQ(strip.tips.back(), "The songs were added to the downloads.");
}

TEST_F(QuilBrowserTest, FavouriteSongsAreHeldForTheProgramAndAnnounced) {
    ASSERT_EQ(Create(), S_OK);
    SAFEARRAY* songs = nullptr;
    // With nothing held the answer is S_FALSE, which is a success code, so callers must compare
    // with S_OK before using the array.
    EXPECT_EQ(host->GetFavSongListInBrowser(&songs), S_FALSE);
    // An empty array is no error for the script, but it holds nothing and announces nothing.
    ScriptReply none = Call("AddSongsToDefFavList", {PageArray({})});
    ASSERT_TRUE(none.ok);
    EXPECT_EQ(host->GetFavSongListInBrowser(&songs), S_FALSE);
    ASSERT_TRUE(
        Call("AddSongsToDefFavList", {PageArray({PageSong("a").Set("source", Value::String("x"))})}).ok);
    ASSERT_TRUE(Call("AddSongsToDefFavList", {PageArray({Value::Null()})}).ok);  // nothing valid: kept
    // Of the three calls so far only the one with a valid song raised the event.
    EXPECT_EQ(events.Calls("OnDoFavorite"), std::vector<std::string>{"OnDoFavorite()"});
    EXPECT_EQ(host->GetFavSongListInBrowser(nullptr), E_POINTER);
    ASSERT_EQ(host->GetFavSongListInBrowser(&songs), S_OK);
    // The program receives an array it owns and has to destroy.
    EXPECT_EQ(Titles(songs), std::vector<std::string>{"a"});
    LONG i = 0;
    CComPtr<IUnknown> item;
    SafeArrayGetElement(songs, &i, &item);
    // The source "x" given by the page is replaced, so held songs name the favourites as their
    // source.
    EXPECT_EQ(SongText(CComQIPtr<ISongInfo>(item), &ISongInfo::get_SourcePage), "favorites");
    // Destroying the array releases its elements; item stays valid because SafeArrayGetElement
    // gave it a reference of its own.
    SafeArrayDestroy(songs);
    EXPECT_TRUE(Call("DoLogin", {}).ok);
    EXPECT_EQ(events.Calls("OnDoLogin").size(), 1u);
}

TEST_F(QuilBrowserTest, TheLoginTextIsValidJsonWithoutTheSecrets) {
    ASSERT_EQ(Create(), S_OK);
    FakeLogin login;
    std::string text;
    {
        // The fake is the login class only within this block, so the text is copied out for the
        // checks below.
        ScopedFixedClass loginClass(CLSID_QuilLogin, &login);
        ScriptReply info = Call("GetLoginInfo", {});
        ASSERT_TRUE(info.ok) << info.error;
        text = info.value.text;
    }
    // The token and sessionid keys stay in the text with empty values, although the fake supplied
    // both. Quotes, backslash and line break appear as JSON escapes.
    EXPECT_EQ(text, R"({"type":"mail","id":"u1","name":"A \"quoted\"\\name\n","token":"","sessionid":""})");
    // Back to one reference: the host kept none after answering.
    EXPECT_EQ(login.References(), 1u);
    // With no login object to be had, the call must fail instead of returning a text with empty
    // fields.
    ScopedFixedClass noLogin(CLSID_QuilLogin, nullptr);
    EXPECT_FALSE(Call("GetLoginInfo", {}).ok);
}

TEST_F(QuilBrowserTest, AnUnreachablePageShowsTheHostsErrorPageUntilAPageLoadsAgain) {
    ASSERT_EQ(Create(), S_OK);
    engine.failing["https://down.example.test/"] = -7;
    CComBSTR down(u"https://down.example.test/");
    // Navigate succeeds because it only starts the load; the failure comes with the pumped
    // messages.
    ASSERT_EQ(host->Navigate(down), S_OK);
    Pump();
    LONG blank = -1;
    EXPECT_EQ(host->IsBlankPage(&blank), S_OK);
    EXPECT_EQ(blank, 1);
    EXPECT_EQ(View()->shown, "<html><body>client custom 404 page</body></html>");
    // The first event belongs to the page loaded by Create. Showing the error page raises no
    // second OnDocumentComplete, so listeners do not take it for a loaded page.
    EXPECT_EQ(events.Calls(), (std::vector<std::string>{"OnDocumentComplete()", "OnNavigateError()"}));
    // A null pointer gives S_FALSE here, unlike GetFavSongListInBrowser, which answers E_POINTER.
    EXPECT_EQ(host->IsBlankPage(nullptr), S_FALSE);

    CComBSTR page(Utf8ToUtf16(ServicePage("/music/2")).c_str());
    ASSERT_EQ(host->Navigate(page), S_OK);
    Pump();
    EXPECT_EQ(host->IsBlankPage(&blank), S_OK);
    // A page that loads clears the blank state set by the failure.
    EXPECT_EQ(blank, 0);
    EXPECT_EQ(events.Calls().back(), "OnDocumentComplete()");
    EXPECT_EQ(host->GoBack(), S_OK);
    EXPECT_EQ(host->Refresh(), S_OK);
    Pump();
    // GoBack does not count as a reload; the one reload is from Refresh.
    EXPECT_EQ(View()->reloads, 1);
}

TEST_F(QuilBrowserTest, AFrameCompletingBlankDoesNotReplaceThePage) {
    // The object is made directly, not through its class, because the test calls
    // OnDocumentComplete on the implementation itself.
    CComObject<CQuilBrowser>* object = nullptr;
    ASSERT_EQ(CComObject<CQuilBrowser>::CreateInstance(&object), S_OK);
    // CreateInstance hands over an object with no references; this pointer takes the first one and
    // so owns it.
    CComPtr<IQuilBrower> own(object);
    CComBSTR page(Utf8ToUtf16(ServicePage()).c_str());
    HWND w = nullptr;
    ASSERT_EQ(own->CreateBrowserWnd(page, parent, &w), S_OK);
    Pump();
    // Any dispatch object other than the browser's own can play the frame, so a page array will
    // do.
    CComPtr<IDispatch> frame = AsDispatch(PageArray({}));
    VARIANT url;
    url.vt = VT_BSTR;
    url.bstrVal = SysAllocString(kBlankUrl);
    object->OnDocumentComplete(frame, &url);
    // Frees the string allocated above; the handler only borrowed the variant.
    VariantClear(&url);
    LONG blank = -1;
    own->IsBlankPage(&blank);
    EXPECT_EQ(blank, 0);
    EXPECT_TRUE(View()->written.empty());
}

TEST_F(QuilBrowserTest, AClickInThePageBringsTheRunningProgramForward) {
    ASSERT_EQ(Create(), S_OK);
    FakeInstance instance;
    DWORD rot = 0;
    // The cookie filled in here is what revoking needs. The instance lives on the stack, so it
    // must be revoked before the test ends.
    ASSERT_EQ(RegisterRunningInstance(&rot, &instance), S_OK);
    // Raises the engine's button event directly, without a real mouse message.
    View()->events()->OnButtonPress();
    EXPECT_EQ(instance.lines, std::vector<std::string>{""});
    RevokeRunningInstance(&rot);
    View()->events()->OnButtonPress();  // no program: nothing happens
    EXPECT_EQ(instance.lines.size(), 1u);
}

TEST_F(QuilBrowserTest, WithoutTheEngineOrThePlayerNoWindowIsMadeAndALaterTrySucceeds) {
    engine.available = false;
    EXPECT_EQ(Create(), E_FAIL);
    // Without a page these methods fail instead of touching a missing view, the second one even
    // for a null message.
    EXPECT_EQ(host->Navigate(CComBSTR(u"https://music.example.test/")), E_FAIL);
    EXPECT_EQ(host->TranslateAccelerator(nullptr), E_FAIL);
    engine.available = true;
    // The fixture's player registration ends before the null one takes its place, and is put back
    // below for the last try.
    playerClass.reset();
    {
        ScopedFixedClass noPlayer(CLSID_PlayManager, nullptr);
        // The same host object is used for all three tries, so a failed one must leave it fit for
        // another.
        EXPECT_EQ(Create(), E_FAIL);
    }
    playerClass = std::make_unique<ScopedFixedClass>(CLSID_PlayManager, &player);
    ASSERT_EQ(Create(), S_OK);
    MSG m{};
    m.message = WM_KEYDOWN;
    EXPECT_EQ(host->TranslateAccelerator(&m), S_FALSE);  // keys stay with the page
}

TEST_F(QuilBrowserTest, ReleasingTheHostDestroysItsWindowAndLetsGoOfThePlayServices) {
    // Counts are compared with those from before the window, as the fixture holds references of
    // its own.
    const ULONG listRefs = lists.References(), playerRefs = player.References();
    ASSERT_EQ(Create(), S_OK);
    // The host keeps exactly one reference to the player while its window exists.
    EXPECT_EQ(player.References(), playerRefs + 1);
    vireola::web::FakeView* view = View();
    ASSERT_TRUE(view);
    // Disconnected by hand, since TearDown skips this once host is null, and an open connection
    // could keep references alive.
    AtlUnadvise(host, IID_IQuilBrowserEvents, cookie);
    // The last reference goes here, and the window must go with it without a call to Quit.
    host.Release();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(engine.Last(), nullptr);  // the view went with the window
    EXPECT_EQ(lists.References(), listRefs);
    EXPECT_EQ(player.References(), playerRefs);
}

}  // namespace
}  // namespace vireola::pagehosts::testing
