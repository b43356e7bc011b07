// The download page of the service page window and the 300 ms refresh that drives the downloads:
// binding the page's elements, the rows of the two lists and the tab counts, the page's events and its
// two context menus.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "UILibs/ui_base/controls/bk_progress.h"
#include "UILibs/ui_base/layout/bk_div.h"
#include "UILibs/ui_base/lists/bk_list.h"
#include "UILibs/ui_base/lists/bk_list_body.h"
#include "interfaces/player.h"
#include "platform/atl/atlsafe.h"
#include "platform/com/objbase.h"
#include "platform/com/task_text.h"
#include "platform/kernel/file.h"
#include "platform/shell/shellapi.h"
#include "platform/shell/shlobj.h"
#include "platform/ui/menu.h"
#include "vireola/accounts/favorite_module.h"
#include "vireola/downloads/download_view.h"
#include "vireola/pages/bk_play_list.h"
#include "vireola/pages/page_services.h"
#include "vireola/program_folders.h"

namespace {

constexpr UINT kRefreshMs = 300;
constexpr LPCWSTR kDefaultListKey = u"3C37D126-2F68-4C6D-9135-CF65A837CAFC";

// The instance the refresh timer serves; null when none (a late tick then does nothing).
CDownloadView* g_timerView = nullptr;

struct MenuDeleter {
    void operator()(HMENU menu) const { DestroyMenu(menu); }
};
using Menu = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDeleter>;

// Sets a visibility only when it changes, so an unchanged row is not repainted.
void ShowIf(IBkWnd* element, BOOL shown) {
    // A null element is passed over, so the result of a lookup can be handed in unchecked.
    if (element && element->IsVisibleEx(FALSE) != shown)
        element->SetVisible(shown, TRUE);
}

void DisableIf(IBkWnd* element, BOOL disabled) {
    if (element && element->IsDisabled() != disabled)
        element->SetDisabled(disabled);
}

void SetRowToolTip(CBkList* list, LONG row, const std::u16string& text) {
    CBkWnd* rowWnd = list->GetRowWnd(static_cast<int>(row));
    if (rowWnd && rowWnd->GetToolTipText() != text)
        rowWnd->SetToolTipText(text.c_str());
}

std::u16string SongLine(const CDownloadItem* item) {
    return item->Title() + u" - " + item->Artists();
}

// Bytes divided by 1024 * 1024: 3670016 bytes give 3.5. Without a song the size is 0.
float Megabytes(ISongInfo* song) {
    ULONG size = 0;
    if (song)
        song->get_FileSize(&size);
    return static_cast<float>(size) / 1048576.0f;
}

// Widens the text byte by byte, which is right only for ASCII output, such as digits, a point and
// "M". A format with a single conversion ignores b.
std::u16string Formatted(const char* format, float a, float b = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<double>(a), static_cast<double>(b));
    return std::u16string(text, text + std::strlen(text));
}

// Removes the rows at the (ascending) indexes from the list and their items, from the highest down.
template <class List>
void RemoveRows(CBkList* rows, List& items, const std::vector<int>& sorted) {
    // Removing a row moves the later ones up. With 1 and 3 selected, 3 goes first and 1 is still
    // right; the other way round, 3 would by then name the row that had been 4.
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        if (rows)
            rows->DeleteItem(*it);
        // Done even when there is no list control, so the items can be deleted while no page is
        // bound.
        items.RemoveAt(*it);
    }
}

// A duplicate index would make RemoveRows delete twice at the same place and take the following
// row with it.
std::vector<int> SortedUnique(std::vector<int> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

}  // namespace

// 0 and negative counts become 1, and 9 becomes 5, so at least one download can run.
ULONG ClampDownloadingTaskCount(LONG count) {
    return static_cast<ULONG>(std::clamp<LONG>(count, 1, 5));
}

// ---- The refresh ----

