// The favourites page with the program's play lists and a favourite module and login module that
// record what they are asked: logging in and out, the lists and their songs, new lists, renaming with
// its checks, the lists' menu and deleting after a confirmation.
#include "vireola/pages/favorite_lists.h"

#include <gtest/gtest.h>

#include <memory>

#include "UILibs/ui_base/controls/bk_edit.h"
#include "UILibs/ui_base/lists/bk_list.h"
#include "platform/base/utf.h"
#include "platform/ui/dialog_hooks.h"
#include "vireola/pages/tests/pages_fixture.h"

namespace {

using namespace pagestest;
using vireola::Utf16ToUtf8;
using vireola::pages::CFavoriteLists;

// The favourite module: its lists and what it was asked.
class RecordingFavorites : public IFavoriteModuleHelper {
public:
    // The window and event functions of this module are inert. The tests fire the signals
    // themselves, so no answer has to travel through a message window.
    BOOL SetEventWindow(HWND) override { return TRUE; }
    BOOL HandleEvent(WPARAM, LPARAM) override { return TRUE; }
    BOOL PostEvent(WPARAM, LPARAM) override { return FALSE; }
    sigslot::signal1<int>& GetListsLoadedSignal() override { return listsLoaded; }
    sigslot::signal1<int>& GetSongsLoadedSignal() override { return songsLoaded; }
    TextSignal2& GetListAddedSignal() override { return listAdded; }
    TextSignal2& GetListDeletedSignal() override { return listDeleted; }
    TextSignal3& GetListRenamedSignal() override { return listRenamed; }
    sigslot::signal1<int>& GetFavoriteSongsChangedSignal() override { return songsChanged; }
    BOOL Init() override { return TRUE; }
    BOOL Uninit() override { return TRUE; }
    // The answer is `logged`, which a test can set to 0 partway through to see the page refuse an
    // action after the user has agreed to it.
    LONG CheckLogin() override {
        calls.push_back("check");
        return logged;
    }
    bool QueryFavoriteState(ISongInfo*, bool*) override { return false; }
    bool IsFavoriteSong(ISongInfo*) override { return false; }
    bool IsFavoriteSongId(const std::u16string&) override { return false; }
    // This records the call and leaves `entries` as they are, so rows or mirrors that are empty
    // after a logout were emptied by the page.
    void ClearFavoriteLists() override { calls.push_back("clear"); }
    // Recording is all that happens here. The answer comes when a test fills `entries` and then
    // fires `listsLoaded`, in that order, because the signal itself carries no lists.
    void RequestFavoriteLists() override { calls.push_back("lists"); }
    std::vector<FavoriteListEntry> GetFavoriteLists() override { return entries; }
    // The id comes before the name, so a request for the second list of a login reads "songs 2
    // Road".
    void RequestFavoriteSongs(const std::u16string& id, const std::u16string& name) override {
        calls.push_back("songs " + Utf16ToUtf8(id) + " " + Utf16ToUtf8(name));
    }
    std::u16string GetCurrentListName() override { return current; }
    void AddFavoriteList(const std::u16string& name) override { calls.push_back("add " + Utf16ToUtf8(name)); }
    void DeleteFavoriteList(const std::u16string& name) override {
        calls.push_back("delete " + Utf16ToUtf8(name));
    }
    void RenameFavoriteList(const std::u16string& name, const std::u16string& to) override {
        calls.push_back("rename " + Utf16ToUtf8(name) + " " + Utf16ToUtf8(to));
    }
    // The answer is false for whatever name is asked, so the protection of the first list that the
    // tests see cannot come from this function.
    bool IsDefaultFavoriteList(const std::u16string&) override { return false; }
    std::u16string GetDefaultFavoriteListName() override { return {}; }
    void AddFavoriteSongs(const std::u16string&, SAFEARRAY*) override {}
    void RemoveFavoriteSongs(const std::u16string&, SAFEARRAY*) override {}

