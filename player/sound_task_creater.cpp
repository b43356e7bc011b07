/*
 * Picks and builds the task that plays a song. A song that is not online, or whose file exists on
 * disk, gets a local task. Other songs get an online task, initialised at once when the cache
 * holds the whole song or the link has enough time left. With an expired link the caller receives
 * an uninitialised task and E_PENDING, and the result of the renewal reaches the listener later
 * through the request's events. Init must have run for renewal to work, and the object lock guards
 * the request, listener, cookie and timer shared with those events.
 */
#include "player/sound_task_creater.h"

#include <ctime>
#include <string>

#include "platform/kernel/file.h"
#include "player/com_text.h"
#include "player/http_sound_task.h"
#include "player/local_sound_task.h"
#include "player/song_cache.h"

namespace vireola::player {
namespace {

template <class Task>
HRESULT MakeTask(HWND hwnd, ISongInfo* song, bool init, ISoundTask** out) {
    // CreateInstance returns an object with no references, so the smart pointer below takes the
    // first one and destroys the task if InitTask fails. `out` is written only on success.
    CComObject<Task>* object = nullptr;
    HRESULT hr = CComObject<Task>::CreateInstance(&object);
    if (FAILED(hr))
        return hr;
    CComPtr<ISoundTask> task(object);
    if (init && FAILED(hr = task->InitTask(hwnd, song)))
        return hr;
    *out = task.Detach();
    return S_OK;
}

bool IsFullyCached(const SongCacheKey& key) {
    CComPtr<ICacheMgr> manager;
    CComPtr<ICacheTask> task;
    if (FAILED(GetSongCacheTask(key, manager, task)))
        return false;
    // The size limit itself is excluded: a completed file of 81920 bytes does not count, one of
    // 81921 does.
    const ULONG progress = task->GetProgress();
    return task->IsCachedFileExist() == 1 && task->GetState() == CACHE_TASK_COMPLETED &&
           progress == task->GetTotalCacheFileSize() && progress > CSoundTaskCreater::kSmallestCachedSong;
}

// A completed stub is thrown away so that the online task downloads the song again.
HRESULT DropSmallCacheFile(const SongCacheKey& key, std::u16string* error) {
    CComPtr<ICacheMgr> manager;
    CComPtr<ICacheTask> task;
    HRESULT hr = GetSongCacheTask(key, manager, task, error);
    if (FAILED(hr))
        return hr;
    // A download still under way is kept however small it is, because only a completed file can be
    // a stub.
    const bool stub = task->GetState() == CACHE_TASK_COMPLETED &&
                      task->GetProgress() <= CSoundTaskCreater::kSmallestCachedSong;
    // The manager removes only a task nobody else holds, this reference included.
    task.Release();
    if (stub)
        manager->RemoveCacheFileById(const_cast<LPWSTR>(key.fileId.c_str()));
    return S_OK;
}

}  // namespace

HRESULT CSoundTaskCreater::CreateSoundTask(HWND hwnd, ISongInfo* songinfo, ISoundTask** songTask) {
    if (!songTask)
        return E_POINTER;
    *songTask = nullptr;
    if (!songinfo)
        return E_POINTER;
    LPWSTR pathText = nullptr;
    SongFileSourceEnum source = FILE_SOURCE_UNKNOWN;
    songinfo->get_LocalFilePath(&pathText);
    songinfo->get_SongFileSource(&source);
    const std::u16string path = TakeTaskText(pathText);
    if (source != FILE_SOURCE_HTTP || (!path.empty() && PathFileExistsW(path.c_str())))
        return MakeTask<CLocalSoundTask>(hwnd, songinfo, true, songTask);

    const SongCacheKey key = CacheKeyOf(songinfo);
    // A fully cached song needs no link, so this comes before the expiry check.
    if (IsFullyCached(key))
        return MakeTask<CHttpSoundTask>(hwnd, songinfo, true, songTask);

    ULONG timeOut = 0;
    songinfo->get_TimeOutTime(&timeOut);
    const unsigned long long now = static_cast<unsigned long long>(std::time(nullptr));
    // With `now` at 1000, an expiry of 1120 counts as expired and 1121 is accepted. An expiry of 0
    // always leads to renewal.
    if (timeOut > now + kLinkMargin) {
        std::u16string error;
        HRESULT hr = DropSmallCacheFile(key, &error);
        if (FAILED(hr))
            return Error(error.c_str(), __uuidof(ISoundTaskCreater), hr);
        return MakeTask<CHttpSoundTask>(hwnd, songinfo, true, songTask);
    }

    CComPtr<ISongLinkRequest> request;
    {
        ObjectLock lock(this);
        // The local reference keeps the request alive if Uninit runs on another thread after the
        // lock is released.
        request = request_;
        if (request) {
            linkTime_.Reset();
            linkTime_.Start();
        }
    }
    if (!request)
        return E_FAIL;  // the link cannot be renewed
    HRESULT hr = MakeTask<CHttpSoundTask>(hwnd, songinfo, false, songTask);
    if (FAILED(hr))
        return hr;
    request->RequestSongUrl(songinfo);
    // E_PENDING is a failure code, yet `*songTask` holds a task here that still needs InitTask.
    return E_PENDING;
}

HRESULT CSoundTaskCreater::Init(ICreaterListener* listener) {
    ObjectLock lock(this);
    if (inited_)
        return E_FAIL;
    inited_ = true;
    listener_ = listener;
    CComPtr<ISongLinkRequest> request;
    // `request_` is set only when creating and advising both succeed, so a held request always has
    // a cookie to unadvise with.
    if (SUCCEEDED(CoCreateInstance(CLSID_SongLinkRequest, nullptr, CLSCTX_INPROC_SERVER,
                                   __uuidof(ISongLinkRequest), reinterpret_cast<void**>(&request))) &&
        request &&
        SUCCEEDED(AtlAdvise(request, static_cast<ISongLinkRequestEvents*>(this),
                            __uuidof(ISongLinkRequestEvents), &cookie_)))
        request_ = request;
    return S_OK;
}

HRESULT CSoundTaskCreater::Uninit() {
    CComPtr<ISongLinkRequest> request;
    DWORD cookie = 0;
    {
        ObjectLock lock(this);
        if (!inited_)
            return S_OK;
        inited_ = false;
        listener_.Release();
        // Moves the reference out, so the final release also happens outside the lock.
        request.Attach(request_.Detach());
        std::swap(cookie, cookie_);
    }
    // Outside the lock: the request may be firing an event into this object right now.
    if (request)
        AtlUnadvise(request, __uuidof(ISongLinkRequestEvents), cookie);
    return S_OK;
}

void CSoundTaskCreater::ReportLink(LONG success) {
    CComPtr<ICreaterListener> listener;
    DWORD millisec = 0;
    {
        ObjectLock lock(this);
        linkTime_.Stop();
        millisec = linkTime_.Read();
        listener = listener_;
    }
    // Called without the lock, so the listener may call back into this object. After Uninit the
    // listener is null and a late event is dropped.
    if (listener)
        listener->OnTaskCreated(success, millisec);
}

HRESULT CSoundTaskCreater::OnRequestSongUrlChange(LONG state) {
    if (state == 4)
        ReportLink(1);
    return S_OK;
}

HRESULT CSoundTaskCreater::OnRequestSongUrlError() {
    ReportLink(0);
    return S_OK;
}

OBJECT_ENTRY_AUTO(CLSID_SoundTaskCreater, CSoundTaskCreater)

}  // namespace vireola::player