void CDownloadView::StartScheduler() {
    // The timer belongs to no window: its ticks come through the message loop of the thread that
    // calls this, and its id is made by SetTimer and must be kept for KillTimer. A second call
    // keeps the running timer.
    g_timerView = this;
    if (!m_timerId)
        m_timerId = ::SetTimer(nullptr, 0, kRefreshMs, &CDownloadView::OnTimer);
}

void CALLBACK CDownloadView::OnTimer(HWND, UINT, UINT_PTR, DWORD) {
    // A context menu runs its own message loop, so ticks arrive while OnNotify is still at work.
    // Skipping them while m_busy is set keeps Schedule from removing rows whose numbers the event
    // handler still holds.
    CDownloadView* view = g_timerView;
    if (!view || view->m_busy)
        return;
    view->Schedule();
    view->UpdateBadges();
}

void CDownloadView::StopScheduler() {
    if (m_timerId)
        ::KillTimer(nullptr, m_timerId);
    m_timerId = 0;
    // Clears the pointer only if it is this view's, so stopping one view does not cut off another
    // that has started since.
    if (g_timerView == this)
        g_timerView = nullptr;
}

// One tick: the loop refreshes each item's state and row and collects waiting items, then the
// second part starts as many of them as the limit allows. Completed items move to the downloaded
// list on the way.
void CDownloadView::Schedule() {
    struct Pick {
        LONG row;
        CDownloadingItem* item;
    };
    std::vector<Pick> picked;
    // There is no increment in the loop header, because a completed item is removed and its row
    // number must be looked at again.
    for (LONG i = 0; i < m_downloading.GetCount();) {
        CDownloadingItem* item = m_downloading.GetAt(i);
        switch (item->RefreshState()) {
            case DOWN_TASK_ERROR:
                FillDownloadingRow(i, item);
                break;
            case DOWN_TASK_WAITING:
                // More picks than the limit could not be started in this tick anyway; the other
                // waiting items get their turn in later ticks.
                if (picked.size() < m_maxDownloadingTaskCount)
                    picked.push_back({i, item});
                break;
            case DOWN_TASK_SELECTING:
                UpdateStateIcons(i, DOWN_TASK_SELECTING);
                break;
            case DOWN_TASK_DOWNLOADING:
                // A task that has found its address starts downloading between two ticks.
                UpdateStateIcons(i, DOWN_TASK_DOWNLOADING);
                UpdateProgress(i, item);
                break;
            case DOWN_TASK_COMPLETED:
                // The song is handed over before RemoveAt drops the item that holds it. Row and
                // item go together, so that row n keeps showing item n.
                MoveToDownloaded(item->Song());
                if (CBkList* rows = List(kDownloadingList))
                    rows->DeleteItem(static_cast<int>(i));
                m_downloading.RemoveAt(i);
                // Rows already in picked lie before this one, so the removal does not shift them.
                continue;  // the next item takes this row
            default:
                break;
        }
        ++i;
    }
    // The picks are kept in 17 buckets by row and started in their order: buckets in ascending order,
    // the later pick of a bucket first.
    std::stable_sort(picked.begin(), picked.end(), [](const Pick& a, const Pick& b) {
        // With rows 0, 3, 17 and 20 picked, 0 and 17 share bucket 0 while 3 and 20 share bucket 3,
        // so the order is 17, 0, 20, 3.
        return a.row % 17 != b.row % 17 ? a.row % 17 < b.row % 17 : a.row > b.row;
    });
    for (const Pick& pick : picked) {
        // Read anew before each start, as other tasks may be running already. A pick that is not
        // reached is left untouched and can be picked again at a later tick.
        if (RunningDownloadTaskCount >= LONG(m_maxDownloadingTaskCount))
            break;
        pick.item->StartTask();
        // Draws the row at once with the state the start led to, instead of waiting for the next
        // tick.
        FillDownloadingRow(pick.row, pick.item);
    }
}

