/*
 * Keeps the single shared download view alive by a reference count and moves its lists between
 * memory and a database. The first Acquire loads lists and settings and starts a timer; the last
 * Release stores both and deletes the view. Songs enter through AddSong, which settles file name
 * and target path before queueing. Each timer tick compares a text snapshot of the lists with the
 * last one seen and the last one stored, and hands a due save to a worker thread. Collect joins
 * that thread before its result is used, so a new job starts only after the previous one is taken
 * in.
 */
#include "vireola/downloads/download_view.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "common/file_names.h"
#include "platform/atl/atlsafe.h"
#include "platform/base/debug_channel.h"
#include "platform/com/objbase.h"
#include "platform/com/task_text.h"
#include "platform/kernel/file.h"
#include "platform/shell/shlobj.h"
#include "platform/ui/winuser.h"
#include "vireola/notice/notice_text.h"
#include "vireola/pages/list_saver.h"
#include "vireola/program_folders.h"

namespace {

// Counted in UTF-16 units of the stem alone; the dot and the extension come on top.
constexpr size_t kMaxNameStem = 200;

// Guards the pointer and the count, and is held through loading, each save tick and the final
// save. It is not recursive, so nothing called from there may call Acquire or Release on the same
// thread.
std::mutex g_viewLock;
CDownloadView* g_view = nullptr;
LONG g_viewCount = 0;

// The getter is passed as a member pointer, so one helper serves title, artists and format. A
// failed getter counts as empty text.
std::u16string SongText(ISongInfo* song, HRESULT (ISongInfo::*get)(LPWSTR*)) {
    LPWSTR text = nullptr;
    return SUCCEEDED((song->*get)(&text)) ? vireola::TakeTaskText(text) : std::u16string();
}

bool IsFolder(const std::u16string& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so a missing path
    // would pass as a folder without the first test.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool MakeFolder(const std::u16string& folder) {
    // Only absolute paths are created, so no folder appears relative to the current directory.
    if (folder.empty() || folder[0] != u'/')
        return false;
    const int made = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    // A plain file of the same name can also give ERROR_ALREADY_EXISTS, hence the second look with
    // IsFolder.
    return made == ERROR_SUCCESS || (made == ERROR_ALREADY_EXISTS && IsFolder(folder));
}

CComPtr<IOptionSettings> Options() {
    CComPtr<IOptionSettings> options;
    QueryOptionSettings(&options);
    return options;
}

}  // namespace

// With the title-artist rule, title "Back?", artists "AC/DC" and format "mp3", the stem "Back? -
// AC/DC" becomes "Back  - AC DC" and ".mp3" is added before the final cleaning.
std::u16string DownloadFileName(const std::u16string& title, const std::u16string& artists,
                                const std::u16string& format, LONG rule) {
    if (!IsPlainExtension(format))
        return {};
    // An unknown rule gives an empty stem, which ends as the unnamed file with its format.
    std::u16string stem = rule == SONG_NAME_ONLY_TITLE     ? title
                          : rule == SONG_NAME_ARTIST_TITLE ? artists + u" - " + title
                          : rule == SONG_NAME_TITLE_ARTIST ? title + u" - " + artists
                                                           : std::u16string();
    // Each character is replaced by one blank, so a slash in a title cannot turn into a subfolder
    // of the download folder.
    for (char16_t& c : stem)
        if (std::u16string_view(u"/\\:*?<>|").find(c) != std::u16string_view::npos)
            c = u' ';
    std::erase_if(stem, [](char16_t c) { return c < 32; });
    // No hidden files, and no name that ends up too long for the copy.
    stem.erase(0, std::min(stem.find_first_not_of(u". "), stem.size()));
    // A cut after unit 200 could split a surrogate pair. When the 200th unit is a high surrogate,
    // the stem is cut to 199 units and the whole character goes.
    if (stem.size() > kMaxNameStem)
        stem.resize(stem[kMaxNameStem - 1] >= 0xD800 && stem[kMaxNameStem - 1] <= 0xDBFF ? kMaxNameStem - 1
                                                                                         : kMaxNameStem);
    // What is left for the copy to clean: quotation marks, device names.
    const std::u16string name = CleanFileName(stem + u"." + format);
    // A stem of only dots and blanks is empty by now, and cleaning may also fall back to the bare
    // unnamed name. Both cases get the format appended again.
    return stem.empty() || name == kUnnamedFile ? kUnnamedFile + (u"." + format) : name;
}

using vireola::pages::CListSaver;

// The default folder holds until LoadSettings gets as far as reading a stored one.
CDownloadView::CDownloadView() : m_downloadFolder(GetDefaultDownloadFolder()) {}

