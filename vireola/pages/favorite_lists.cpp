/*
 * Runs a page of favourite song lists on top of a favourites module and a local list manager.
 * After a login it asks the module for the lists; the module's signals then fill m_entries, the
 * rows and the song view, which shows a mirror list the manager keeps under FavoriteMirrorKey. Row
 * n of the lists element stands for m_entries[n], so adding, renaming and removing must keep both
 * in step, along with the mirror and the module. Clicks, keys, editor events and count changes
 * arrive in OnNotify. Init has to run before BindControls, and Uninit cuts the links through which
 * events reach the page.
 */
#include "vireola/pages/favorite_lists.h"

#include <algorithm>

#include "UILibs/ui_base/controls/bk_edit.h"
#include "UILibs/ui_base/controls/bk_text.h"
#include "UILibs/ui_base/lists/bk_list.h"
#include "platform/com/task_text.h"
#include "vireola/pages/default_play_list.h"
#include "vireola/pages/page_services.h"

namespace vireola::pages {
namespace {

// Lets success codes other than S_OK, such as S_FALSE, pass; a failure leaves as a CAtlException.
void ThrowIfFailed(HRESULT hr) {
    if (FAILED(hr))
        AtlThrow(hr);
}

// Characters a list name may not hold (the service takes them for its own).
constexpr char16_t kForbiddenNameCharacters[] = u"+&#%\"\\<>?|*:()";

// Cuts blanks at both ends and keeps those inside; 0x3000 is the ideographic space typed with East
// Asian keyboards. "  ab \t" first loses its two trailing blanks, then first stops at 2 and "ab"
// is returned. Text made of blanks alone is already empty after the first loop, so substr(0)
// yields an empty string.
std::u16string Trimmed(std::u16string text) {
    auto blank = [](char16_t c) {
        return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x3000;
    };
    while (!text.empty() && blank(text.back()))
        text.pop_back();
    size_t first = 0;
    while (first < text.size() && blank(text[first]))
        ++first;
    return text.substr(first);
}

// Asked for anew at each use instead of being stored; the callers test the result for null and
// then do without the module.
IFavoriteModuleHelper* Favorites() {
    return MainFavoriteModule();
}

}  // namespace

CFavoriteLists::CFavoriteLists() = default;

// The adapter is dropped after Uninit because the songs element was given it as a bare pointer,
// which Uninit clears.
CFavoriteLists::~CFavoriteLists() {
    Uninit();
    m_adapter.reset();
}

// The list manager and the advice are required, and their failure throws. The settings are
// optional: without them m_resources stays null and the page still starts.
void CFavoriteLists::Init() {
    ThrowIfFailed(m_manager.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER));
    CComPtr<IAppSettings> settings;
    if (SUCCEEDED(settings.CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER)))
        settings->GetResourceSettings(&m_resources);
    m_adapter = std::make_shared<CBkPlayList>();
    m_adapter->m_pReceiver = this;
    m_adapter->m_bOnlineFavorites = TRUE;
    // Attach takes over the reference of the new object without adding one. The relay, not the
    // page, is advised, so the manager's reference counting never touches the page.
    m_listEvents.Attach(new vireola::CListEventsRelay(this));
    ThrowIfFailed(AtlAdvise(m_manager, m_listEvents, __uuidof(IListManagerEvents), &m_managerCookie));
}

// Needs the adapter made by Init: without it the song list gets neither an adapter nor a receiver
// for its events.
BOOL CFavoriteLists::BindControls(CBkDiv* page) {
    m_pPage = page;
    page->SetNotify(this);
    // Events of the song list go to the adapter, while those of the other controls go to the page;
    // the adapter reaches the page through m_pReceiver.
    if (auto* songs = dynamic_cast<CBkListEx*>(page->FindChildByCmdID(kSongs)); songs && m_adapter) {
        m_adapter->m_pList = songs;
        songs->SetNotify(m_adapter.get());
        m_adapter->RefreshCount(kCountShown);
    }
    for (int id : {kLists, kLoginButton})
        if (CBkWnd* element = page->FindChildByCmdID(id))
            element->SetNotify(this);
    return TRUE;
}

