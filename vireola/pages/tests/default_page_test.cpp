// The default play-list page on a recording host: its list from the program's store, the add and
// tools buttons, the count and the empty panel, the playing song, and the list saved when it goes.
#include <gtest/gtest.h>

#include <memory>

#include "platform/base/utf.h"
#include "platform/ui/dialog_hooks.h"
#include "vireola/pages/default_play_list.h"
#include "vireola/pages/tests/pages_fixture.h"
#include "vireola/song_list_db.h"

namespace {

using namespace pagestest;
using vireola::pages::CDefaultPlayList;

class DefaultPageTest : public PagesFixture {
protected:
    void SetUp() override {
        PagesFixture::SetUp();
        Load(PageLayout(12010, CDefaultPlayList::kSongs,
                        "<button id=\"12012\" pos=\"0,0,20,20\"/><button id=\"12013\" pos=\"20,0,40,20\"/>"
                        "<text id=\"12014\" pos=\"40,0,140,20\"/><button id=\"12016\" pos=\"140,0,160,20\"/>"
                        "<div id=\"12015\" pos=\"0,20,-0,-0\"/>"));
        song = vireola::Utf8ToUtf16(std::string(VIREOLA_TEST_DATA) + "/cbr_id3.mp3");
        vireola::ui::test::SetDialogHook(
            [this](const vireola::ui::DialogRequest&, vireola::ui::DialogAnswer* answer) {
                answer->paths = chosen;
                return true;
            });
    }
    void TearDown() override {
        page.reset();
        vireola::ui::test::SetDialogHook(nullptr);
        PagesFixture::TearDown();
    }
    void Start() {
        page = std::make_unique<CDefaultPlayList>();
        ASSERT_NO_THROW(page->Init());
        page->BindControls(Find<CBkDiv>(12010));
        host.Pump();
    }
    // The program ends: the page saves its list and the manager forgets it.
    void Stop() {
        page.reset();
        CComPtr<IListManager> manager;
        ASSERT_EQ(manager.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        manager->RemoveList(kDefaultListKey);
    }
    std::u16string CountText() { return host.Find(CDefaultPlayList::kCountText)->GetText(); }
    bool Shown(int id) { return host.Find(id)->IsVisibleEx(FALSE); }
    ISongList* Songs() { return page->Adapter()->GetSongList(); }

    std::unique_ptr<CDefaultPlayList> page;
    std::u16string song;
    std::vector<std::u16string> chosen;
};

TEST_F(DefaultPageTest, AddsCleansFollowsThePlayingSongAndComesBackAfterARestart) {
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(CountText(), u"0 songs");
    EXPECT_TRUE(Shown(CDefaultPlayList::kEmptyPanel));
    EXPECT_FALSE(Shown(CDefaultPlayList::kSongs));

    // The add-files button asks for files at once.
    chosen = {song, song, song};
    host.Click(150, 10);
    host.Pump();
    EXPECT_EQ(Titles(Songs()).size(), 3u);
    EXPECT_EQ(CountText(), u"3 songs");
    EXPECT_FALSE(Shown(CDefaultPlayList::kEmptyPanel));
    EXPECT_TRUE(Shown(CDefaultPlayList::kSongs));

    // The tools menu clears the list; the add button's menu adds files again.
    AnswerMenus({3, 1});
    host.Click(30, 10);
    host.Pump();
    EXPECT_EQ(CountText(), u"0 songs");
    EXPECT_TRUE(Shown(CDefaultPlayList::kEmptyPanel));
    chosen = {song, song};
    host.Click(10, 10);
    host.Pump();
    ASSERT_EQ(Titles(Songs()).size(), 2u);
    EXPECT_EQ(CountText(), u"2 songs");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(GetMenuItemCount(opened[0]), -1);  // destroyed once chosen

    // The playing song is followed only in the default list.
    LONG key = -1;
    Songs()->GetSongByIndex(1, &key, nullptr);
    page->OnPlayingSoundChange(kDefaultListKey, key, 1);
    host.Pump();
    EXPECT_EQ(page->Adapter()->m_nPlayingRow, 1);
    page->OnPlayingSoundChange(u"another list", key, 1);
    host.Pump();
    EXPECT_EQ(page->Adapter()->m_nPlayingRow, -1);

    ASSERT_NO_FATAL_FAILURE(Stop());
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Titles(Songs()).size(), 2u);
    EXPECT_EQ(CountText(), u"2 songs");
    EXPECT_TRUE(Shown(CDefaultPlayList::kSongs));
    ASSERT_NO_FATAL_FAILURE(Stop());
}

}  // namespace