CDownloadView::~CDownloadView() {
    StopScheduler();
    if (m_timer)
        KillTimer(nullptr, m_timer);
    // Destroying a std::thread that is still joinable ends the process, and the worker uses this
    // object, so it must finish first.
    if (m_saving.joinable())
        m_saving.join();
}

CDownloadView* CDownloadView::Acquire() {
    std::lock_guard lock(g_viewLock);
    if (!g_view) {
        g_view = new CDownloadView();
        g_view->LoadDownloadLists();
        g_view->LoadSettings();
        // A timer without a window gets its id from SetTimer and fires through the message loop of
        // the calling thread. It starts after loading, so no tick meets half-loaded lists.
        g_view->m_timer = SetTimer(nullptr, 0, CListSaver::kTickMs, &CDownloadView::OnSaveTimer);
    }
    ++g_viewCount;
    return g_view;
}

LONG CDownloadView::Release() {
    std::lock_guard lock(g_viewLock);
    const LONG left = --g_viewCount;
    if (left == 0 && g_view) {
        // Saving comes before the delete because it still needs the database, the items and the
        // worker thread's result.
        g_view->SaveDownloadLists();
        g_view->SaveSettings();
        delete g_view;
        g_view = nullptr;
    }
    return left;
}

bool CDownloadView::AddSong(ISongInfo* song) {
    if (!song)
        return false;
    SongFileSourceEnum source = FILE_SOURCE_UNKNOWN;
    // The result is not checked: if the call leaves the value alone, the source stays unknown and
    // the song is accepted.
    song->get_SongFileSource(&source);
    if (source == FILE_SOURCE_LOCAL)
        return false;
    for (LONG i = 0; i < m_downloading.GetCount(); ++i) {
        CDownloadingItem* item = m_downloading.GetAt(i);
        if (!item->IsSameSong(song))
            continue;
        // The state is refreshed first, so the decision rests on what the task does now. Only
        // stopped or failed items go back to waiting; in any other state the item is left as it
        // is, and the answer is still true.
        const LONG state = item->RefreshState();
        if (state == DOWN_TASK_STOPPED || state == DOWN_TASK_ERROR) {
            item->SetState(DOWN_TASK_WAITING);
            FillDownloadingRow(i, item);
        }
        return true;
    }
    // An empty name means the format was refused, and the song is turned away before its path or
    // the list is touched.
    const std::u16string name = DownloadFileName(SongText(song, &ISongInfo::get_SongTitle),
                                                 SongText(song, &ISongInfo::get_SongArtists),
                                                 SongText(song, &ISongInfo::get_FileFormat), m_nameRule);
    if (name.empty())
        return false;
    song->put_LocalFilePath((GetDownloadFolder() + name).c_str());
    AppendDownloadingRow(m_downloading.AddTail(song));
    return true;
}

bool CDownloadView::AddSongs(SAFEARRAY* songs) {
    LONG lower = 0, upper = -1;
    VARTYPE type = VT_EMPTY;
    // Only arrays declared as VT_UNKNOWN pass. The preset bounds 0 and -1 describe an empty range.
    if (!songs || FAILED(SafeArrayGetVartype(songs, &type)) || type != VT_UNKNOWN ||
        FAILED(SafeArrayGetLBound(songs, 1, &lower)) || FAILED(SafeArrayGetUBound(songs, 1, &upper)))
        return false;
    // Both bounds are inclusive. Elements that cannot be read, are no songs or are refused by
    // AddSong are skipped without changing the result.
    for (LONG i = lower; i <= upper; ++i) {
        CComPtr<IUnknown> element;
        if (FAILED(SafeArrayGetElement(songs, &i, &element)))
            continue;
        CComQIPtr<ISongInfo> song(element);
        if (song)
            AddSong(song);
    }
    return true;
}

std::u16string CDownloadView::GetDownloadFolder() {
    // An empty stored folder fails both tests too and so ends as the default.
    if (!IsFolder(m_downloadFolder) && !MakeFolder(m_downloadFolder))
        m_downloadFolder = GetDefaultDownloadFolder();
    // The separator is added to the member itself, so SaveSettings stores the path with it.
    if (m_downloadFolder.empty() || m_downloadFolder.back() != u'/')
        m_downloadFolder += u'/';
    return m_downloadFolder;
}

bool CDownloadView::SetDownloadFolder(const std::u16string& folder) {
    if (!IsFolder(folder) && !MakeFolder(folder))
        return false;
    m_downloadFolder = folder;
    return true;
}

