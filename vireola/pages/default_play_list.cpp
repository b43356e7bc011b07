/*
 * Runs the default play list's page: stored songs are read on a thread of their own, shown once
 * they are there, saved when they change, and worked on through the page's buttons. Init creates
 * the manager, adapter, saver and loader and must come before BindControls, which ties the adapter
 * to the page's elements. ShowStoredList hands the list to the adapter once, whether a notice, the
 * binding or a button press asks first. The reading thread and the save callback reach the window
 * through posted messages, with m_hostMutex guarding the window handle they post to. Uninit ends
 * the reading before the last save.
 */
#include "vireola/pages/default_play_list.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "UILibs/ui_base/controls/bk_text.h"
#include "UILibs/ui_base/lists/bk_list.h"
#include "interfaces/widgets.h"
#include "platform/base/debug_channel.h"
#include "platform/com/task_text.h"
#include "vireola/notice/notice_text.h"
#include "vireola/pages/page_services.h"
#include "vireola/song_list_db.h"

namespace vireola::pages {
namespace {

enum ToolsCommand : UINT { kRemoveDuplicates = 1, kRemoveErrors = 2, kRemoveAll = 3 };

void ThrowIfFailed(HRESULT hr) {
    if (FAILED(hr))
        AtlThrow(hr);
}

}  // namespace

// The receiver of the reading threads' notices: it outlives every page, so a notice that arrives after
// its page went finds no page instead of a freed one. User-interface thread only.
class CStoredListNotice : public INotify {
public:
    static CStoredListNotice& Instance() {
        static CStoredListNotice notice;
        return notice;
    }
    void Add(CDefaultPlayList* page) { m_pages.push_back(page); }
    void Remove(CDefaultPlayList* page) {
        m_pages.erase(std::remove(m_pages.begin(), m_pages.end(), page), m_pages.end());
    }
    BOOL OnNotify(BkNotifyEvent* event) override {
        // One page's reading sends this to every registered page; with false, a page whose own
        // loader is not through returns at once. The loop runs over a copy, so a change to m_pages
        // during a call does not upset the iteration.
        if (event->code == kStoredListRead)
            for (CDefaultPlayList* page : std::vector<CDefaultPlayList*>(m_pages))
                page->ShowStoredList(false);
        if (event->code == kStoreKeptAside) {
            std::vector<std::pair<const char16_t*, std::u16string>> told;
            {
                // The texts are swapped out so that the lock is not held while they are shown.
                // When two are queued before the first message is handled, that message shows both
                // and the second finds nothing.
                std::lock_guard<std::mutex> lock(m_mutex);
                told.swap(m_told);
            }
            for (const auto& [key, detail] : told)
                ShowNoticeText(key, detail);
        }
        return TRUE;
    }
    // Tells a notice about the store once the window is through with what it does now (the notice
    // strip may not be bound yet). Any thread.
    void Tell(HWND host, const char16_t* key, const std::u16string& detail = {}) {
        {
            // Queued before the message is posted, so the message cannot arrive ahead of its text.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_told.emplace_back(key, detail);
        }
        PostMessageW(host, kNotifyOnUi, reinterpret_cast<WPARAM>(static_cast<INotify*>(this)),
                     kStoreKeptAside);
    }

private:
    std::vector<CDefaultPlayList*> m_pages;
    std::mutex m_mutex;
    // The keys are kept as bare pointers, so a caller of Tell must pass text that lasts, such as a
    // string literal.
    std::vector<std::pair<const char16_t*, std::u16string>> m_told;
};

CDefaultPlayList::~CDefaultPlayList() {
    Uninit();
}

// Throws when the list manager cannot be created or does not take the event sink. Missing settings
// are tolerated: m_resources then stays null.
void CDefaultPlayList::Init() {
    ThrowIfFailed(m_manager.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER));
    CComPtr<IAppSettings> settings;
    if (SUCCEEDED(settings.CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER)))
        settings->GetResourceSettings(&m_resources);
    m_adapter = std::make_shared<CBkPlayList>();
    m_adapter->m_pReceiver = this;
    m_adapter->m_bOffersAddMenu = TRUE;
    m_listEvents.Attach(new vireola::CListEventsRelay(this));
    ThrowIfFailed(AtlAdvise(m_manager, m_listEvents, __uuidof(IListManagerEvents), &m_cookie));
    CStoredListNotice::Instance().Add(this);
    // The path kept aside is compared before and after the save, so one damaged store is told
    // once: a change from empty to a path is told, while the next save finds the same path twice
    // and stays silent.
    m_saver = std::make_unique<CListSaver>(
        [this](ISongList* list) {
            CSongListStore& store = ProgramSongListStore();
            const std::u16string asideBefore = store.MovedAside();
            const HRESULT hr = store.SaveDefaultList(list);
            if (hr != S_OK)
                vireola::debug::Say(vireola::debug::Area::app, "the default list was not saved (0x%08X)",
                                    static_cast<unsigned>(hr));
            // A store read again at this save and found damaged was kept aside.
            const std::u16string aside = store.MovedAside();
            std::lock_guard<std::mutex> lock(m_hostMutex);
            if (aside != asideBefore && !aside.empty() && m_host)
                CStoredListNotice::Instance().Tell(m_host, u"stripetip_playlist_store_damaged_text", aside);
            return hr;
        },
        [](HRESULT) { ShowNoticeText(u"stripetip_playlist_save_failed_text"); });
    m_saver->Start();
    // Started after m_saver exists, because the callback uses it. Merged is already settled when
    // the callback runs and tells the saver whether the list differs from the store.
    m_loader.Start(m_manager, [this] {
        // Watched from the moment it is in the manager, on the reading thread, so no change is missed.
        CComPtr<ISongList> list;
        if (SUCCEEDED(m_manager->GetSongList(kDefaultListKey, &list)) && list)
            m_saver->Watch(list, m_loader.Merged());
        // The loader marks the list as read before this callback runs. So either m_host is already
        // set and the notice is posted, or BindControls sets it later and its own ShowStoredList
        // finds the list read; the list is shown in both orders.
        std::lock_guard<std::mutex> lock(m_hostMutex);
        if (m_host)
            PostMessageW(m_host, kNotifyOnUi,
                         reinterpret_cast<WPARAM>(static_cast<INotify*>(&CStoredListNotice::Instance())),
                         kStoredListRead);
    });
}