// Keeps a share of the login module until Uninit. Either module may be absent, and its signals are
// then left unconnected.
void CFavoriteLists::ConnectModuleSignals(std::shared_ptr<IUserModuleHelper> login) {
    m_login = std::move(login);
    if (m_login)
        m_login->LoginStateSignal().connect(this, &CFavoriteLists::OnLoginStateChanged);
    if (IFavoriteModuleHelper* favorites = Favorites()) {
        favorites->GetListsLoadedSignal().connect(this, &CFavoriteLists::OnListsLoaded);
        favorites->GetSongsLoadedSignal().connect(this, &CFavoriteLists::OnSongsLoaded);
        favorites->GetListAddedSignal().connect(this, &CFavoriteLists::OnListAddAnswered);
    }
}

// Undoes Init, BindControls and ConnectModuleSignals. It may run twice, once by call and once from
// the destructor, so cookie and pointers are reset and tested.
void CFavoriteLists::Uninit() {
    // Has to come before m_manager is released, since the cookie means something to that manager
    // alone.
    if (m_manager && m_managerCookie)
        AtlUnadvise(m_manager, __uuidof(IListManagerEvents), m_managerCookie);
    m_managerCookie = 0;
    if (m_listEvents) {
        // Another holder may keep the relay alive after this Release, so its link to the page is
        // broken first.
        m_listEvents->Detach();
        m_listEvents.Release();
    }
    if (m_adapter) {
        m_adapter->m_pReceiver = nullptr;
        m_adapter->DetachSongList();
    }
    m_resources.Release();
    m_manager.Release();
    // Signals are disconnected while the login module is still held.
    disconnect_all();
    m_login.reset();
    // The elements outlive the page: none may tell it (or its adapter) anything afterwards, not even
    // an editor losing the focus.
    if (m_pPage) {
        // BeginRename makes the page the receiver of a row's editor, and several rows may have
        // been edited by now, so the rows are all walked. This needs m_pPage, which Lists() uses
        // and which is cleared at the end.
        if (CBkList* lists = Lists())
            for (int row = 0; row < lists->GetItemCount(); ++row) {
                auto* panel = dynamic_cast<CBkPanel*>(lists->GetSubItem(row, 0, 1));
                if (IBkWnd* edit = panel ? panel->FindChildByCmdID(kRenameEdit) : nullptr)
                    edit->SetNotify(nullptr);
            }
        for (int id : {kLists, kLoginButton, kSongs})
            if (CBkWnd* element = m_pPage->FindChildByCmdID(id))
                element->SetNotify(nullptr);
        m_pPage->SetNotify(nullptr);
    }
    m_nRenameRow = -1;
    m_pPage = nullptr;
}

// Stores the key and leaves the work to the window's message loop, where kPlayingChanged reaches
// OnNotify. If the song changes twice before the notice is handled, both notices use the latest
// key. With no page bound the key is still stored.
HRESULT CFavoriteLists::OnPlayingSoundChange(LPCWSTR, LONG songKey, LONG) {
    m_lPlayingKey = songKey;
    if (m_pPage)
        PostMessageW(m_pPage->GetContainer(), kNotifyOnUi,
                     reinterpret_cast<WPARAM>(static_cast<INotify*>(this)), kPlayingChanged);
    return S_OK;
}

BOOL CFavoriteLists::OnNotify(BkNotifyEvent* event) {
    // An event without a sender gets id 0; the playing and count notices are handled without
    // looking at the sender.
    const int sender = event->sender ? event->sender->GetCmdID() : 0;
    switch (event->code) {
        case kPlayingChanged:
            if (m_adapter)
                m_adapter->FollowPlayingSong(m_lPlayingKey);
            break;
        case kRowRightClicked:
            if (sender == kLists && m_pPage) {
                // The event carries client coordinates of the container, while the popup menu
                // wants screen coordinates.
                POINT point{static_cast<LONG>(event->param1), static_cast<LONG>(event->param2)};
                ClientToScreen(m_pPage->GetContainer(), &point);
                ShowListMenu(static_cast<int>(event->data1), point.x, point.y);
            }
            break;
        case kRowClicked:
            if (sender == kLoginButton && m_login)
                m_login->ShowLoginWindow();
            break;
        case CBkEdit::NotifyKillFocus:
        case CBkEdit::NotifyEnter:
            // Enter and the loss of focus can both follow one edit; the second call finds
            // m_nRenameRow at -1 and does nothing.
            if (sender == kRenameEdit)
                ApplyRename();
            break;
        case CBkListBody::kSelChanged:
            if (sender == kLists)
                SelectList(static_cast<int>(event->data1));
            break;
        case kListKey:
            if (sender == kLists && event->data1 == VK_DELETE) {
                CBkList* lists = Lists();
                // With nothing selected row is -1, which RemoveListRow turns down, as it does row
                // 0.
                const int row = lists ? lists->GetSelectedItem() : -1;
                LPCWSTR name = row >= 0 ? lists->GetItemText(row, 0, 0) : nullptr;
                RemoveListRow(name ? name : u"", row);
            } else if (sender == kLists && event->data1 == VK_RETURN && m_nRenameRow >= 0) {
                ApplyRename();
            }
            break;
        case kCountShown:
        case kCountChanged:
            UpdateCountLabel(static_cast<LONG>(event->data1));
            break;
        case kCountAddedAtEnd:
            UpdateCountLabel(static_cast<LONG>(event->data1));
            if (m_adapter && m_adapter->m_pList)
                PageListUpdateScroll(m_adapter->m_pList);
            break;
        case kCountRemoved:
            UpdateCountLabel(static_cast<LONG>(event->data1));
            if (m_adapter && m_adapter->m_pList)
                PageListScrollToTop(m_adapter->m_pList);
            break;
        default:
            break;
    }
    return TRUE;
}