void CDownloadView::UpdateBadges() {
    CBkList* tabs = List(kTabs);
    if (!tabs)
        return;
    // In the order of the tabs: row 0 is the downloaded list and row 1 the downloading one, the
    // same numbers as m_pageShown.
    const LONG counts[2] = {m_downloaded.GetCount(), m_downloading.GetCount()};
    for (int row = 0; row < 2; ++row) {
        const LONG count = counts[row];
        char text[16];
        // From 1000 on the format has no conversion and the count is ignored. A count of 7 gives
        // width 15, 250 gives 23, and 1000 gives "999+" with 31.
        std::snprintf(text, sizeof text, count >= 1000 ? "999+" : "%d", static_cast<int>(count));
        const int textWidth = count >= 1000 ? 31 : count >= 100 ? 23 : 15;
        // Set only when it changed, so an unchanged count draws nothing (a new layout of the row, after
        // a resize, gets its widths back at the next tick).
        tabs->SetItemText(row, 0, 1, std::u16string(text, text + std::strlen(text)).c_str());
        for (int element = 2; element >= 1; --element) {
            auto* wnd = dynamic_cast<CBkWnd*>(tabs->GetSubItem(row, 0, element));
            RECT rc{};
            if (wnd)
                wnd->GetRect(&rc);
            // Element 2 is 4 wider than the text in element 1: for a count of 250 they are 27 and
            // 23 wide.
            const int width = element == 2 ? textWidth + 4 : textWidth;
            if (!wnd || rc.right - rc.left == width)
                continue;
            wnd->Invalidate();  // where it stood, and where it stands now
            rc.right = rc.left + width;
            wnd->SetRect(&rc);
            wnd->Invalidate();
        }
    }
}

// ---- The page ----

void CDownloadView::BindPage(CBkDiv* page) {
    m_page = page;
}

// Null while no page is bound, or when the element is no list. Callers then skip the drawing but
// still change the items, so downloads go on without a page.
CBkList* CDownloadView::List(int id) const {
    return m_page ? dynamic_cast<CBkList*>(m_page->FindChildByCmdID(id)) : nullptr;
}

void CDownloadView::BindNotify() {
    if (!m_page)
        return;
    m_page->SetNotify(this);
    // Covers the ids after kPage up to and including kLastPageId; those without an element are
    // skipped. An element with an id outside this range is not given this notify target here.
    for (int id = kPage + 1; id <= kLastPageId; ++id)
        if (IBkWnd* element = m_page->FindChildByCmdID(id))
            element->SetNotify(this);
}

int CDownloadView::Init() {
    StartScheduler();
    // The two tab rows must exist before ApplyPage selects one and sets their elements. Deleting
    // the old ones first lets Init run again without doubling them.
    if (CBkList* tabs = List(kTabs)) {
        tabs->DeleteAllItems();
        tabs->AddItem(0);
        tabs->AddItem(0);
    }
    ApplyPage();
    // QueryResourceSettings writes through the pointer's address, so a reference still held from
    // an earlier Init has to be released first.
    m_texts.Release();
    QueryResourceSettings(&m_texts);
    // Without the texts the rows stay unfilled, but the refresh timer is already running and keeps
    // driving the downloads.
    if (!m_texts)
        return -1;
    FillRows();
    return 1;
}

// Rebuilds both list controls from the items so that row n shows item n. Updates, clicks and
// deletions rely on this match, so whatever adds or removes an item must do the same to its row.
void CDownloadView::FillRows() {
    if (CBkList* rows = List(kDownloadingList)) {
        rows->DeleteAllItems();
        for (LONG i = 0; i < m_downloading.GetCount(); ++i)
            AppendDownloadingRow(m_downloading.GetAt(i));
    }
    if (CBkList* rows = List(kDownloadedList)) {
        rows->DeleteAllItems();
        for (LONG i = 0; i < m_downloaded.GetCount(); ++i) {
            rows->AddItem(0);
            FillDownloadedRow(i, m_downloaded.GetAt(i));
        }
    }
    UpdateBadges();
}