// With false it returns unless the reading is over; with true it blocks the calling thread in
// Finish until then. Callers must not hold m_hostMutex, which the reading thread takes before it
// ends and Finish joins that thread.
void CDefaultPlayList::ShowStoredList(bool wait) {
    if (m_bListShown || !m_adapter || !m_manager || (!wait && !m_loader.Read()))
        return;
    // Set even if the reading turns out to have failed, so later notices and button presses do not
    // repeat the steps below.
    m_bListShown = true;
    const HRESULT hr = m_loader.Finish();
    if (FAILED(hr))
        vireola::debug::Say(vireola::debug::Area::app, "the stored default list cannot be shown (0x%08X)",
                            static_cast<unsigned>(hr));
    const std::u16string aside = ProgramSongListStore().MovedAside();
    if (!aside.empty() && m_pPage)
        CStoredListNotice::Instance().Tell(m_pPage->GetContainer(), u"stripetip_playlist_store_damaged_text",
                                           aside);
    if (ProgramSongListStore().UnsavedBefore() && m_pPage)
        CStoredListNotice::Instance().Tell(m_pPage->GetContainer(), u"stripetip_playlist_unsaved_text");
    // Also done after a failed reading, since the manager may hold a default list that was made
    // meanwhile.
    CComPtr<ISongList> list;
    m_manager->GetSongList(kDefaultListKey, &list);
    m_adapter->SetSongList(list);
}