// ---- The module's signals ----

void CFavoriteLists::OnLoginStateChanged(int logged) {
    Show(kLoggedInPanel, logged != 0);
    Show(kLoggedOutPanel, logged == 0);
    if (!logged) {
        ClearFavoritePage();
    } else if (IFavoriteModuleHelper* favorites = Favorites()) {
        favorites->RequestFavoriteLists();
    }
}

// The mirrors are emptied before m_entries is cleared, because their keys are built from the entry
// names. Resetting m_nSelected to -1 keeps RequestSongsOfSelectedList from asking for a list that
// is gone.
void CFavoriteLists::ClearFavoritePage() {
    if (IFavoriteModuleHelper* favorites = Favorites())
        favorites->ClearFavoriteLists();
    if (m_adapter)
        m_adapter->SetSongList(nullptr);
    for (const FavoriteListEntry& entry : m_entries) {
        CComPtr<ISongList> mirror;
        if (m_manager && SUCCEEDED(m_manager->GetSongList(FavoriteMirrorKey(entry.name).c_str(), &mirror)) &&
            mirror)
            mirror->RemoveAll();
    }
    m_entries.clear();
    m_nSelected = -1;
    RebuildListRows();
}

// Replaces the entries as a whole, then opens the first list, which in turn asks for its songs.
void CFavoriteLists::OnListsLoaded(int) {
    IFavoriteModuleHelper* favorites = Favorites();
    m_entries = favorites ? favorites->GetFavoriteLists() : std::vector<FavoriteListEntry>();
    RebuildListRows();
    if (!m_entries.empty())
        SelectList(0);
}

// Shows the mirror of the list the module names as current, not that of m_nSelected. If there is
// no name or no mirror, the song view is left as it is.
void CFavoriteLists::OnSongsLoaded(int) {
    IFavoriteModuleHelper* favorites = Favorites();
    const std::u16string name = favorites ? favorites->GetCurrentListName() : std::u16string();
    CComPtr<ISongList> mirror;
    if (!name.empty() && m_manager && m_adapter &&
        SUCCEEDED(m_manager->GetSongList(FavoriteMirrorKey(name).c_str(), &mirror)) && mirror)
        m_adapter->SetSongList(mirror);
}

// Completes the entry NewFavoriteList added with an empty id, finding it by name. A refused
// request leaves the entry unchanged.
void CFavoriteLists::OnListAddAnswered(int ok, std::u16string id, std::u16string name) {
    if (!ok)
        return;
    // The default list (entry 0) is never the one just made.
    for (size_t i = m_entries.size(); i-- > 1;) {
        if (m_entries[i].name == name) {
            m_entries[i].id = id;
            return;
        }
    }
}

// ---- Rows ----

CBkList* CFavoriteLists::Lists() const {
    return m_pPage ? dynamic_cast<CBkList*>(m_pPage->FindChildByCmdID(kLists)) : nullptr;
}

void CFavoriteLists::Show(int id, bool shown) {
    if (CBkWnd* element = m_pPage ? m_pPage->FindChildByCmdID(id) : nullptr)
        element->SetVisible(shown, TRUE);
}