void CDownloadView::ApplyPage() {
    if (!m_page)
        return;
    ShowIf(m_page->FindChildByCmdID(kDownloadingList), m_pageShown == 1);
    ShowIf(m_page->FindChildByCmdID(kDownloadedList), m_pageShown == 0);
    if (CBkList* tabs = List(kTabs)) {
        // Selects the tab from m_pageShown, so the tabs follow the stored page even when the
        // control's own selection is different.
        const std::vector<int> shown{m_pageShown};
        tabs->SetSelectedItems(&shown);
        for (int row = 0; row < 2; ++row)
            DisableIf(tabs->GetSubItem(row, 0, 2), row != m_pageShown);
    }
}

void CDownloadView::AppendDownloadingRow(CDownloadingItem* item) {
    CBkList* rows = List(kDownloadingList);
    if (!rows)
        return;
    // The row number returned must equal the item's index in m_downloading, since later updates
    // address the row by that index.
    const int row = rows->AddItem(0);
    FillDownloadingRow(row, item);
}

void CDownloadView::FillDownloadingRow(LONG row, CDownloadingItem* item) {
    CBkList* rows = List(kDownloadingList);
    if (!rows || !item)
        return;
    // Asks the item for its state instead of being handed one, so callers that change a state just
    // call this afterwards.
    UpdateStateIcons(row, item->RefreshState());
    UpdateProgress(row, item);
    const std::u16string line = SongLine(item);
    rows->SetItemText(static_cast<int>(row), 0, 1, line.c_str());
    SetRowToolTip(rows, row, line);
}

void CDownloadView::UpdateStateIcons(LONG row, LONG state) {
    CBkList* rows = List(kDownloadingList);
    if (!rows)
        return;
    for (int column = 0; column < 2; ++column) {
        auto* icons = dynamic_cast<CBkPanel*>(rows->GetSubItem(static_cast<int>(row), column, 0));
        // Child k of the panel stands for state k, in both columns: the matching one is shown and
        // the others are hidden. The children in the page's layout must therefore follow the
        // numeric order of the DOWN_TASK_ values.
        for (int k = 0; icons && k < icons->GetChildCount(); ++k)
            ShowIf(icons->GetChildAt(k), k == state);
    }
}

void CDownloadView::UpdateProgress(LONG row, CDownloadingItem* item) {
    CBkList* rows = List(kDownloadingList);
    // Comes before the check for a list, so the percentage stays current without a page. An item
    // without a task keeps the percentage it has.
    if (item->HasTask())
        item->RefreshProgress();
    if (!rows)
        return;
    const ULONG percentage = item->Percentage();
    // This runs for each downloading row at each tick, so the bar is set only when the value
    // differs.
    if (auto* progress = dynamic_cast<IBkProgress*>(rows->GetSubItem(static_cast<int>(row), 0, 2));
        progress && progress->GetValue() != percentage)
        progress->SetValue(percentage);
    const float total = Megabytes(item->Song());
    // The amount done comes from the percentage, not from bytes received: a 4 MB song at 25
    // percent reads "1.00M/4.00M".
    const float done = total * static_cast<float>(percentage) / 100.0f;
    rows->SetItemText(static_cast<int>(row), 0, 3, Formatted("%0.02fM/%0.02fM", done, total).c_str());
}

void CDownloadView::FillDownloadedRow(LONG row, CDownloadedItem* item) {
    CBkList* rows = List(kDownloadedList);
    if (!rows || !item)
        return;
    const std::u16string line = SongLine(item);
    rows->SetItemText(static_cast<int>(row), 0, 0, line.c_str());
    SetRowToolTip(rows, row, line);
    rows->SetItemText(static_cast<int>(row), 1, 0, Formatted("%0.02fM", Megabytes(item->Song())).c_str());
    rows->SetItemText(static_cast<int>(row), 2, 0, item->GetDownloadTime().c_str());
}

// Adds to the downloaded list only; removing the downloading item and its row is left to the
// caller, as Schedule does.
void CDownloadView::MoveToDownloaded(ISongInfo* song) {
    CDownloadedItem* item = m_downloaded.AddTail(song);
    if (CBkList* rows = List(kDownloadedList)) {
        const int row = rows->AddItem(0);
        FillDownloadedRow(row, item);
    }
}