BOOL CDefaultPlayList::BindControls(CBkDiv* page) {
    m_pPage = page;
    {
        std::lock_guard<std::mutex> lock(m_hostMutex);
        m_host = page->GetContainer();
    }
    page->SetNotify(this);
    if (auto* songs = dynamic_cast<CBkListEx*>(page->FindChildByCmdID(kSongs))) {
        m_adapter->m_pList = songs;
        songs->SetNotify(m_adapter.get());
        m_adapter->RefreshCount(kCountShown);
    }
    // The empty page takes dropped files too.
    for (int id : {kAddButton, kAddFilesButton, kToolsButton, kEmptyPanel})
        if (CBkWnd* button = page->FindChildByCmdID(id))
            button->SetNotify(this);
    ShowStoredList(false);  // read before the page was bound
    return TRUE;
}

void CDefaultPlayList::Uninit() {
    CStoredListNotice::Instance().Remove(this);
    // The list being read is saved only once whole (with what was added to it meanwhile).
    m_loader.Finish();
    {
        std::lock_guard<std::mutex> lock(m_hostMutex);
        // The reading thread has ended by now; clearing the handle keeps the save callback from
        // posting a notice during the last save.
        m_host = nullptr;
    }
    // Without a manager there is nothing to take apart: Init failed at its first step, or Uninit
    // ran before, as when the destructor follows an explicit call.
    if (!m_manager)
        return;
    CComPtr<ISongList> list;
    m_manager->GetSongList(kDefaultListKey, &list);
    if (m_cookie) {
        AtlUnadvise(m_manager, __uuidof(IListManagerEvents), m_cookie);
        m_cookie = 0;
    }
    if (m_listEvents) {
        m_listEvents->Detach();
        m_listEvents.Release();
    }
    // Only what changed since the last save is written: quitting with an unchanged list writes nothing.
    if (m_saver) {
        // Asked before Finish, so the answer cannot depend on what Finish does to the watching.
        const bool watched = m_saver->Watching();
        m_saver->Finish();
        if (!watched && list)  // not read: what the list holds now, as always
            SaveDefaultList(list);
    } else if (list) {
        // There is no saver when Init threw after creating the manager.
        SaveDefaultList(list);
    }
    if (m_adapter) {
        // Cleared first, so that no count notice reaches this page while the adapter lets go of
        // the list.
        m_adapter->m_pReceiver = nullptr;
        m_adapter->DetachSongList();
    }
    m_manager.Release();
}

// Only stores the key, or -1 when another list or none is playing, and leaves the row to the
// posted kPlayingChanged. If key 7 is followed by 9 before the first message is handled, both
// messages follow 9.
HRESULT CDefaultPlayList::OnPlayingSoundChange(LPCWSTR listName, LONG songKey, LONG) {
    m_lPlayingKey = listName && std::u16string_view(listName) == kDefaultListKey ? songKey : -1;
    if (m_pPage)
        PostMessageW(m_pPage->GetContainer(), kNotifyOnUi,
                     reinterpret_cast<WPARAM>(static_cast<INotify*>(this)), kPlayingChanged);
    return S_OK;
}

HWND CDefaultPlayList::HostOf(IBkWnd* element) const {
    auto* e = dynamic_cast<CBkWnd*>(element);
    return e ? e->GetContainer() : m_pPage ? m_pPage->GetContainer() : nullptr;
}