void CFavoriteLists::RebuildListRows() {
    CBkList* lists = Lists();
    if (!lists)
        return;
    lists->DeleteAllItems();
    for (const FavoriteListEntry& entry : m_entries)
        AppendListRow(entry.name);
}

// Within a row, sub-item 0 is the name text and sub-item 1 the rename editor, which starts hidden.
void CFavoriteLists::AppendListRow(const std::u16string& name) {
    CBkList* lists = Lists();
    if (!lists)
        return;
    const int row = lists->AddItem(0);
    lists->SetItemText(row, 0, 0, name.c_str());
    if (CBkListRow* rowElement = lists->GetRowWnd(row))
        rowElement->SetToolTipText(name.c_str());
    if (IBkWnd* editor = lists->GetSubItem(row, 0, 1))
        editor->SetVisible(FALSE, FALSE);
}

// Makes a row the current list and asks for its songs. A negative index, or no bound page, changes
// nothing; the upper bound is checked in RequestSongsOfSelectedList.
void CFavoriteLists::SelectList(int index) {
    CBkList* lists = Lists();
    if (!lists || index < 0)
        return;
    m_nSelected = index;
    const std::vector<int> rows{index};
    lists->SetSelectedItems(&rows);
    // Takes the former list's songs off the view at once, so they do not stand under the new name
    // until OnSongsLoaded supplies the next mirror.
    if (m_adapter)
        m_adapter->SetSongList(nullptr);
    RequestSongsOfSelectedList();
    for (int r = 0; r < lists->GetItemCount(); ++r) {
        auto* name = dynamic_cast<CBkText*>(lists->GetSubItem(r, 0, 0));
        if (!name)
            continue;
        const DWORD selected = BkWndState_Disable;
        // The two arguments swap the flag: the chosen row passes it first, the other rows pass it
        // second, so the previous selection loses its look in the same pass.
        name->ModifyState(r == index ? selected : 0, r == index ? 0 : selected);
        name->SetBoldEx(r == index, FALSE);
    }
}

void CFavoriteLists::RequestSongsOfSelectedList() {
    IFavoriteModuleHelper* favorites = Favorites();
    if (favorites && m_nSelected >= 0 && static_cast<size_t>(m_nSelected) < m_entries.size())
        favorites->RequestFavoriteSongs(m_entries[m_nSelected].id, m_entries[m_nSelected].name);
}

// The two tests are complements, so either the songs or the empty panel shows: a count of 1 shows
// kSongs, 0 shows kEmptySongs.
void CFavoriteLists::UpdateCountLabel(LONG count) {
    m_lSongCount = count;
    if (CBkWnd* text = m_pPage ? m_pPage->FindChildByCmdID(kCountText) : nullptr)
        text->SetText(SongCountText(m_resources, count).c_str());
    Show(kSongs, count > 0);
    Show(kEmptySongs, count < 1);
}

std::u16string CFavoriteLists::Text(LPCWSTR key) const {
    LPWSTR text = nullptr;
    // Without resources the call is skipped and text stays null. After a failure whatever was
    // allocated is freed here, and freeing null does nothing.
    if (m_resources && FAILED(m_resources->GetText(key, &text))) {
        CoTaskMemFree(text);
        return {};
    }
    return TakeTaskText(text);
}

// ---- The lists' menu ----

void CFavoriteLists::ShowListMenu(int row, int x, int y) {
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    if (row >= 0) {
        AppendMenuW(menu, MF_STRING, kMenuPlay, Text(u"menu_play_text").c_str());
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    }
    AppendMenuW(menu, MF_STRING, kMenuNewList, Text(u"menu_add_new_favlist_text").c_str());
    if (row >= 0) {
        // The default favourite list can be neither renamed nor deleted.
        const UINT state = row == 0 ? MF_GRAYED : 0;
        AppendMenuW(menu, MF_STRING | state, kMenuRename, Text(u"menu_rename_list_text").c_str());
        AppendMenuW(menu, MF_STRING | state, kMenuDelete, Text(u"menu_del_list_text").c_str());
    }
    CBkList* lists = Lists();
    LPCWSTR rowText = row >= 0 && lists ? lists->GetItemText(row, 0, 0) : nullptr;
    // Copied before the menu opens, because the menu runs its own message loop and the list's text
    // could change meanwhile.
    const std::u16string name = rowText ? rowText : u"";
    // TPM_RETURNCMD makes the call return the chosen id instead of posting a command; dismissing
    // the menu gives 0, which falls to the default case.
    const UINT command =
        static_cast<UINT>(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_VERPOSANIMATION, ClampMenuX(x, y), y,
                                           m_pPage ? m_pPage->GetContainer() : nullptr, nullptr));
    DestroyMenu(menu);
    switch (command) {
        case kMenuPlay:
            PlayListFromStart(name);
            break;
        case kMenuNewList:
            NewFavoriteList();
            break;
        case kMenuRename:
            BeginRename(row);
            break;
        case kMenuDelete:
            RemoveListRow(name, row);
            break;
        default:
            break;
    }
}