// ---- Events ----

BOOL CDownloadView::OnNotify(BkNotifyEvent* event) {
    if (!event)
        return TRUE;
    // Holds off OnTimer until the event is handled, including the time a menu is open. A return
    // added between here and the reset at the end would stop the refresh for good.
    m_busy = true;
    const int id = event->sender ? event->sender->GetCmdID() : 0;
    // What data1 means depends on the event: a row for selections and clicks, but the key code for
    // kKey, which is why row is compared with VK_ values below.
    const LONG row = static_cast<LONG>(event->data1);
    const POINT point{static_cast<LONG>(event->param1), static_cast<LONG>(event->param2)};
    switch (event->code) {
        case CBkListBody::kSelChanged:
            if (id == kTabs) {
                // Any other row leaves the page as it is, and ApplyPage then selects the tab of
                // the shown page again.
                if (row == 0 || row == 1)
                    m_pageShown = static_cast<int>(row);
                ApplyPage();
            }
            break;
        case CBkListBody::kClick:
            OnClick(id, row, point);
            break;
        case CBkListBody::kRightClick: {
            // The event's point is relative to the container window, while TrackPopupMenuEx wants
            // screen coordinates.
            POINT screen = point;
            if (m_page)
                ::ClientToScreen(m_page->GetContainer(), &screen);
            if (id == kDownloadingList && row >= 0)
                DownloadingMenu(screen);
            else if (id == kDownloadedList && row >= 0)
                DownloadedMenu(screen);
            break;
        }
        case CBkList::kKey:
            if (id == kDownloadedList) {
                if (row == VK_DELETE) {
                    if (!SelectedRows(kDownloadedList).empty())
                        DeleteSelectedDownloaded();
                } else if (row == VK_RETURN || row == VK_F2) {
                    PlaySelected(TRUE);
                }
            } else if (id == kDownloadingList && row == VK_DELETE &&
                       !SelectedRows(kDownloadingList).empty()) {
                DeleteSelectedDownloading();
            }
            break;
        case CBkList::kDoubleClick:
            if (id == kDownloadedList)
                PlaySelected(TRUE);
            break;
        default:
            break;
    }
    m_busy = false;
    return TRUE;
}

void CDownloadView::OnClick(int id, LONG row, POINT point) {
    if (id == kOpenFolder) {
        ShellExecuteW(nullptr, u"open", u"explorer", GetDownloadFolder().c_str(), nullptr, SW_SHOWNORMAL);
        return;
    }
    CBkList* rows = List(kDownloadingList);
    if (id != kDownloadingList || row < 0 || !rows)
        return;
    // The event names the list and the row but not the element hit, so the two elements of column
    // 1 are tested here: 0 starts or pauses, 1 deletes. Hidden ones do not count.
    auto* actions = dynamic_cast<CBkWnd*>(rows->GetSubItem(static_cast<int>(row), 1, 0));
    auto* remove = dynamic_cast<CBkWnd*>(rows->GetSubItem(static_cast<int>(row), 1, 1));
    if (actions && actions->IsVisibleEx(FALSE) && actions->HitTest(point.x, point.y)) {
        CDownloadingItem* item = m_downloading.GetAt(row);
        if (!item)
            return;
        // The state is asked for at the click, because the icon on screen may date from the last
        // tick.
        switch (item->RefreshState()) {
            case DOWN_TASK_ERROR:
            case DOWN_TASK_STOPPED:
                StartItem(row);
                break;
            case DOWN_TASK_WAITING:
            case DOWN_TASK_SELECTING:
            case DOWN_TASK_DOWNLOADING:
                PauseItem(row);
                break;
            default:
                break;
        }
    } else if (remove && remove->IsVisibleEx(FALSE) && remove->HitTest(point.x, point.y)) {
        DeleteItemAt(row);
    }
}

// The order is whatever the list gives, and the result is empty without a list. Callers that
// remove rows pass it through SortedUnique first.
std::vector<int> CDownloadView::SelectedRows(int id) const {
    std::vector<int> rows;
    if (CBkList* list = List(id))
        list->GetSelectedItems(&rows);
    return rows;
}

