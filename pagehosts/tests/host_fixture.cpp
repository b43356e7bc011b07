/*
 * Shared ground for the page host tests: builders for page songs, readers for song arrays, a
 * recording play manager, and the fixture that puts the fakes in place. SetUp installs the web
 * engine before it creates the parent window and registers the fakes under their class ids;
 * TearDown destroys the window first and removes the engine last. Tests call Pump to let posted
 * messages run.
 */
#include "pagehosts/tests/host_fixture.h"

#include <stdlib.h>

#include "testing/com_environment.h"

namespace vireola::pagehosts::testing {

namespace {
// Registered during static initialization, ahead of the test run; googletest owns and deletes the
// environment.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new vireola::testing::ComEnvironment);
}

std::string SongText(ISongInfo* song, HRESULT (ISongInfo::*get)(LPWSTR*)) {
    LPWSTR text = nullptr;
    (song->*get)(&text);
    std::string out = Utf16ToUtf8(text);
    CoTaskMemFree(text);
    return out;
}

namespace {
// Calls each(song) for every element of the array (null for one that is no song record).
template <class F>
void EachSong(SAFEARRAY* songs, F each) {
    // These bounds make the loop run zero times for a null array. An array with bounds 0 to 2
    // gives three calls.
    LONG lo = 0, hi = -1;
    if (songs) {
        SafeArrayGetLBound(songs, 1, &lo);
        SafeArrayGetUBound(songs, 1, &hi);
    }
    for (LONG i = lo; i <= hi; ++i) {
        CComPtr<IUnknown> item;
        SafeArrayGetElement(songs, &i, &item);
        // The queried pointer is a temporary that lives only for this call, so the callback must
        // not keep it.
        each(CComQIPtr<ISongInfo>(item));
    }
}
}  // namespace

std::vector<std::string> Titles(SAFEARRAY* songs) {
    std::vector<std::string> titles;
    EachSong(songs, [&](ISongInfo* song) {
        titles.push_back(song ? SongText(song, &ISongInfo::get_SongTitle) : "(not a song)");
    });
    return titles;
}

// Ids derive from the title, so a test can tell songs apart: "Rain" gives "id-Rain" and the file
// id "f-Rain". The duration is three minutes in milliseconds.
Value PageSong(const std::string& title) {
    return Value::Object()
        .Set("title", Value::String(title))
        .Set("artist", Value::String("Blue River"))
        .Set("album", Value::String("First"))
        .Set("song_id", Value::String("id-" + title))
        .Set("song_file_id", Value::String("f-" + title))
        .Set("song_url", Value::String("https://files.example.test/" + title + ".mp3"))
        .Set("lyric_url", Value::String("https://files.example.test/" + title + ".lrc"))
        .Set("format", Value::String("mp3"))
        .Set("duration_msec", Value::Number(180000))
        .Set("file_size", Value::Number(2880000));
}

Value PageArray(std::vector<Value> items) {
    Value array = Value::Array();
    array.items = std::move(items);
    return array;
}

CComPtr<IDispatch> AsDispatch(const Value& value) {
    VARIANT v;
    EXPECT_EQ(vireola::web::ValueToVariant(value, &v), S_OK);
    CComPtr<IDispatch> out;
    // Attach takes over the reference the variant holds, so the variant must not be cleared here.
    // Other types are cleared and yield null.
    if (v.vt == VT_DISPATCH)
        out.Attach(v.pdispVal);
    else
        VariantClear(&v);
    return out;
}

HRESULT FakePlayManager::AddSongsAndPlay(LPCWSTR listName, SAFEARRAY* infos, LONG bPlay) {
    Call call{listName ? listName : u"", Titles(infos), {}, bPlay};
    // Elements that are no songs are skipped here but marked in the titles, so the two lists can
    // differ in length: three elements with one stranger give three titles and two sources.
    EachSong(infos, [&](ISongInfo* song) {
        if (song)
            call.sources.push_back(SongText(song, &ISongInfo::get_SourcePage));
    });
    calls.push_back(std::move(call));
    // The call is recorded even when it is about to fail for a null array.
    return infos ? S_OK : E_FAIL;
}

void HostTest::SetUp() {
    setenv("VIREOLA_SERVICE_URL", kService, 1);
    vireola::web::InstallEngine(&engine);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"PageHostTestParent";
    RegisterClassExW(&wc);
    parent = CreateWindowExW(0, u"PageHostTestParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                             nullptr, nullptr, nullptr);
    // On failure SetUp ends here with the class holders still null, which the resets in TearDown
    // tolerate.
    ASSERT_TRUE(parent);
    playerClass = std::make_unique<ScopedFixedClass>(CLSID_PlayManager, &player);
    listsClass = std::make_unique<ScopedFixedClass>(CLSID_ListManager, &lists);
    stripClass = std::make_unique<ScopedFixedClass>(CLSID_StripeTipCtrl, &strip);
    downloadsClass = std::make_unique<ScopedFixedClass>(CLSID_DownloadMgr, &downloads);
}

void HostTest::TearDown() {
    DestroyWindow(parent);
    // Messages left by the window's destruction are handled while the fakes and the engine are
    // still installed.
    Pump();
    playerClass.reset();
    listsClass.reset();
    stripClass.reset();
    downloadsClass.reset();
    vireola::web::InstallEngine(nullptr);
}

void HostTest::Pump() {
    MSG m;
    // Returns once the queue is empty and never waits; messages posted by a handler meanwhile are
    // handled in the same loop.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

}  // namespace vireola::pagehosts::testing