void CDownloadView::LoadDownloadLists() {
    m_db = std::make_unique<CDownloadListsDb>(GetDataFolder() + u"DownloadLists.db");
    DownloadLists lists;
    // Each text becomes an item in two steps: an empty item is appended, then filled from its XML.
    m_db->LoadDownloadLists(&lists);
    if (!m_db->MovedAside().empty())
        ShowNoticeText(u"stripetip_downloadlist_store_damaged_text", m_db->MovedAside());
    m_downloading.RemoveAll();
    m_downloaded.RemoveAll();
    for (const std::u16string& text : lists.downloading)
        m_downloading.AddTail(nullptr)->LoadXml(text.c_str());
    for (const std::u16string& text : lists.downloaded)
        m_downloaded.AddTail(nullptr)->LoadXml(text.c_str());
    m_pageShown = lists.pageIndex;
    // What the store holds, as the lists give it back (an item that did not read is not in them).
    m_saved = m_seen = Snapshot();
    // Stays false after any other outcome, so the final save writes even when the lists look
    // unchanged.
    m_inStore = m_db->LastRead() == ListDbRead::Read;
    // A store that could not be read is read again from the first tick that is due.
    m_lastChange = m_firstUnsaved = GetTickCountForUi();
    if (m_db->UnsavedBefore())
        ShowNoticeText(u"stripetip_downloadlist_unsaved_text");
}

// With two songs of this run and stored songs A, B, C, where B is also in this run, A lands at 0,
// B is inserted at 1, matched and removed, and C takes 1. The result is A, C, then this run's two.
void CDownloadView::PutStoredFirst(const DownloadLists& stored) {
    const LONG ours = m_downloading.GetCount();
    LONG at = 0;
    for (const std::u16string& text : stored.downloading) {
        CDownloadingItem* item = m_downloading.InsertAt(at, nullptr);
        item->LoadXml(text.c_str());
        // One item per song: a song this run put into the list keeps its own item (and task).
        bool twice = false;
        for (LONG i = m_downloading.GetCount() - ours; i < m_downloading.GetCount() && !twice; ++i)
            twice = m_downloading.GetAt(i)->IsSameSong(item->Song());
        if (twice)
            m_downloading.RemoveAt(at);
        else
            ++at;
    }
    at = 0;
    // Downloaded records are not compared with those of this run; all stored ones go in front in
    // their stored order.
    for (const std::u16string& text : stored.downloaded)
        m_downloaded.InsertAt(at++, nullptr)->LoadXml(text.c_str());
    if (m_page && m_texts)
        FillRows();
}

// Items that give no text are left out, so the result can be shorter than the lists.
DownloadLists CDownloadView::Snapshot(bool ending) {
    DownloadLists lists;
    lists.pageIndex = m_pageShown;
    auto texts = [ending](auto& list, std::vector<std::u16string>* out) {
        for (LONG i = 0; i < list.GetCount(); ++i) {
            LPWSTR text = nullptr;
            const HRESULT hr = ending ? list.GetAt(i)->SaveXml(&text) : list.GetAt(i)->StoredXml(&text);
            if (SUCCEEDED(hr) && text)
                out->push_back(text);
            CoTaskMemFree(text);
        }
    };
    texts(m_downloading, &lists.downloading);
    texts(m_downloaded, &lists.downloaded);
    return lists;
}

void CALLBACK CDownloadView::OnSaveTimer(HWND, UINT, UINT_PTR id, DWORD) {
    std::lock_guard lock(g_viewLock);
    // A timer message already queued can still arrive after KillTimer, so the id must match the
    // living view's timer.
    if (g_view && g_view->m_timer == id)
        g_view->Tick();
}

void CDownloadView::Collect(bool wait) {
    if (!m_saving.joinable() || (!wait && !m_savingDone))
        return;
    m_saving.join();
    // The flag is cleared whatever the result, so the next job is not taken for a reading. A
    // failed reading goes on to the failure steps below.
    if (std::exchange(m_readingAgain, false) && SUCCEEDED(m_savingResult)) {
        // The store read now: its lists come first, and the merged lists are saved as a change.
        PutStoredFirst(m_storedAgain);
        m_storedAgain = DownloadLists{};
        m_failing = false;
        if (!m_db->MovedAside().empty())
            ShowNoticeText(u"stripetip_downloadlist_store_damaged_text", m_db->MovedAside());
        return;
    }
    // Only S_OK counts as stored; S_FALSE is handled as a failure.
    if (m_savingResult == S_OK) {
        // What was written becomes the stored state, not m_seen, so changes made during the save
        // still count as unsaved.
        m_saved = std::move(m_savingLists);
        m_inStore = true;
        m_failing = false;
        return;
    }
    vireola::debug::Say(vireola::debug::Area::app, "the download lists were not saved (0x%08X)",
                        static_cast<unsigned>(m_savingResult));
    // Renewed at each failure, so the retry wait runs from the latest one.
    m_lastFailure = GetTickCountForUi();
    if (!m_failing) {
        m_failing = true;
        ShowNoticeText(u"stripetip_downloadlist_save_failed_text");
    }
}