// ---- Commands ----

void CDownloadView::StartItem(LONG row) {
    CDownloadingItem* item = m_downloading.GetAt(row);
    if (!item)
        return;
    const LONG state = item->RefreshState();
    // Other states are left alone, so a menu command can pass a mixed selection row by row.
    if (state != DOWN_TASK_STOPPED && state != DOWN_TASK_ERROR)
        return;
    // Starts nothing itself: the item becomes waiting, and Schedule picks it up at a later tick
    // when the limit leaves room.
    item->SetState(DOWN_TASK_WAITING);
    FillDownloadingRow(row, item);
}

void CDownloadView::PauseItem(LONG row) {
    CDownloadingItem* item = m_downloading.GetAt(row);
    if (!item)
        return;
    // A task still asking for its address (selecting) can stall as long as a download: it pauses too.
    const LONG state = item->RefreshState();
    // Stopped, failed and completed items are passed over, which lets the Pause command run over a
    // mixed selection.
    if (state != DOWN_TASK_DOWNLOADING && state != DOWN_TASK_SELECTING && state != DOWN_TASK_WAITING)
        return;
    item->StopTask();
    item->SetState(DOWN_TASK_STOPPED);
    FillDownloadingRow(row, item);
}

void CDownloadView::DeleteItemAt(LONG row) {
    // Without an item neither list is touched, so rows and items stay matched.
    if (!m_downloading.GetAt(row))
        return;
    if (CBkList* rows = List(kDownloadingList))
        rows->DeleteItem(static_cast<int>(row));
    m_downloading.RemoveAt(row);
}

void CDownloadView::DeleteSelectedDownloading() {
    RemoveRows(List(kDownloadingList), m_downloading, SortedUnique(SelectedRows(kDownloadingList)));
}

void CDownloadView::DeleteSelectedDownloaded() {
    RemoveRows(List(kDownloadedList), m_downloaded, SortedUnique(SelectedRows(kDownloadedList)));
}

void CDownloadView::RedownloadSelected() {
    const std::vector<int> rows = SortedUnique(SelectedRows(kDownloadedList));
    CBkList* list = List(kDownloadedList);
    // Goes from the highest row down so that the remaining indexes stay right. As a result the
    // songs reach AddSong in reverse: with rows 1 and 4 selected, row 4 comes first.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        CDownloadedItem* item = m_downloaded.GetAt(*it);
        // A counted reference of its own keeps the song alive after RemoveAt has dropped the item.
        // An item without a song is skipped and stays in the list.
        CComPtr<ISongInfo> song = item ? item->Song() : CComPtr<ISongInfo>();
        if (!song)
            continue;
        if (list)
            list->DeleteItem(*it);
        m_downloaded.RemoveAt(*it);
        AddSong(song);
    }
}

// Serves both Play and Add to default list: the songs go to the same list, and play is passed on
// as the flag 1 or 0. The tip appears only after the play manager has accepted them.
void CDownloadView::PlaySelected(BOOL play) {
    CComSafeArray<LPUNKNOWN> songs;
    bool any = false;
    for (int row : SelectedRows(kDownloadedList)) {
        CDownloadedItem* item = m_downloaded.GetAt(row);
        if (item && item->Song()) {
            songs.Add(item->Song().p);
            any = true;
        }
    }
    CComPtr<IPlayManager> player;
    if (FAILED(player.CoCreateInstance(CLSID_PlayManager, nullptr, CLSCTX_INPROC_SERVER)))
        return;
    // Without a song the play manager is handed no array, and refuses.
    if (FAILED(player->AddSongsAndPlay(const_cast<LPWSTR>(kDefaultListKey), any ? songs.m_psa : nullptr,
                                       play ? 1 : 0)))
        return;
    // Queried here and not taken from m_texts, so the tip does not depend on Init having run.
    CComPtr<IResourceSettings> texts;
    QueryResourceSettings(&texts);
    LPWSTR text = nullptr;
    CComPtr<IStripeTipCtrl> tip;
    if (texts && SUCCEEDED(texts->GetText(u"stripetip_songs_add_to_deflist_suc_text", &text)) && text &&
        SUCCEEDED(tip.CoCreateInstance(CLSID_StripeTipCtrl, nullptr, CLSCTX_INPROC_SERVER)))
        tip->TipMessage(text);
    // Null is allowed here, so the same call serves when no text was obtained.
    CoTaskMemFree(text);
}