    // A sigslot signal calls its slots directly, so the page has handled an answer by the time the
    // firing line returns and the tests need no message loop for it.
    sigslot::signal1<int> listsLoaded, songsLoaded, songsChanged;
    TextSignal2 listAdded, listDeleted;
    TextSignal3 listRenamed;
    std::vector<FavoriteListEntry> entries;
    // A test sets this before it fires `songsLoaded`, since the signal does not say which list the
    // songs belong to.
    std::u16string current;
    LONG logged = 1;
    // Tests compare this whole vector with what they expect, so an extra call or a changed order
    // fails them as surely as a missing call.
    std::vector<std::string> calls;
};

// A login module that counts how often its window is opened. Its state changes come from tests
// firing `state`. IsLogin answers 1 even after a logout, so the page's logged-out look has to
// follow the signal.
class RecordingLogin : public IUserModuleHelper {
public:
    BOOL SetEventWindow(HWND) override { return TRUE; }
    BOOL HandleEvent(WPARAM, LPARAM) override { return TRUE; }
    BOOL PostEvent(WPARAM, LPARAM) override { return FALSE; }
    sigslot::signal1<int>& LoginStateSignal() override { return state; }
    BOOL Init(HWND) override { return TRUE; }
    BOOL Uninit() override { return TRUE; }
    void AutoLogin() override {}
    void Logout() override {}
    void ShowLoginWindow() override { ++shown; }
    void HideLoginWindow() override {}
    LONG IsLogin() override { return 1; }
    std::u16string GetUserId() override { return {}; }
    std::u16string GetUserName() override { return {}; }
    std::u16string GetUserToken() override { return {}; }

    sigslot::signal1<int> state;
    int shown = 0;
};

// Two panels lie over each other: one with the login button, and one with the lists, which starts
// hidden. A list row holds the name as its first child and a hidden panel with the rename editor
// as its second; Rows and Find rely on that order. The song list and the last div also share one
// area, so that one can take the other's place.
std::string Page() {
    return "<div pos=\"0,0,-0,-0\"><div id=\"12020\" pos=\"0,0,-0,-0\">"
           "<div id=\"12026\" pos=\"0,0,-0,-0\"><button id=\"12028\" pos=\"0,0,40,20\"/></div>"
           "<div id=\"12027\" pos=\"0,0,-0,-0\" visible=\"0\">"
           "<list id=\"12021\" pos=\"0,0,-0,100\"><list_body pos=\"0,0,-0,-0\"><list_row width=\"full\" "
           "height=\"20\"><div width=\"full\" height=\"full\"><text pos=\"0,0,-0,-0\"/>"
           "<div pos=\"0,0,-0,-0\" visible=\"0\"><edit id=\"12025\" pos=\"0,0,-0,-0\"/></div>"
           "</div></list_row></list_body></list>"
           "<text id=\"12023\" pos=\"0,100,-0,120\"/>"
           "<list_ex id=\"12022\" pos=\"0,120,-0,-0\"><list_body_ex pos=\"0,0,-0,-0\" multselect=\"1\">"
           "<div pos=\"0,0,-0,2\"/>" +
           RowTemplate() +
           "</list_body_ex></list_ex><div id=\"12024\" pos=\"0,120,-0,-0\"/></div></div></div>";
}

// Runs the page against the real list manager, with recording modules in place of the favourite
// and login services. A test plays the service by firing signals, then looks at the rows, the
// mirrors, the dialogs and the recorded calls.
class FavoriteListsTest : public PagesFixture {
protected:
    void SetUp() override {
        PagesFixture::SetUp();
        // The modules are members of this fixture, so they are installed before the page is made
        // and taken out again in TearDown before they are destroyed.
        SetMainModules(&login, &favorites);
        // Lists outlive the manager pointer that made them. A mirror left by another test would
        // block a new list or a rename to the same name, so they are removed here and again in
        // TearDown.
        Lists()->RemoveAll();
        Load(Page(), 360, 320);
        page = std::make_unique<CFavoriteLists>();
        ASSERT_NO_THROW(page->Init());
        page->BindControls(Find<CBkDiv>(CFavoriteLists::kPage));
        // The deleter does nothing because the fixture owns `login`; an ordinary shared pointer
        // would try to delete a member.
        page->ConnectModuleSignals(std::shared_ptr<IUserModuleHelper>(&login, [](IUserModuleHelper*) {}));
        lists = Find<CBkList>(CFavoriteLists::kLists);
        // Answers message boxes without showing them. `confirm` is read when a dialog comes up, so
        // a test can change the answer between two steps.
        vireola::ui::test::SetDialogHook(
            [this](const vireola::ui::DialogRequest& request, vireola::ui::DialogAnswer* answer) {
                dialogs.push_back(Utf16ToUtf8(request.text));
                answer->button = confirm;
                return true;
            });
    }
    void TearDown() override {
        // The page goes first, while the modules, the hook and the lists it may still use are in
        // place.
        page.reset();
        vireola::ui::test::SetDialogHook(nullptr);
        SetMainModules(nullptr, nullptr);
        Lists()->RemoveAll();
        PagesFixture::TearDown();
    }
    static CComPtr<IListManager> Lists() {
        CComPtr<IListManager> manager;
        EXPECT_EQ(manager.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        return manager;
    }
    // The result code is ignored on purpose: when there is no such list the pointer stays null,
    // and the tests take that as "no mirror".
    static CComPtr<ISongList> Mirror(const std::u16string& name) {
        CComPtr<ISongList> list;
        Lists()->GetSongList(FavoriteMirrorKey(name).c_str(), &list);
        return list;
    }
    // Logs in with these lists, each with a mirror holding `songs` songs.
    void LogIn(const std::vector<std::u16string>& names, int songs = 0) {
        favorites.entries.clear();
        for (size_t i = 0; i < names.size(); ++i) {
            // Ids count from 1 while rows count from 0, so the list in row 1 has the id "2".
            favorites.entries.push_back({vireola::Utf8ToUtf16(std::to_string(i + 1)), names[i]});
            CComPtr<ISongList> mirror;
            Lists()->CreateSongList(FavoriteMirrorKey(names[i]).c_str(), &mirror);
            for (int s = 0; s < songs; ++s)
                mirror->AddSong(
                    MakeSong({u"S" + vireola::Utf8ToUtf16(std::to_string(s)), u"", u"1", 1000, false}),
                    nullptr, nullptr);
        }
        // The mirrors exist before the signals are fired, as the page looks for them while it
        // handles the answer. The calls are cleared last, so that a test sees just what its own
        // steps caused.
        login.state(1);
        favorites.listsLoaded(1);
        favorites.calls.clear();
    }
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (int r = 0; r < lists->GetItemCount(); ++r)
            rows.push_back(Utf16ToUtf8(lists->GetItemText(r, 0, 0)));
        return rows;
    }
    bool Shown(int id) { return host.Find(id)->IsVisibleEx(FALSE); }
    // Goes the way a user would: choose the row, open its editor, type, apply. It returns the
    // row's text afterwards, so a refused name gives back the old one.
    std::string Rename(int row, const std::u16string& to) {
        const std::vector<int> rows{row};
        lists->SetSelectedItems(&rows);
        page->BeginRename();
        auto* edit = Find<CBkEdit>(CFavoriteLists::kRenameEdit, row);
        // A missing editor becomes a text that matches no expected name, so the test fails with a
        // readable message instead of a null pointer.
        if (!edit)
            return "no editor";
        edit->SetText(to.c_str());
        page->ApplyRename();
        return Utf16ToUtf8(lists->GetItemText(row, 0, 0));
    }
    // With a row, the search starts in that row's editor panel, because the editor's id is
    // repeated in the rows made from the template. Without one it covers the whole page.
    template <class T>
    T* Find(int id, int row = -1) {
        if (row < 0)
            return dynamic_cast<T*>(host.Find(id));
        auto* editor = dynamic_cast<CBkPanel*>(lists->GetSubItem(row, 0, 1));
        return editor ? dynamic_cast<T*>(editor->FindChildByCmdID(id)) : nullptr;
    }

