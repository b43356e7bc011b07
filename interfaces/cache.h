// The song cache: the cache manager hands out one cache task per song file, and the task downloads
// the song into its cache file. Texts coming out are allocated with CoTaskMemAlloc and freed by the
// caller.
#pragma once

#include "platform/base/guid.h"
#include "platform/com/unknwn.h"

typedef enum CacheTaskState : LONG {
    CACHE_TASK_ERROR = 0,
    CACHE_TASK_STOPPED = 1,
    CACHE_TASK_CONNECTING = 2,
    CACHE_TASK_DOWNLOADING = 3,
    CACHE_TASK_COMPLETED = 4,
} CacheTaskState;

struct ICacheTask : IUnknown {
    virtual LONG GetRefCount() = 0;
    virtual HRESULT OnTimer() = 0;  // speed sampling, about once a second
    virtual void StartTask() = 0;   // starts or resumes the download when stopped
    virtual void UpdateUrl(LPWSTR url) = 0;
    virtual void StopTask() = 0;
    virtual LONG GetState() = 0;  // a CacheTaskState
    virtual ULONG GetTotalCacheFileSize() = 0;
    virtual ULONG GetProgress() = 0;  // bytes downloaded from the start of the file
    virtual ULONG GetSpeed() = 0;
    virtual LONG IsCachedFileExist() = 0;
    virtual LONG IsTaskResuming() = 0;
    virtual LPWSTR GetCacheFileExt() = 0;
    virtual LPWSTR GetCacheFileUrl() = 0;
    virtual LPWSTR GetCacheFileName() = 0;  // the file to read
    virtual LPWSTR GetFinalCacheFileName() = 0;
    virtual LPWSTR GetErrorReason() = 0;
};

struct ICacheMgr : IUnknown {
    virtual HRESULT Init(LPWSTR cacheFolder, ULONG cacheMBytes) = 0;
    virtual HRESULT IsHttpCacheTaskExsit(LPWSTR songFileID, LPWSTR downloadURL, LPWSTR fileExt,
                                         ULONG fileSize, LONG* bExsit, ICacheTask** ppTask) = 0;
    virtual HRESULT GetHttpCacheTask(LPWSTR songFileID, LPWSTR downloadURL, LPWSTR fileExt, ULONG fileSize,
                                     ICacheTask** ppTask) = 0;
    virtual HRESULT RemoveCacheFileById(LPWSTR songFileID) = 0;
};

VIREOLA_DEFINE_UUID(ICacheTask, "daac3dca-0089-4aec-b8af-a92219143eb2");
VIREOLA_GUID_CONST(IID_ICacheTask, "daac3dca-0089-4aec-b8af-a92219143eb2");
VIREOLA_DEFINE_UUID(ICacheMgr, "f211f1b9-cc7f-4684-b462-7d152aad09dc");
VIREOLA_GUID_CONST(IID_ICacheMgr, "f211f1b9-cc7f-4684-b462-7d152aad09dc");

struct CacheMgr;
VIREOLA_DEFINE_UUID(CacheMgr, "c788d244-baa4-4853-8004-577686f955d1");
VIREOLA_GUID_CONST(CLSID_CacheMgr, "c788d244-baa4-4853-8004-577686f955d1");
struct CacheTask;
VIREOLA_DEFINE_UUID(CacheTask, "4f4e9041-c30f-4b1b-8005-4e7ac9b56b9d");
VIREOLA_GUID_CONST(CLSID_CacheTask, "4f4e9041-c30f-4b1b-8005-4e7ac9b56b9d");