// ---- Menus ----

std::u16string CDownloadView::Text(LPCWSTR key) const {
    LPWSTR text = nullptr;
    // Without the settings or the text the result is empty, and the menu entry is still added,
    // just without a label.
    if (!m_texts || FAILED(m_texts->GetText(key, &text)))
        return {};
    return vireola::TakeTaskText(text);
}

UINT CDownloadView::TrackMenu(HMENU menu, POINT screen) const {
    HWND owner = m_page ? m_page->GetContainer() : nullptr;
    // TPM_RETURNCMD makes the call wait and return the chosen id. A menu closed without a choice
    // gives 0, which matches no command of the two menus.
    return static_cast<UINT>(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_VERPOSANIMATION,
                                              vireola::pages::ClampMenuX(screen.x, screen.y), screen.y, owner,
                                              nullptr));
}

void CDownloadView::DownloadedMenu(POINT screen) {
    // Taken before the menu opens and used after it closes. The row numbers hold in between
    // because m_busy keeps the refresh from changing the lists.
    const std::vector<int> rows = SelectedRows(kDownloadedList);
    if (rows.empty())
        return;
    Menu menu(CreatePopupMenu());
    Menu lists(CreatePopupMenu());
    if (!menu || !lists)
        return;
    vireola::pages::IPageServices* services = vireola::pages::PageServices();
    const std::vector<std::u16string> names =
        services ? services->GetFavoriteLists() : std::vector<std::u16string>();
    // Entry i gets the id kFirstFavoriteList + i, which the default branch below recognises; the
    // name is later read back from the menu by that id.
    for (size_t i = 0; i < names.size(); ++i)
        AppendMenuW(lists.get(), MF_STRING, kFirstFavoriteList + i, names[i].c_str());
    AppendMenuW(menu.get(), MF_STRING, kPlay, Text(u"menu_play_text").c_str());
    AppendMenuW(menu.get(), MF_STRING, kAddToDefaultList, Text(u"menu_addto_default_palylist_text").c_str());
    AppendMenuW(menu.get(), MF_POPUP, reinterpret_cast<UINT_PTR>(lists.get()),
                Text(u"menu_fav_text").c_str());
    AppendMenuW(menu.get(), MF_STRING, kDeleteRecords, Text(u"menu_downloaded_deleterecord_text").c_str());
    AppendMenuW(menu.get(), MF_STRING, kRedownload, Text(u"menu_downloaded_redownload_text").c_str());
    AppendMenuW(menu.get(), MF_STRING, kShowInFolder, Text(u"menu_download_openfilefolder_text").c_str());
    AppendMenuW(menu.get(), MF_STRING, kSelectAllDownloaded, Text(u"menu_download_selectall_text").c_str());
    CDownloadedItem* first = m_downloaded.GetAt(rows.front());
    const std::u16string firstPath = first ? first->LocalFilePath() : std::u16string();
    // Just one file can be shown in its folder, so the entry is grey for several rows or a file
    // that is not there. When it can be chosen, firstPath is therefore the path of the one
    // selected song.
    if (rows.size() > 1 || !PathFileExistsW(firstPath.c_str()))
        EnableMenuItem(menu.get(), kShowInFolder, MF_BYCOMMAND | MF_GRAYED);

    const UINT command = TrackMenu(menu.get(), screen);
    switch (command) {
        case kPlay:
        case kAddToDefaultList:
            PlaySelected(command == kPlay);
            break;
        case kDeleteRecords:
            DeleteSelectedDownloaded();
            break;
        case kRedownload:
            RedownloadSelected();
            break;
        case kShowInFolder: {
            CComPtr<IShellFolder> desktop;
            PIDLIST_RELATIVE item = nullptr;
            // The path is turned into an item id list. With a count of 0, the shell opens the
            // parent folder of that item and selects the item in it.
            if (SUCCEEDED(SHGetDesktopFolder(&desktop)) &&
                SUCCEEDED(desktop->ParseDisplayName(nullptr, nullptr, const_cast<LPWSTR>(firstPath.c_str()),
                                                    nullptr, &item, nullptr)) &&
                item)
                SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
            CoTaskMemFree(item);
            break;
        }
        case kSelectAllDownloaded:
            if (CBkList* list = List(kDownloadedList))
                list->SelectAll();
            break;
        default:
            // A dismissed menu returns 0 and fails this test, as does any command while the page
            // services are absent.
            if ((command & kFirstFavoriteList) && services) {
                const std::u16string name = vireola::pages::MenuText(lists.get(), command);
                CComPtr<IListManager> manager;
                CComPtr<ISongList> list;
                // The song list serves as a check only: if it cannot be had for this name, nothing
                // is added. The adding itself goes through the page services.
                if (FAILED(manager.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER)) ||
                    FAILED(manager->GetSongList(FavoriteMirrorKey(name).c_str(), &list)) || !list)
                    break;
                CComSafeArray<LPUNKNOWN> songs;
                for (int row : rows)
                    if (CDownloadedItem* item = m_downloaded.GetAt(row); item && item->Song())
                        songs.Add(item->Song().p);
                services->AddSongsToFavoritesList(name, songs.m_psa);
            }
            break;
    }
}

