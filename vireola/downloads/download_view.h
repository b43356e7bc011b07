// CDownloadView: the one object of the process that holds the downloads: the downloading and the
// downloaded list, the download options and the download folder. It is loaded from the download
// lists database and the Settings options when the first holder acquires it, and saved when the last
// one releases it. While it lives, changed lists are also saved on a thread of their own a short time
// after the last change (as the play lists are), so a killed program loses only the last few seconds;
// a failed save is told once in the notice strip (until a save succeeds) and tried again. Its scheduler
// runs every 300 ms from the first StartScheduler to its end, whether or not the download page is
// bound; the page (the service page window's element 22001) shows the two lists with their counts and
// offers their context menus. Everything else runs on the user-interface thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "UILibs/ui_base/core/bk_wnd.h"
#include "interfaces/app_settings.h"
#include "interfaces/vireola.h"
#include "platform/atl/atlbase.h"
#include "vireola/downloads/download_items.h"
#include "vireola/downloads/download_lists_db.h"

class CBkDiv;
class CBkList;

// The file name of a download: the names the rule joins (separators and the characters * ? : < > |
// made blanks, control characters dropped, no leading dot, at most 200 characters), a dot and the
// format, cleaned as the copy cleans names (CleanFileName) but keeping the format. Empty when the
// format is no plain extension: such a song is not downloaded. An empty name becomes "未命名".
std::u16string DownloadFileName(const std::u16string& title, const std::u16string& artists,
                                const std::u16string& format, LONG rule);

// The stored task count is kept in 1..5: 0 would never start a download again.
ULONG ClampDownloadingTaskCount(LONG count);

class CDownloadView final : public INotify {
public:
    // Element ids of the download page.
    enum {
        kPage = 22001,
        kOpenFolder = 22002,
        kTabs = 22003,
        kDownloadingList = 22004,
        kDownloadedList = 22005,
        kLastPageId = 22011,
    };
    // Context menu commands.
    enum : UINT {
        kPlay = 0x201,
        kDeleteRecords = 0x202,
        kRedownload = 0x204,
        kShowInFolder = 0x205,
        kSelectAllDownloaded = 0x206,
        kAddToDefaultList = 0x207,
        kStart = 0x101,
        kPause = 0x102,
        kRetry = 0x103,
        kDelete = 0x104,
        kSelectAllDownloading = 0x105,
        kFirstFavoriteList = 0x400,
    };

    // The instance, made (and loaded) when there is none; every Acquire needs one Release.
    static CDownloadView* Acquire();
    // The count left; at 0 the lists and options are saved and the instance goes.
    static LONG Release();

    // Puts one song into the downloading list: a song already there is queued again when it was
    // stopped or failed. False for a null or local song, and for one whose file format is no plain
    // extension.
    bool AddSong(ISongInfo* song);
    // AddSong for every element that is a song record; false for an array that cannot be read.
    bool AddSongs(SAFEARRAY* songs);
    // The download folder with its separator, made when missing; a folder that cannot be made is
    // replaced by the default one for good.
    std::u16string GetDownloadFolder();
    // Makes the folder when missing; false (nothing changed) when it is relative or cannot be made.
    bool SetDownloadFolder(const std::u16string& folder);

    // Starts the 300 ms refresh (Schedule, then the counts) for the life of the instance; a second
    // call changes nothing.
    void StartScheduler();
    void StopScheduler();
    bool IsSchedulerRunning() const { return m_timerId != 0; }
    // One refresh of the downloads: every item takes its task's state, failed and downloading rows are
    // redrawn, completed ones move to the downloaded list, and waiting ones start while fewer than
    // MaxDownloadingTaskCount tasks run. Rows are touched only while a page is bound.
    void Schedule();
    // The two tab counts; nothing is redrawn while they stay the same.
    void UpdateBadges();