    RecordingFavorites favorites;
    RecordingLogin login;
    std::unique_ptr<CFavoriteLists> page;
    CBkList* lists = nullptr;
    std::vector<std::string> dialogs;
    int confirm = IDYES;
};

TEST_F(FavoriteListsTest, ALoginShowsTheListsWithTheFirstChosenAndALogoutEmptiesThem) {
    EXPECT_TRUE(Shown(CFavoriteLists::kLoggedOutPanel));
    login.state(1);
    // A login by itself asks for the lists and for nothing else; songs are requested once there is
    // a row to choose.
    EXPECT_EQ(favorites.calls, std::vector<std::string>{"lists"});
    EXPECT_TRUE(Shown(CFavoriteLists::kLoggedInPanel));
    EXPECT_FALSE(Shown(CFavoriteLists::kLoggedOutPanel));

    favorites.entries = {{u"1", u"My Favourites"}, {u"2", u"Road"}};
    CComPtr<ISongList> mirror;
    Lists()->CreateSongList(FavoriteMirrorKey(u"My Favourites").c_str(), &mirror);
    // No pointer is taken for this mirror; the manager keeps the list alive by itself.
    Lists()->CreateSongList(FavoriteMirrorKey(u"Road").c_str(), nullptr);
    favorites.listsLoaded(1);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"My Favourites", "Road"}));
    EXPECT_EQ(page->SelectedIndex(), 0);
    // Nobody clicked a row: choosing the first one after loading is what requests its songs.
    EXPECT_EQ(favorites.calls.back(), "songs 1 My Favourites");

    mirror->AddSong(MakeSong({u"A", u"", u"7", 1000, false}), nullptr, nullptr);
    favorites.current = u"My Favourites";
    favorites.songsLoaded(1);
    // Pointers are compared, so the adapter has to show the mirror itself and not a copy of it.
    EXPECT_EQ(page->Adapter()->GetSongList(), mirror.p);
    EXPECT_TRUE(Shown(CFavoriteLists::kSongs));
    EXPECT_FALSE(Shown(CFavoriteLists::kEmptySongs));
    EXPECT_EQ(host.Find(CFavoriteLists::kCountText)->GetText(), std::u16string(u"1 song"));

    // Out: the mirrors are emptied but stay; the page has no rows.
    login.state(0);
    EXPECT_EQ(favorites.calls.back(), "clear");
    EXPECT_TRUE(Rows().empty());
    ASSERT_TRUE(Mirror(u"My Favourites"));
    // Starting from -1 keeps a failed GetCount from passing as an empty list.
    LONG count = -1;
    Mirror(u"My Favourites")->GetCount(&count);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(Shown(CFavoriteLists::kLoggedOutPanel));
    EXPECT_FALSE(Shown(CFavoriteLists::kLoggedInPanel));

    // The button of the logged-out panel opens the login window.
    BkNotifyEvent press{vireola::pages::kRowClicked, 0, 0, host.Find(CFavoriteLists::kLoginButton), 0, 0, 0};
    page->OnNotify(&press);
    EXPECT_EQ(login.shown, 1);
}

