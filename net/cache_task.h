// CCacheTask: fetches one song file into the song cache through a resuming downloader and tells its
// holders how far it got. Only the cache manager makes tasks. A task that failed leaves its file for
// the next task of the song when the downloader can continue it (it keeps a validator), and deletes
// it otherwise.
//
// Threads: the state, counters and speed are atomic; the three names share one lock of their own;
// the object's lock serialises StartTask, UpdateUrl and StopTask, which call the downloader while
// holding it. The downloader's events take no lock of the task.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "interfaces/cache.h"
#include "interfaces/net.h"
#include "platform/atl/atlcom.h"

namespace vireola::net {

// The cache file of a song: the upper-case hexadecimal of the UTF-8 text "<code>-<songFileID>", the
// code given by the extension ("tmp" 01, "mp3" 02, "wma" 03, "aac" 04, any other 00).
std::u16string CacheFileName(const std::u16string& songFileId, const std::u16string& extension);

class ATL_NO_VTABLE CCacheTask : public CComObjectRootEx<CComMultiThreadModel>,
                                 public ICacheTask,
                                 public IHttpDownloaderEvents {
public:
    BEGIN_COM_MAP(CCacheTask)
    COM_INTERFACE_ENTRY(ICacheTask)
    COM_INTERFACE_ENTRY(IHttpDownloaderEvents)
    END_COM_MAP()

    // A new task; its set-up failures leave it in CACHE_TASK_ERROR with the reason. Fails only when
    // no object can be made.
    static HRESULT Create(const std::u16string& folder, const std::u16string& songFileId,
                          const std::u16string& url, const std::u16string& extension, ULONG fileSize,
                          ICacheTask** task);
    void FinalRelease();

    LONG GetRefCount() override;
    HRESULT OnTimer() override;
    void StartTask() override;
    void UpdateUrl(LPWSTR url) override;
    void StopTask() override;
    LONG GetState() override { return m_state; }
    ULONG GetTotalCacheFileSize() override { return m_total; }
    ULONG GetProgress() override { return m_progress; }
    ULONG GetSpeed() override { return m_speed; }
    LONG IsCachedFileExist() override { return m_cachedExists; }
    LONG IsTaskResuming() override { return m_resuming; }
    LPWSTR GetCacheFileExt() override;
    LPWSTR GetCacheFileUrl() override;
    LPWSTR GetCacheFileName() override;
    LPWSTR GetFinalCacheFileName() override;
    LPWSTR GetErrorReason() override;

    void OnDownloadComplete(LONG status) override;
    void OnDownloadFailed(LONG errNum, LPWSTR errDescrip) override;
    void OnDownloadConnect() override;
    void OnProgressChanged(ULONG curBytes, ULONG totalBytes) override;

private:
    void Setup(ULONG fileSize);
    void SetError(const std::u16string& reason);
    void Unadvise();
    std::u16string Name(const std::u16string& field);

    std::u16string m_folder, m_songFileId, m_url, m_extension;  // fixed after the set-up
    std::mutex m_nameLock;
    std::u16string m_tempName, m_finalName, m_errorReason;
    std::atomic<LONG> m_state{CACHE_TASK_STOPPED};
    std::atomic<ULONG> m_progress{0}, m_total{0}, m_speed{0};
    std::atomic<LONG> m_cachedExists{0}, m_resuming{0};
    HANDLE m_tempFile = INVALID_HANDLE_VALUE;
    CComPtr<IHttpDownloader> m_downloader;
    std::atomic<DWORD> m_cookie{0};
    ULONG m_lastBytes = 0;  // the manager's thread only
    DWORD m_lastTick = 0;
};

}  // namespace vireola::net