void CFavoriteLists::PlayListFromStart(const std::u16string& name) {
    CComPtr<IPlayManager> play;
    if (!m_manager || FAILED(play.CoCreateInstance(CLSID_PlayManager, nullptr, CLSCTX_INPROC_SERVER)))
        return;
    // PLAYLIST_MODE_SINGLE and PLAYLIST_MODE_SINGLECIRCLE are replaced by PLAYLIST_MODE_NEXT;
    // other modes are kept, and so is the mode when it cannot be read.
    PlayMode mode = PLAYLIST_MODE_NEXT;
    if (SUCCEEDED(m_manager->GetPlayMode(&mode)) &&
        (mode == PLAYLIST_MODE_SINGLE || mode == PLAYLIST_MODE_SINGLECIRCLE))
        m_manager->SetPlayMode(PLAYLIST_MODE_NEXT);
    play->PlaySongByIndex(FavoriteMirrorKey(name).c_str(), 0);
}

bool CFavoriteLists::NewFavoriteList() {
    const std::u16string format = Text(u"playlist_new_favlist_name_text");
    std::u16string name;
    // Takes the lowest number whose name is unused: if the names for 1 and 3 exist, the one for 2
    // is chosen.
    for (int n = 1; n < kNewListNumbers; ++n) {
        name = FormatCountText(format, n);
        if (std::none_of(m_entries.begin(), m_entries.end(),
                         [&name](const FavoriteListEntry& e) { return e.name == name; }))
            break;
    }
    // The mirror is created first, so a failure leaves the entries, the rows and the module
    // untouched.
    CComPtr<ISongList> mirror;
    if (!m_manager || FAILED(m_manager->CreateSongList(FavoriteMirrorKey(name).c_str(), &mirror)))
        return false;
    // The id is empty until OnListAddAnswered fills it in. Entry and row are both appended, which
    // keeps their indexes equal.
    m_entries.push_back({std::u16string(), name});
    AppendListRow(name);
    if (IFavoriteModuleHelper* favorites = Favorites())
        favorites->AddFavoriteList(name);
    return true;
}

// ---- Renaming ----

void CFavoriteLists::BeginRename(int row) {
    CBkList* lists = Lists();
    if (row < 0 && lists)
        row = lists->GetSelectedItem();
    // The default favourite list keeps its name.
    if (!lists || row <= 0 || row >= lists->GetItemCount())
        return;
    m_nRenameRow = row;
    const std::vector<int> rows{row};
    lists->SetSelectedItems(&rows);
    IBkWnd* editor = lists->GetSubItem(row, 0, 1);
    IBkWnd* text = lists->GetSubItem(row, 0, 0);
    LPCWSTR shown = lists->GetItemText(row, 0, 0);
    const std::u16string oldName = shown ? shown : u"";
    if (editor)
        editor->SetVisible(TRUE, TRUE);
    if (text)
        text->SetVisible(FALSE, TRUE);
    auto* panel = dynamic_cast<CBkPanel*>(editor);
    auto* edit = panel ? dynamic_cast<CBkEdit*>(panel->FindChildByCmdID(kRenameEdit)) : nullptr;
    if (!edit)
        return;
    edit->SetText(oldName.c_str());
    if (HWND native = edit->GetRealHwnd()) {
        ::SetFocus(native);
        ::SendMessageW(native, EM_SETSEL, 0, static_cast<LPARAM>(oldName.size()));
        ::SendMessageW(native, EM_SCROLLCARET, 0, 0);
    }
    edit->SetNotify(this);
}