TEST_F(FavoriteListsTest, ANewListTakesTheFirstFreeNumberAndTheServicesId) {
    // Numbers 1 and 3 are taken, so the first new list fills the gap with 2 and the next one gets
    // 4.
    LogIn({u"My Favourites", u"New List 1", u"New List 3"});
    ASSERT_TRUE(page->NewFavoriteList());
    EXPECT_EQ(Rows().back(), "New List 2");
    EXPECT_EQ(favorites.calls, std::vector<std::string>{"add New List 2"});
    EXPECT_TRUE(Mirror(u"New List 2"));
    ASSERT_TRUE(page->NewFavoriteList());
    EXPECT_EQ(Rows().back(), "New List 4");
    // A name whose mirror exists already makes nothing.
    Lists()->CreateSongList(FavoriteMirrorKey(u"New List 5").c_str(), nullptr);
    // No row is called "New List 5", yet its mirror exists. The page gives up instead of trying 6,
    // and the rows stay at five: three from the login and two new ones.
    EXPECT_FALSE(page->NewFavoriteList());
    EXPECT_EQ(Rows().size(), 5u);

    // The service's id goes to the newest row of that name, never to the default list's.
    page->OnListAddAnswered(1, u"42", u"New List 4");
    page->OnListAddAnswered(1, u"43", u"My Favourites");
    page->OnListAddAnswered(0, u"", u"New List 2");
    // Row 4 is "New List 4" and takes the id 42. Row 0 keeps the id from the login although an
    // answer named it, and row 3 stays without an id because its answer reported a failure.
    EXPECT_EQ(Utf16ToUtf8(page->Entries()[4].id), "42");
    EXPECT_EQ(Utf16ToUtf8(page->Entries()[0].id), "1");
    EXPECT_TRUE(page->Entries()[3].id.empty());
}

