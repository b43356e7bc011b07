// CDownloadTask: one user download. It renews the song's link when the stored one is about to
// expire, lets the song cache do the transfer (sharing the player's cache task of the same song),
// copies the finished cache file to the record's LocalFilePath and feeds the download's usage report.
//
// Threads: the task lock serialises the methods, the song-link events and the poll, which runs every
// 500 ms on the timer queue's timer thread while the transfer or the copy goes on. StopTask and the
// end of the task wait for a poll under way without holding the lock (a poll that finds the task
// stopping returns at once); the link request is dropped outside the lock too, since dropping it
// waits for its HTTP thread, which may be waiting for the lock inside a link event.
#pragma once

#include <atomic>
#include <string>

#include "interfaces/casual.h"
#include "interfaces/net.h"
#include "platform/atl/atlcom.h"

namespace vireola::net {

class ATL_NO_VTABLE CDownloadTask : public CComObjectRootEx<CComMultiThreadModel>,
                                    public CComCoClass<CDownloadTask, &CLSID_DownloadTask>,
                                    public ISupportErrorInfoImpl<&__uuidof(IDownloadTask)>,
                                    public IDownloadTask {
public:
    BEGIN_COM_MAP(CDownloadTask)
    COM_INTERFACE_ENTRY(IDownloadTask)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    void FinalRelease();

    HRESULT InitDownloadTask(ISongInfo* songInfo) override;
    HRESULT PreStartTask() override;
    HRESULT StartTask(LPWSTR url, LPWSTR songFileID, LPWSTR userID) override;
    // Always S_OK; a transfer that cannot start puts the task in DOWN_TASK_ERROR with the reason.
    HRESULT StartTask2(LPWSTR userID) override;
    HRESULT StopTask() override;
    LONG GetState() override;
    HRESULT GetDownloadSongFileID(LPWSTR* songFileID) override;
    ULONG GetDownloadSpeed() override;
    ULONG GetDownloadPercentage() override;
    LONG IsCachedFileExist() override;
    LONG IsTaskResuming() override;
    LPWSTR GetErrorReason() override;
    HRESULT GetDownloadSongInfo(ISongInfo** songInfo) override;

    // The song-link events, which reach the task through a sink that holds no reference to it.
    HRESULT OnRequestSongUrlChange(LONG state);
    HRESULT OnRequestSongUrlError();

    // The time between two polls (tests shorten it); affects timers made afterwards.
    static void SetPollPeriod(DWORD ms);

private:
    class LinkSink;

    // Under the lock: the transfer's start from the record's fields; a record it cannot use puts the
    // task in DOWN_TASK_ERROR.
    HRESULT StartCache();
    // Under the lock: polls, starts the cache task and reports the start.
    HRESULT BeginTransfer();
    HRESULT Fail(const std::u16string& reason);
    void EndPoll();
    void Poll();
    static void CALLBACK PollCallback(PVOID task, BOOLEAN);
    void StartLinkTiming();
    void StopLinkTiming();
    std::u16string SongText(HRESULT (ISongInfo::*get)(LPWSTR*));

    bool m_awaitingLink = true;
    std::u16string m_userId;
    DWORD m_linkCookie = 0;
    CComPtr<ISongLinkRequest> m_linkRequest;
    CComPtr<IUnknown> m_linkSinkHeld;
    LinkSink* m_linkSink = nullptr;  // owned through m_linkSinkHeld
    bool m_sizePending = false;
    DWORD m_linkStartTick = 0;
    ULONG m_linkTime = 0;
    bool m_linkTiming = false;
    std::atomic<LONG> m_state{DOWN_TASK_STOPPED};
    std::u16string m_songFileId;
    CComPtr<ISongInfo> m_song;
    CComPtr<ICacheTask> m_cacheTask;
    CComPtr<IAsyncFileCopier> m_copier;
    std::u16string m_errorReason;
    LONG m_lastCacheState = CACHE_TASK_STOPPED;
    LONG m_lastCopyState = ACOPY_STATE_NOTSTART;
    CComPtr<IDownloadFeedbacker> m_report;
    HANDLE m_timer = nullptr;
    int m_stopping = 0;  // StopTask calls waiting for a poll
};

}  // namespace vireola::net
