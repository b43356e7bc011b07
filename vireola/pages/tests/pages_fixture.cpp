/*
 * Builds the page layouts, songs and song lists that the play-list tests run on, and records what
 * the pages ask of the main window. SetUp registers the fixture's recorder as the page services,
 * so a request from a page becomes one line of text in its calls vector, which a test can compare.
 * Lists are made from plain values and read back as titles. The layout strings fix the geometry
 * and cell order by which tests aim clicks and find row elements. TearDown unregisters the
 * recorder before the base fixture goes down.
 */
#include "vireola/pages/tests/pages_fixture.h"

#include <chrono>
#include <memory>
#include <thread>

#include "platform/atl/atlsafe.h"
#include "platform/base/utf.h"
#include "platform/com/task_text.h"

namespace pagestest {
namespace {

// Joins the titles with commas and no space, so two songs give "Beta,Gamma".
std::string TitlesOf(SAFEARRAY* songs) {
    std::string text;
    CComSafeArray<LPUNKNOWN> array(songs);
    for (ULONG i = 0; i < array.GetCount(); ++i) {
        CComQIPtr<ISongInfo> song(array.GetAt(static_cast<LONG>(i)));
        LPWSTR title = nullptr;
        if (song)
            song->get_SongTitle(&title);
        text += (i ? "," : "") + vireola::Utf16ToUtf8(vireola::TakeTaskText(title));
    }
    return text;
}

std::string TitleOf(ISongInfo* song) {
    LPWSTR title = nullptr;
    song->get_SongTitle(&title);
    return vireola::Utf16ToUtf8(vireola::TakeTaskText(title));
}

}  // namespace

// The cells are 40, 120 and 80 wide, so the third starts at x 160 and its buttons at 200 and 220.
// Tests find an element by its cell and its place in the cell, so reordering them changes what a
// test reads.
std::string RowTemplate() {
    return "<list_row width=\"full\" height=\"30\">"
           "<div width=\"40\" height=\"full\"><button pos=\"0,0,20,-0\"/><button pos=\"20,0,40,-0\"/>"
           "<div pos=\"0,0,20,-0\"/></div>"
           "<div width=\"120\" height=\"full\"><text pos=\"0,0,-0,-0\"/></div>"
           "<div width=\"80\" height=\"full\"><text pos=\"0,0,40,-0\"/><button pos=\"40,0,60,-0\"/>"
           "<button pos=\"60,0,80,-0\"/></div></list_row>";
}

std::string PageLayout(int id, int listId, const std::string& extra) {
    return "<div pos=\"0,0,-0,-0\">" + PagePanel(id, listId, extra) + "</div>";
}

// The list starts 20 below the panel's top, an offset the row positions in the tests count on.
std::string PagePanel(int id, int listId, const std::string& extra) {
    return "<div id=\"" + std::to_string(id) + "\" pos=\"0,0,-0,-0\">" + extra + "<list_ex id=\"" +
           std::to_string(listId) +
           "\" pos=\"0,20,-0,-0\" drag=\"1\"><list_body_ex pos=\"0,0,-0,-0\" multselect=\"1\" drag=\"1\" "
           "drag_inner=\"1\"><div pos=\"0,0,-0,2\"/>" +
           RowTemplate() + "</list_body_ex></list_ex></div>";
}

CComPtr<ISongInfo> MakeSong(const SongValues& v) {
    CComPtr<ISongInfo> song;
    EXPECT_EQ(song.CoCreateInstance(CLSID_SongInfo, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    song->put_SongTitle(v.title.c_str());
    song->put_SongArtists(v.artists.c_str());
    song->put_SongID(v.id.c_str());
    song->put_DurationMsec(v.durationMs);
    song->put_SongFileSource(v.local ? FILE_SOURCE_LOCAL : FILE_SOURCE_HTTP);
    song->put_EnableDownload(v.enableDownload);
    song->put_LocalFilePath(v.path.c_str());
    song->put_ShareUrl(v.shareUrl.c_str());
    return song;
}

CComPtr<ISongList> MakeList(const std::u16string& key, const std::vector<SongValues>& songs) {
    CComPtr<ISongList> list;
    EXPECT_EQ(list.CoCreateInstance(CLSID_SongList, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    list->_InitListKey(key.c_str());
    for (const SongValues& v : songs)
        list->AddSong(MakeSong(v), nullptr, nullptr);
    return list;
}

std::vector<std::u16string> Titles(ISongList* list) {
    std::vector<std::u16string> titles;
    SAFEARRAY* all = nullptr;
    // A failed call and a null array both read as an empty list.
    if (FAILED(list->GetAllSongs(&all, nullptr)) || !all)
        return titles;
    CComSafeArray<LPUNKNOWN> songs;
    // Attach takes over the array GetAllSongs handed out, so it is freed with the wrapper on
    // return.
    songs.Attach(all);
    for (LONG i = 0; i < static_cast<LONG>(songs.GetCount()); ++i) {
        CComQIPtr<ISongInfo> song(songs.GetAt(i));
        titles.push_back(vireola::Utf8ToUtf16(TitleOf(song)));
    }
    return titles;
}

std::vector<std::u16string> NumberedTitles(int count) {
    std::vector<std::u16string> titles;
    for (int i = 0; i < count; ++i)
        titles.push_back(u"S" + vireola::Utf8ToUtf16(std::to_string(i)));
    return titles;
}

void RecordingServices::RemoveSongsFromList(const std::u16string& key, SAFEARRAY* songs) {
    calls.push_back("remove-online " + vireola::Utf16ToUtf8(key) + " " + TitlesOf(songs));
}
void RecordingServices::AddSongToOnlineFavorites(ISongInfo* song) {
    calls.push_back("heart-add " + TitleOf(song));
}
void RecordingServices::RemoveSongFromOnlineFavorites(ISongInfo* song) {
    calls.push_back("heart-remove " + TitleOf(song));
}
void RecordingServices::AddSongsToFavoritesList(const std::u16string& name, SAFEARRAY* songs) {
    calls.push_back("favourites " + vireola::Utf16ToUtf8(name) + " " + TitlesOf(songs));
}
void RecordingServices::AddSongsToDownloadList(SAFEARRAY* songs) {
    calls.push_back("download " + TitlesOf(songs));
}
void RecordingServices::PlaySongByKeyInList(const std::u16string& key, LONG songKey, bool switchModes) {
    // Only a request that switches modes ends in " next"; a plain one stops after the song key.
    calls.push_back("play " + vireola::Utf16ToUtf8(key) + " " + std::to_string(songKey) +
                    (switchModes ? " next" : ""));
}

void PagesFixture::SetUp() {
    HostFixture::SetUp();
    // The pointer is to a member of this fixture, so TearDown has to clear it before the fixture
    // is destroyed.
    vireola::pages::SetPageServices(&services);
}

void PagesFixture::TearDown() {
    host.messageHook = nullptr;
    vireola::pages::SetPageServices(nullptr);
    HostFixture::TearDown();
}

void PagesFixture::AnswerMenus(std::vector<UINT> commands, std::function<void(HMENU)> inspect) {
    vireola::testing::AnswerMenus(host, std::move(commands), std::move(inspect), &opened);
}

bool PagesFixture::PumpUntil(const std::function<bool()>& done) {
    // 12000 rounds with 10 ms of sleep give the condition at least two minutes. Messages are
    // pumped before each check, so it is judged on work already handled.
    for (int i = 0; i < 12000; ++i) {
        host.Pump();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<std::string> PagesFixture::Items(HMENU menu) {
    return vireola::testing::MenuItems(menu);
}

}  // namespace pagestest