// Returns 0 when no rename is open and 1 once the editor was closed, whether or not the name
// changed. An empty, unchanged or already used name is dropped without a message; a forbidden
// character brings one up.
BOOL CFavoriteLists::ApplyRename() {
    CBkList* lists = Lists();
    if (m_nRenameRow < 0)
        return 0;
    const int row = m_nRenameRow;
    // The editor closes whatever happens; ending it first keeps a focus change it causes from applying
    // the name twice.
    m_nRenameRow = -1;
    IBkWnd* editor = lists ? lists->GetSubItem(row, 0, 1) : nullptr;
    auto* panel = dynamic_cast<CBkPanel*>(editor);
    auto* edit = panel ? dynamic_cast<CBkEdit*>(panel->FindChildByCmdID(kRenameEdit)) : nullptr;
    LPCWSTR shown = lists ? lists->GetItemText(row, 0, 0) : nullptr;
    const std::u16string oldName = shown ? shown : u"";
    const std::u16string newName = Trimmed(edit && edit->GetEditText() ? edit->GetEditText() : u"");
    if (newName.find_first_of(kForbiddenNameCharacters) != std::u16string::npos) {
        if (edit)
            edit->SetText(oldName.c_str());
        MessageBoxW(GetActiveWindow(), Text(u"valid_char_dlg_text").c_str(), u"", MB_ICONERROR);
    } else if (!newName.empty() && newName != oldName && m_manager) {
        // Two tests must pass: the manager has to accept the mirror key, and no entry may bear the
        // name.
        LONG free = 0;
        m_manager->IsValidName(FavoriteMirrorKey(newName).c_str(), &free);
        auto sameName = [&newName](const FavoriteListEntry& e) { return e.name == newName; };
        if (free && std::none_of(m_entries.begin(), m_entries.end(), sameName)) {
            // lists cannot be null here: without it there is no edit, newName is empty and this
            // branch is not reached.
            lists->SetItemText(row, 0, 0, newName.c_str());
            if (CBkListRow* rowElement = lists->GetRowWnd(row))
                rowElement->SetToolTipText(newName.c_str());
            m_manager->ReNameList(FavoriteMirrorKey(oldName).c_str(), FavoriteMirrorKey(newName).c_str());
            if (static_cast<size_t>(row) < m_entries.size())
                m_entries[row].name = newName;
            if (IFavoriteModuleHelper* favorites = Favorites())
                favorites->RenameFavoriteList(oldName, newName);
        }
    }
    if (editor)
        editor->SetVisible(FALSE, TRUE);
    if (IBkWnd* text = lists ? lists->GetSubItem(row, 0, 0) : nullptr)
        text->SetVisible(TRUE, TRUE);
    return 1;
}

// ---- Deleting ----

bool CFavoriteLists::RemoveListRow(const std::u16string& name, int row) {
    if (row < 1 || static_cast<size_t>(row) >= m_entries.size())
        return false;
    if (!ConfirmAndRemoveList(name))
        return false;
    if (IFavoriteModuleHelper* favorites = Favorites())
        favorites->DeleteFavoriteList(name);
    if (CBkList* lists = Lists())
        lists->DeleteItem(row);
    // Must follow the row's deletion before SelectList runs, since SelectList reads m_entries by
    // row number. Deleting row 2 of four moves entry 3 to index 2 and selects row 1; as row is at
    // least 1, row - 1 is valid.
    m_entries.erase(m_entries.begin() + row);
    if (CBkList* lists = Lists()) {
        const std::vector<int> rows{row - 1};
        lists->SetSelectedItems(&rows);
    }
    SelectList(row - 1);
    return true;
}

bool CFavoriteLists::ConfirmAndRemoveList(const std::u16string& name) {
    std::u16string message = Text(u"playlist_del_list_confirm_text");
    // Puts the name in by replacement rather than formatting, so a percent sign in it stays plain
    // text. With "Delete %s?" and "Rock", at is 7 and the result is "Delete Rock?"; a text without
    // the mark is shown as it is.
    if (size_t at = message.find(u"%s"); at != std::u16string::npos)
        message.replace(at, 2, name);
    const std::u16string title = Text(u"playlist_del_list_confirm_title_text");
    if (MessageBoxW(GetActiveWindow(), message.c_str(), title.c_str(), MB_YESNO | MB_ICONINFORMATION) !=
        IDYES)
        return false;
    // The login is checked after the user has agreed; if it does not hold, the mirror stays and
    // the caller stops.
    IFavoriteModuleHelper* favorites = Favorites();
    if (!m_manager || !favorites || !favorites->CheckLogin())
        return false;
    return SUCCEEDED(m_manager->RemoveList(FavoriteMirrorKey(name).c_str()));
}

}  // namespace vireola::pages
