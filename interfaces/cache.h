// What the player uses of the song cache: the cache manager hands out one cache task per song file,
// and the task downloads the song into its cache file. Texts coming out are allocated with
// CoTaskMemAlloc and freed by the caller.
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
    virtual HRESULT StartTask() = 0;  // starts or resumes the download when stopped
    virtual HRESULT UpdateUrl(LPCWSTR url) = 0;
    virtual HRESULT StopTask() = 0;
    virtual CacheTaskState GetState() = 0;
    virtual DWORD GetTotalCacheFileSize() = 0;
    virtual DWORD GetProgress() = 0;  // bytes downloaded from the start of the file
    virtual LONG IsCachedFileExist() = 0;
    virtual LONG IsTaskResuming() = 0;
    virtual LPWSTR GetCacheFileExt() = 0;
    virtual LPWSTR GetCacheFileUrl() = 0;
    virtual LPWSTR GetCacheFileName() = 0;  // the finished file when it exists, else the one written
    virtual LPWSTR GetErrorReason() = 0;
};

struct ICacheMgr : IUnknown {
    virtual HRESULT GetHttpCacheTask(LPCWSTR songFileID, LPCWSTR downloadURL, LPCWSTR fileExt, DWORD fileSize,
                                     ICacheTask** ppTask) = 0;
    virtual HRESULT RemoveCacheFileById(LPCWSTR songFileID) = 0;
};

VIREOLA_DEFINE_UUID(ICacheTask, "5b1f0e57-8c1a-4d0e-9a43-2f6c7d1e3b90");
VIREOLA_DEFINE_UUID(ICacheMgr, "c4a9e2d1-7b36-4f85-a0e2-91d3b5c6f7a8");
VIREOLA_GUID_CONST(IID_ICacheMgr, "c4a9e2d1-7b36-4f85-a0e2-91d3b5c6f7a8");

struct CacheMgr;
VIREOLA_DEFINE_UUID(CacheMgr, "e07b3c4d-2a91-4c6f-8d15-b3a4f9e2c610");
VIREOLA_GUID_CONST(CLSID_CacheMgr, "e07b3c4d-2a91-4c6f-8d15-b3a4f9e2c610");