BOOL CDefaultPlayList::OnNotify(BkNotifyEvent* event) {
    CBkListEx* songs = m_adapter ? m_adapter->m_pList : nullptr;
    const int sender = event->sender ? event->sender->GetCmdID() : 0;
    switch (event->code) {
        case kPlayingChanged:
            if (m_adapter)
                m_adapter->FollowPlayingSong(m_lPlayingKey);
            break;
        case CBkList::kDropOutside:
            // Files dropped on the empty page ("Drop songs here") start the list.
            if (sender == kEmptyPanel && m_adapter && event->data1) {
                const auto* info = reinterpret_cast<const BkDragInfo*>(event->data1);
                if (const auto* files = static_cast<const std::vector<std::u16string>*>(info->pFileList)) {
                    // The CComBSTR objects own the strings while SafeArrayOf fills the array,
                    // whose SetAt copies each one.
                    std::vector<CComBSTR> names(files->begin(), files->end());
                    CComSafeArray<BSTR> paths = SafeArrayOf<BSTR>(names);
                    // The adapter needs its list before files can go in at position 0, so a
                    // reading under way is waited for.
                    ShowStoredList(true);
                    m_adapter->InsertDroppedFiles(0, paths);
                }
            }
            break;
        case kRowClicked:
            // What the buttons do needs the list: pressed while it is read, they wait for it.
            if (sender == kAddButton || sender == kAddFilesButton || sender == kToolsButton)
                ShowStoredList(true);
            if (sender == kAddButton && m_adapter) {
                POINT point{static_cast<LONG>(event->param1), static_cast<LONG>(event->param2)};
                ClientToScreen(HostOf(event->sender), &point);
                m_adapter->ShowAddLocalMenu(point.x, point.y);
            } else if (sender == kAddFilesButton && m_adapter) {
                CComPtr<ILocalFileOp> op;
                if (SUCCEEDED(op.CoCreateInstance(CLSID_LocalFileOp, nullptr, CLSCTX_INPROC_SERVER)))
                    op->AddLocalFilesToSongListOp(
                        reinterpret_cast<INT_PTR>(songs ? songs->GetContainer() : nullptr),
                        m_adapter->GetSongList());
            } else if (sender == kToolsButton) {
                ShowToolsMenu(*event);
            }
            break;
        case kCountShown:
        case kCountChanged:
            UpdateCount(static_cast<int>(event->data1));
            break;
        // The count comes first because UpdateCount makes a list that was empty visible before it
        // is scrolled to the new songs.
        case kCountAddedAtEnd:
            UpdateCount(static_cast<int>(event->data1));
            if (songs)
                PageListUpdateScroll(songs);
            break;
        case kCountRemoved:
            UpdateCount(static_cast<int>(event->data1));
            if (songs)
                PageListScrollToTop(songs);
            break;
        default:
            break;
    }
    return TRUE;
}

void CDefaultPlayList::ShowToolsMenu(const BkNotifyEvent& event) {
    POINT point{static_cast<LONG>(event.param1), static_cast<LONG>(event.param2)};
    const HWND host = HostOf(event.sender);
    ClientToScreen(host, &point);
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    auto text = [this](LPCWSTR key) {
        LPWSTR value = nullptr;
        if (m_resources)
            m_resources->GetText(key, &value);
        return TakeTaskText(value);
    };
    AppendMenuW(menu, MF_STRING, kRemoveDuplicates, text(u"menu_del_duplicated_songs_text").c_str());
    AppendMenuW(menu, MF_STRING, kRemoveErrors, text(u"menu_del_error_songs_text").c_str());
    AppendMenuW(menu, MF_STRING, kRemoveAll, text(u"menu_clear_songs_text").c_str());
    const UINT command = static_cast<UINT>(TrackPopupMenuEx(
        menu, TPM_RETURNCMD | TPM_VERPOSANIMATION, ClampMenuX(point.x, point.y), point.y, host, nullptr));
    DestroyMenu(menu);
    ISongList* list = m_adapter ? m_adapter->GetSongList() : nullptr;
    // A closed menu gives 0, which is below kRemoveDuplicates, so nothing is removed.
    if (!list || command < kRemoveDuplicates || command > kRemoveAll)
        return;
    if (command == kRemoveDuplicates)
        list->RemoveDuplicateSongs();
    else if (command == kRemoveErrors)
        list->RemoveErrorSongs();
    else
        list->RemoveAll();
    if (m_adapter->m_pList)
        PageListScrollToTop(m_adapter->m_pList);
}

// The list and the empty panel are shown in turn: a count of 3 shows the list, 0 or less the
// panel. The count is stored even while no page is bound.
void CDefaultPlayList::UpdateCount(int count) {
    m_nCount = count;
    if (!m_pPage)
        return;
    if (CBkWnd* text = m_pPage->FindChildByCmdID(kCountText)) {
        text->SetText(SongCountText(m_resources, count).c_str());
    }
    if (CBkWnd* songs = m_pPage->FindChildByCmdID(kSongs))
        songs->SetVisible(count > 0, TRUE);
    if (CBkWnd* empty = m_pPage->FindChildByCmdID(kEmptyPanel))
        empty->SetVisible(count <= 0, TRUE);
}

}  // namespace vireola::pages