    // The page: element 22001 of the service page window. BindPage keeps it (null unbinds; the
    // refresh goes on without rows); BindNotify makes the view the receiver of its elements; Init
    // starts the refresh, builds the tab rows and every row of the two lists, and returns 1, or -1
    // without rows when the Settings library gives no texts.
    void BindPage(CBkDiv* page);
    CBkDiv* Page() const { return m_page; }
    void BindNotify();
    int Init();
    BOOL OnNotify(BkNotifyEvent* event) override;

    // The downloading list's item commands by row; nothing for a row without an item.
    void StartItem(LONG row);
    void PauseItem(LONG row);
    void DeleteItemAt(LONG row);
    void DeleteSelectedDownloading();
    // The downloaded list's: records only (the files stay), again from the start, played or added to
    // the default play list.
    void DeleteSelectedDownloaded();
    void RedownloadSelected();
    void PlaySelected(BOOL play);
    // The context menus at a screen point; nothing without a selected row (downloaded list).
    void DownloadedMenu(POINT screen);
    void DownloadingMenu(POINT screen);

    // User-interface thread: looks whether a save of the lists is due or over (a 500 ms timer of the
    // thread that acquired the view calls it).
    void Tick();
    // Whether the lists differ from what was last stored (as of the last Tick).
    bool Unsaved() const { return !(m_seen == m_saved); }

    ULONG m_maxDownloadingTaskCount = 1;
    LONG m_nameRule = SONG_NAME_TITLE_ARTIST;
    int m_pageShown = 0;  // 0 the downloaded list, 1 the downloading list
    CDownloadingList m_downloading;
    CDownloadedList m_downloaded;

private:
    CDownloadView();
    ~CDownloadView();

    void LoadDownloadLists();
    // The lists of a store read only now go before those of this run, which could only add to the
    // empty lists shown; a stored downloading song that this run has too keeps this run's item.
    void PutStoredFirst(const DownloadLists& stored);
    // The rows of both page lists made again from the items.
    void FillRows();
    // The lists as they are stored; ending stops the downloads under way (their text keeps their
    // downloading state), otherwise they go on.
    DownloadLists Snapshot(bool ending = false);
    // At the end: waits for a save under way and saves what is not stored yet.
    void SaveDownloadLists();
    // Joins the saving thread when it is over (or waits for it) and takes its result.
    void Collect(bool wait);
    static void CALLBACK OnSaveTimer(HWND, UINT, UINT_PTR, DWORD);
    void LoadSettings();
    void SaveSettings();

    // The page shown (tab list row) and the lists' visibility.
    void ApplyPage();
    void OnClick(int id, LONG row, POINT point);
    void FillDownloadingRow(LONG row, CDownloadingItem* item);
    // The state icon and action of a row: child k of each shows for state k.
    void UpdateStateIcons(LONG row, LONG state);
    void UpdateProgress(LONG row, CDownloadingItem* item);
    void FillDownloadedRow(LONG row, CDownloadedItem* item);
    void MoveToDownloaded(ISongInfo* song);
    void AppendDownloadingRow(CDownloadingItem* item);
    // The rows of a page list, or null while no page is bound.
    CBkList* List(int id) const;
    std::vector<int> SelectedRows(int id) const;
    std::u16string Text(LPCWSTR key) const;
    UINT TrackMenu(HMENU menu, POINT screen) const;
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD);

    std::u16string m_downloadFolder;
    std::unique_ptr<CDownloadListsDb> m_db;
    CBkDiv* m_page = nullptr;
    UINT_PTR m_timerId = 0;
    CComPtr<IResourceSettings> m_texts;
    bool m_busy = false;

    UINT_PTR m_timer = 0;
    DownloadLists m_saved;  // what the store holds, when m_inStore
    bool m_inStore = false;
    DownloadLists m_seen;  // the lists at the last tick
    DWORD m_lastChange = 0, m_firstUnsaved = 0, m_lastFailure = 0;
    std::thread m_saving;
    std::atomic<bool> m_savingDone{false};
    DownloadLists m_savingLists;
    HRESULT m_savingResult = S_OK;
    bool m_readingAgain = false;  // the saving thread reads an unread store again instead
    DownloadLists m_storedAgain;
    bool m_failing = false;  // told of a failure; quiet until a save succeeds
};