void CDownloadView::DownloadingMenu(POINT screen) {
    const std::vector<int> rows = SelectedRows(kDownloadingList);
    int stopped = 0, failed = 0, running = 0;
    for (int row : rows) {
        CDownloadingItem* item = m_downloading.GetAt(row);
        // A row without an item gets -1 in place of a state.
        const LONG state = item ? item->RefreshState() : -1;
        stopped += state == DOWN_TASK_STOPPED;
        failed += state == DOWN_TASK_ERROR;
        running +=
            state == DOWN_TASK_DOWNLOADING || state == DOWN_TASK_SELECTING || state == DOWN_TASK_WAITING;
    }
    Menu menu(CreatePopupMenu());
    if (!menu)
        return;
    // Start takes precedence over Retry, and both run StartItem, which accepts stopped and failed
    // items alike. With two stopped, one failed and one downloading row the menu offers Start and
    // Pause; Start then sets the first three to waiting and passes over the fourth.
    if (stopped)
        AppendMenuW(menu.get(), MF_STRING, kStart, Text(u"menu_downloading_start_text").c_str());
    else if (failed)
        AppendMenuW(menu.get(), MF_STRING, kRetry, Text(u"menu_downloading_retry_text").c_str());
    if (running)
        AppendMenuW(menu.get(), MF_STRING, kPause, Text(u"menu_downloading_pause_text").c_str());
    AppendMenuW(menu.get(), MF_STRING, kDelete, Text(u"menu_downloading_delete_text").c_str());
    AppendMenuW(menu.get(), MF_STRING, kSelectAllDownloading, Text(u"menu_download_selectall_text").c_str());

    switch (TrackMenu(menu.get(), screen)) {
        case kStart:
        case kRetry:
            // Starting and pausing change states but remove no row, so the numbers stay right in
            // any order.
            for (int row : rows)
                StartItem(row);
            break;
        case kPause:
            for (int row : rows)
                PauseItem(row);
            break;
        case kDelete:
            // Reads the selection again and removes from the highest row down; an empty selection
            // removes nothing.
            DeleteSelectedDownloading();
            break;
        case kSelectAllDownloading:
            if (CBkList* list = List(kDownloadingList))
                list->SelectAll();
            break;
        default:
            break;
    }
}
