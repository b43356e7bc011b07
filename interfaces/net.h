// The Net type library besides the song cache (interfaces/cache.h): the resuming downloader, the
// download task of a user download with its usage report, and the asynchronous file copier.
//
// Texts coming out are allocated with CoTaskMemAlloc and freed by the caller.
#pragma once

#include "interfaces/bedrock.h"
#include "interfaces/cache.h"
#include "platform/base/guid.h"

// Fetches one file over HTTP GET into a local file, continuing what an earlier attempt left.
struct IHttpDownloader : IUnknown {
    virtual void Init(LPWSTR url, LPWSTR savePath) = 0;
    virtual void UpdateUrl(LPWSTR url) = 0;  // for the next start
    virtual void StartDownload() = 0;
    // No event fires once it has returned (except to a caller inside an event of this downloader).
    virtual void StopDownload() = 0;
    virtual ULONG GetTotalFileSize() = 0;
    virtual ULONG GetDownloadedSize() = 0;
    virtual LONG IsResumingDownload() = 0;
};

// Fired on the HTTP layer's thread, or on the caller's thread for a download that cannot start, while
// the downloader's lock is held: a listener may call the downloader, but must not wait for another
// thread that calls it.
struct IHttpDownloaderEvents : IUnknown {
    virtual void OnDownloadComplete(LONG status) = 0;
    virtual void OnDownloadFailed(LONG errNum, LPWSTR errDescrip) = 0;
    virtual void OnDownloadConnect() = 0;
    virtual void OnProgressChanged(ULONG curBytes, ULONG totalBytes) = 0;
};

typedef enum DownTaskState : LONG {
    DOWN_TASK_ERROR = 0,
    DOWN_TASK_STOPPED = 1,
    DOWN_TASK_WAITING = 2,
    DOWN_TASK_SELECTING = 3,
    DOWN_TASK_DOWNLOADING = 4,
    DOWN_TASK_COMPLETED = 5,
} DownTaskState;

// One user download: a fresh link when the stored one expires, the transfer through the song cache,
// the copy to the song record's LocalFilePath. Failing methods also set the error information.
struct IDownloadTask : IUnknown {
    virtual HRESULT InitDownloadTask(ISongInfo* songInfo) = 0;
    virtual HRESULT PreStartTask() = 0;
    virtual HRESULT StartTask(LPWSTR url, LPWSTR songFileID, LPWSTR userID) = 0;
    virtual HRESULT StartTask2(LPWSTR userID) = 0;
    virtual HRESULT StopTask() = 0;
    virtual LONG GetState() = 0;  // a DownTaskState
    virtual HRESULT GetDownloadSongFileID(LPWSTR* songFileID) = 0;
    virtual ULONG GetDownloadSpeed() = 0;       // KiB per second
    virtual ULONG GetDownloadPercentage() = 0;  // 100 only once the copy is done
    virtual LONG IsCachedFileExist() = 0;
    virtual LONG IsTaskResuming() = 0;
    virtual LPWSTR GetErrorReason() = 0;
    virtual HRESULT GetDownloadSongInfo(ISongInfo** songInfo) = 0;  // a clone
};

// The usage report of one download.
struct IDownloadFeedbacker : IUnknown {
    virtual HRESULT InitFeedbacker(ISongInfo* songInfo) = 0;
    virtual HRESULT SetSongLinkTimeInfo(ULONG dwMillisec, LONG suc) = 0;
    virtual HRESULT FeedbackDownloadStarted(LONG isCacheExist, LONG isResuming, LPWSTR userID) = 0;
    virtual HRESULT FeedbackDownloadComplete() = 0;
    virtual HRESULT FeedbackDownloadError(LPWSTR reason) = 0;
};

typedef enum AsyncFileCopierState : LONG {
    ACOPY_STATE_ERROR = -1,
    ACOPY_STATE_NOTSTART = 0,
    ACOPY_STATE_COPING = 1,
    ACOPY_STATE_COMPLETE = 2,
} AsyncFileCopierState;

// Copies one file on a thread of its own, to a free name: an existing file is never overwritten.
struct IAsyncFileCopier : IUnknown {
    virtual void StartCopy(LPWSTR sourcePath, LPWSTR destPath) = 0;
    virtual void Cancel() = 0;
    virtual HRESULT GetFinalDestPath(LPWSTR* destPath) = 0;
    virtual HRESULT GetState(AsyncFileCopierState* state) = 0;
    virtual HRESULT GetErrorInfo(LONG* errNum, LPWSTR* descrip) = 0;
};

VIREOLA_DEFINE_UUID(IHttpDownloader, "7282c816-3c60-4c90-bdd3-febd1d18f5d5");
VIREOLA_DEFINE_UUID(IHttpDownloaderEvents, "e4bc2d81-dfd2-46af-88ec-cd63d2cc2a19");
VIREOLA_DEFINE_UUID(IDownloadTask, "dbe9f6b0-794e-447f-9435-05905826a191");
VIREOLA_DEFINE_UUID(IDownloadFeedbacker, "62a81317-4e43-4764-9c15-590a5caf83bf");
VIREOLA_DEFINE_UUID(IAsyncFileCopier, "1407c198-08e4-4ddc-b951-49ee71ee1700");

VIREOLA_GUID_CONST(LIBID_QuilNet, "152ffff8-4891-4428-8ecb-9fa59c459da4");
VIREOLA_GUID_CONST(CLSID_HttpDownloader, "339b666c-1fd6-4c98-a526-1ae99599f076");
VIREOLA_GUID_CONST(CLSID_DownloadTask, "b48d7a29-fadc-4698-b5c4-a99a1bd6fcf7");
VIREOLA_GUID_CONST(CLSID_DownloadFeedbacker, "24bcc9d6-5f27-4d64-935b-f78c461580be");
VIREOLA_GUID_CONST(CLSID_AsyncFileCopier, "26ec6b6e-e494-49be-8be1-278a7699d40f");