void CDownloadView::Tick() {
    Collect(false);
    if (m_saving.joinable() || !m_db)
        return;
    const DWORD now = GetTickCountForUi();
    DownloadLists lists = Snapshot();
    if (!(lists == m_seen)) {
        // Asked before m_seen is replaced: only the first change after a stored state starts the
        // long limit. Later changes restart just the quiet period, so steady changes cannot put
        // off a save forever.
        if (!Unsaved())
            m_firstUnsaved = now;
        m_seen = std::move(lists);
        m_lastChange = now;
    }
    // A store that could not be read is read again, changed or not, and saved only once read.
    const bool readAgain = m_db->LastRead() == ListDbRead::Failed;
    if (!Unsaved() && !readAgain)
        return;
    // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFFFB to 5 is 10 ms.
    const bool due =
        now - m_lastChange >= CListSaver::kQuietMs || now - m_firstUnsaved >= CListSaver::kLongestMs;
    if (!due || (m_failing && now - m_lastFailure < CListSaver::kRetryMs))
        return;
    // The worker gets its own copy, since m_seen may change on later ticks while it writes.
    m_savingLists = m_seen;
    m_savingDone = false;
    m_readingAgain = readAgain;
    try {
        // The worker writes its result first and sets the done flag last; Collect joins before
        // reading either the result or the lists. Its lowered priority is set by thread id, which
        // on Linux affects this thread alone.
        m_saving = std::thread([this] {
            // A save in the background gives way to the window's thread when both want a core.
            setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
            m_savingResult =
                m_readingAgain ? m_db->ReadAgain(&m_storedAgain) : m_db->SaveDownloadLists(m_savingLists);
            m_savingDone = true;
        });
    } catch (const std::system_error&) {
        // No thread now: the next tick tries again, and the end saves in any case.
        m_readingAgain = false;
    }
}

void CDownloadView::SaveDownloadLists() {
    // The timer stops first, then a running job is awaited, so the database is used by one thread
    // at a time from here on.
    if (m_timer) {
        KillTimer(nullptr, m_timer);
        m_timer = 0;
    }
    Collect(true);
    DownloadLists stored;
    // Lists that could be read only now are merged before the snapshot, so the final save includes
    // them.
    if (m_db && m_db->ReadAgain(&stored) == S_OK)
        PutStoredFirst(stored);
    DownloadLists lists = Snapshot(true);
    // Nothing changed since the lists were last stored: nothing is written.
    if (m_inStore && lists == m_saved)
        return;
    // Without a database the result is S_FALSE, which is logged like a failed save.
    const HRESULT hr = m_db ? m_db->SaveDownloadLists(lists) : S_FALSE;
    if (hr != S_OK)
        vireola::debug::Say(vireola::debug::Area::app, "the download lists were not saved (0x%08X)",
                            static_cast<unsigned>(hr));
}

void CDownloadView::LoadSettings() {
    CComPtr<IOptionSettings> options = Options();
    LONG count = 0, rule = 0, lyric = 0;
    LPWSTR folder = nullptr;
    // Settings are read one after another and the first failure ends the loading: if the folder
    // fails, the task count is already taken, while name rule and lyric flag keep their values.
    if (!options || FAILED(options->get_MaxDownloadingTaskCount(&count)))
        return;
    m_maxDownloadingTaskCount = ClampDownloadingTaskCount(count);
    if (FAILED(options->get_DownloadFolder(&folder)))
        return;
    m_downloadFolder = vireola::TakeTaskText(folder);
    if (FAILED(options->get_DownloadNameRule(&rule)))
        return;
    m_nameRule = rule;
    if (FAILED(options->get_AutoDownloadLyric(&lyric)))
        return;
    // The listener's choice stands.
    AutoDownloadLyricFlag = lyric != 0 ? 1 : 0;
}

void CDownloadView::SaveSettings() {
    CComPtr<IOptionSettings> options = Options();
    if (!options)
        return;
    options->put_MaxDownloadingTaskCount(static_cast<LONG>(m_maxDownloadingTaskCount));
    options->put_DownloadFolder(m_downloadFolder.c_str());
    options->put_DownloadNameRule(m_nameRule);
    options->put_AutoDownloadLyric(AutoDownloadLyricFlag);
}