TEST_F(FavoriteListsTest, ARenameTakesATrimmedAllowedNameThatNoListHas) {
    LogIn({u"My Favourites", u"Road", u"Sea"});
    // "Taken" has a mirror but no row, so only a check against the manager's lists can refuse it;
    // "Sea" below has both.
    Lists()->CreateSongList(FavoriteMirrorKey(u"Taken").c_str(), nullptr);
    EXPECT_EQ(Rename(1, u"  Trip \t"), "Trip");
    EXPECT_EQ(favorites.calls, std::vector<std::string>{"rename Road Trip"});
    // The mirror moves with the name: it is found under the new key and is gone from the old one.
    EXPECT_TRUE(Mirror(u"Trip"));
    EXPECT_FALSE(Mirror(u"Road"));
    EXPECT_EQ(page->RenameRow(), -1);
    favorites.calls.clear();
    // Forbidden characters bring up a message box. An empty name, the unchanged name and names
    // already in use are dropped silently.
    const struct {
        std::u16string name;
        bool told;  // a message box says which characters are allowed
    } refused[] = {{u"Rock+Roll", true}, {u"(live)", true}, {u"a:b", true},  {u"back\\slash", true},
                   {u"", false},         {u"Trip", false},  {u"Sea", false}, {u"Taken", false}};
    for (const auto& r : refused) {
        dialogs.clear();
        EXPECT_EQ(Rename(1, r.name), "Trip") << Utf16ToUtf8(r.name);
        EXPECT_EQ(dialogs.size(), r.told ? 1u : 0u) << Utf16ToUtf8(r.name);
        // A refused name closes the editor as well; -1 means that no row is being edited.
        EXPECT_EQ(page->RenameRow(), -1);
    }
    EXPECT_TRUE(favorites.calls.empty());
    // Applying with no editor open does nothing and returns 0.
    EXPECT_EQ(page->ApplyRename(), 0);
}

TEST_F(FavoriteListsTest, TheMenuOffersANewListEverywhereAndNeverRenamesOrDeletesTheFirstList) {
    LogIn({u"My Favourites", u"Road"});
    const struct {
        int row;
        std::vector<std::string> items;
    } cases[] = {
        {-1, {"New List"}},
        {0, {"Play", "", "New List", "Rename (grey)", "Delete List (grey)"}},
        {1, {"Play", "", "New List", "Rename", "Delete List"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> items;
        // The items are collected in the callback, while the menu is still open.
        AnswerMenus({0}, [&](HMENU menu) { items = Items(menu); });
        page->ShowListMenu(c.row, 50, 50);
        EXPECT_EQ(items, c.items) << c.row;
    }
    AnswerMenus({CFavoriteLists::kMenuNewList});
    page->ShowListMenu(-1, 50, 50);
    EXPECT_EQ(Rows().back(), "New List 1");
    // Rename edits the row the menu was opened on, whichever row is chosen.
    const std::vector<int> first{0};
    lists->SetSelectedItems(&first);
    AnswerMenus({CFavoriteLists::kMenuRename});
    page->ShowListMenu(1, 50, 50);
    // Row 0 is selected but the menu was opened on row 1, so the editor has to open in row 1.
    EXPECT_EQ(page->RenameRow(), 1);
    // Closes the editor in row 1; otherwise the check for -1 below could not tell a refusal from
    // an edit still open.
    page->ApplyRename();
    // Nor does the first list ever get an editor.
    page->BeginRename(0);
    EXPECT_EQ(page->RenameRow(), -1);
}

TEST_F(FavoriteListsTest, DeletingAsksFirstAndChoosesTheListAbove) {
    LogIn({u"My Favourites", u"Road", u"Sea"});
    BkNotifyEvent del{vireola::pages::kListKey, 0, 0, lists, VK_DELETE, 0, 0};
    // The first list, or no list chosen: nothing is asked.
    const std::vector<int> first{0};
    lists->SetSelectedItems(&first);
    page->OnNotify(&del);
    lists->ClearSelection();
    page->OnNotify(&del);
    EXPECT_TRUE(dialogs.empty());

    // Two refusals follow: the user says no, then the user says yes while the module reports no
    // login. The row and its mirror survive both.
    confirm = IDNO;
    EXPECT_FALSE(page->RemoveListRow(u"Sea", 2));
    favorites.logged = 0;
    confirm = IDYES;
    EXPECT_FALSE(page->RemoveListRow(u"Sea", 2));
    EXPECT_EQ(Rows().size(), 3u);
    EXPECT_TRUE(Mirror(u"Sea"));
    favorites.logged = 1;
    // Drops what the refused attempts recorded, so that the comparison below covers one deletion.
    favorites.calls.clear();
    const std::vector<int> last{2};
    lists->SetSelectedItems(&last);
    page->OnNotify(&del);
    ASSERT_FALSE(dialogs.empty());
    EXPECT_NE(dialogs.back().find("Sea"), std::string::npos);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"My Favourites", "Road"}));
    EXPECT_FALSE(Mirror(u"Sea"));
    // The login is checked before the service is asked to delete. Row 2 is gone by then, so row 1
    // above it is chosen, which requests the songs of "Road" under its id 2.
    EXPECT_EQ(favorites.calls, (std::vector<std::string>{"check", "delete Sea", "songs 2 Road"}));
    EXPECT_EQ(page->SelectedIndex(), 1);
}

}  // namespace
