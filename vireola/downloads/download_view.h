// CDownloadView: the one object of the process that holds the downloads: the downloading and the
// downloaded list, the download options and the download folder. It is loaded from the download
// lists database and the Settings options when the first holder acquires it, and saved when the last
// one releases it. While it lives, changed lists are also saved on a thread of their own a short time
// after the last change (as the play lists are), so a killed program loses only the last few seconds;
// a failed save is told once in the notice strip (until a save succeeds) and tried again. Everything
// else runs on the user-interface thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "interfaces/vireola.h"
#include "vireola/downloads/download_items.h"
#include "vireola/downloads/download_lists_db.h"

// The file name of a download: the names the rule joins (separators and the characters * ? : < > |
// made blanks, control characters dropped, no leading dot, at most 200 characters), a dot and the
// format, cleaned as the copy cleans names (CleanFileName) but keeping the format. Empty when the
// format is no plain extension: such a song is not downloaded. An empty name becomes "未命名".
std::u16string DownloadFileName(const std::u16string& title, const std::u16string& artists,
                                const std::u16string& format, LONG rule);

class CDownloadView {
public:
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

    // One refresh of the downloads, as the download page runs it every 300 ms: every item takes its
    // task's state, completed ones move to the downloaded list, and waiting ones start while fewer
    // than MaxDownloadingTaskCount tasks run.
    void Schedule();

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
    // The lists as they are stored.
    DownloadLists Snapshot();
    // At the end: waits for a save under way and saves what is not stored yet.
    void SaveDownloadLists();
    // Joins the saving thread when it is over (or waits for it) and takes its result.
    void Collect(bool wait);
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD);
    void LoadSettings();
    void SaveSettings();

    std::u16string m_downloadFolder;
    std::unique_ptr<CDownloadListsDb> m_db;

    UINT_PTR m_timer = 0;
    DownloadLists m_saved;  // what the store holds, when m_inStore
    bool m_inStore = false;
    DownloadLists m_seen;  // the lists at the last tick
    DWORD m_lastChange = 0, m_firstUnsaved = 0, m_lastFailure = 0;
    std::thread m_saving;
    std::atomic<bool> m_savingDone{false};
    DownloadLists m_savingLists;
    HRESULT m_savingResult = S_OK;
    bool m_failing = false;  // told of a failure; quiet until a save succeeds
};
