/*
 * Runs one user download in three stages: get a song link, fetch the file through a cache task,
 * copy it to its destination. InitDownloadTask comes first and sets the song, the report and the
 * copier. StartTask2 uses the stored link or requests one, whose answer arrives through LinkSink;
 * StartTask takes a given link after PreStartTask. Both routes meet in BeginTransfer, which starts
 * a timer, and Poll then follows the cache task and after it the copier until the task completes,
 * fails or stops. The object's lock guards these steps, but StopTask waits for callbacks outside
 * it.
 */
#include "net/download_task.h"

#include <time.h>

#include <mutex>

#include "common/file_names.h"
#include "common/http_event_sink.h"
#include "net/async_file_copier.h"
#include "net/download_feedbacker.h"
#include "net/net_text.h"
#include "platform/com/objbase.h"
#include "platform/kernel/timer_queue.h"

namespace vireola::net {

namespace {

// Milliseconds between polls. It is read when a timer is created, so a change leaves a running
// timer as it is.
std::atomic<DWORD> g_pollPeriod{500};
// A link must stay valid this much longer for the stored one to be used.
constexpr ULONG kLinkMarginSeconds = 120;

}  // namespace

// Forwards the song-link events to the task while it lives, without keeping it alive: the request
// holds its sinks, and the task holds the request.
class CDownloadTask::LinkSink : public CComObjectRootEx<CComMultiThreadModel>, public ISongLinkRequestEvents {
public:
    BEGIN_COM_MAP(LinkSink)
    COM_INTERFACE_ENTRY(ISongLinkRequestEvents)
    END_COM_MAP()

    void Attach(CDownloadTask* task) {
        std::lock_guard lock(m_mutex);
        m_task = task;
    }
    void Detach() { Attach(nullptr); }

    HRESULT OnRequestSongUrlChange(LONG state) override {
        return Forward([state](CDownloadTask* task) { return task->OnRequestSongUrlChange(state); });
    }
    HRESULT OnRequestSongUrlError() override {
        return Forward([](CDownloadTask* task) { return task->OnRequestSongUrlError(); });
    }

private:
    template <class Call>
    HRESULT Forward(Call&& call) {
        CDownloadTask* task;
        {
            std::lock_guard lock(m_mutex);
            // The pointer is read and the task pinned under one lock. FinalRelease has to take the
            // same lock in Detach, so the task can't be freed between the two; one whose count has
            // already run out is not revived and the event is dropped.
            task = m_task && TryAddRef(m_task->m_dwRef) ? m_task : nullptr;
        }
        if (!task)
            return S_OK;
        const HRESULT hr = call(task);
        // Must stay outside m_mutex: this may be the last reference, and FinalRelease then calls
        // Detach, which locks m_mutex again.
        task->GetUnknown()->Release();
        return hr;
    }

    std::mutex m_mutex;
    CDownloadTask* m_task = nullptr;
};

void CDownloadTask::SetPollPeriod(DWORD ms) {
    g_pollPeriod = ms;
}

void CDownloadTask::FinalRelease() {
    // Detached first, so that an event arriving during the teardown finds no task.
    if (m_linkSink)
        m_linkSink->Detach();
    if (m_linkRequest && m_linkCookie)
        AtlUnadvise(m_linkRequest, __uuidof(ISongLinkRequestEvents), m_linkCookie);
    m_linkRequest.Release();
    // A timer callback that has just begun still reads m_dwRef of this object, so the memory must
    // outlast it. The cache task and copier are released only after the wait.
    HANDLE timer = std::exchange(m_timer, nullptr);
    // Waits for a poll under way, unless this is that poll (then the timer goes when it returns).
    if (timer)
        DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
    m_cacheTask.Release();
    m_copier.Release();
}

// Callers hold the object's lock. The reason is stored before the state, and the failing result
// can be returned as it is.
HRESULT CDownloadTask::Fail(const std::u16string& reason) {
    m_errorReason = reason;
    m_state = DOWN_TASK_ERROR;
    return Error(reason.c_str(), E_FAIL);
}

// A missing song and a failing getter both give an empty string, which callers treat as a missing
// value.
std::u16string CDownloadTask::SongText(HRESULT (ISongInfo::*get)(LPWSTR*)) {
    LPWSTR text = nullptr;
    if (!m_song || FAILED((m_song->*get)(&text)))
        return {};
    return TakeText(text);
}

HRESULT CDownloadTask::InitDownloadTask(ISongInfo* songInfo) {
    ObjectLock lock(this);
    if (m_state != DOWN_TASK_STOPPED)
        return Error(u"can't init task when downloading", E_FAIL);
    m_song = songInfo;
    m_songFileId = SongText(&ISongInfo::get_SongFileID);
    if (m_songFileId.empty())
        return Error(u"empty song file id", E_INVALIDARG);
    CComPtr<IFeedbackMgr> sender;
    if (FAILED(sender.CoCreateInstance(CLSID_FeedbackMgr, nullptr, CLSCTX_INPROC_SERVER)))
        return Error(u"create feedbackmgr failed", E_FAIL);
    CComObject<CDownloadFeedbacker>* report = nullptr;
    if (FAILED(CComObject<CDownloadFeedbacker>::CreateInstance(&report)))
        return Error(u"create download feedback failed", E_FAIL);
    m_report = report;
    // The report is filled before the sender gets it, so the sender doesn't meet one without song
    // data.
    m_report->InitFeedbacker(songInfo);
    sender->AddFeedbackObject(report);
    CComObject<CAsyncFileCopier>* copier = nullptr;
    m_copier.Release();
    // A failure here doesn't fail the set-up: m_copier stays null, and Poll turns that into the
    // error "no file copier" once the cache file is complete.
    if (SUCCEEDED(CComObject<CAsyncFileCopier>::CreateInstance(&copier)))
        m_copier = copier;
    // Makes GetDownloadPercentage write the real size into the song as soon as bytes have arrived.
    m_sizePending = true;
    return S_OK;
}

HRESULT CDownloadTask::PreStartTask() {
    ObjectLock lock(this);
    if (m_state != DOWN_TASK_STOPPED)
        return Error(u"can't prestart when downloading", E_FAIL);
    if (m_songFileId.empty())
        return Error(u"empty song file id", E_INVALIDARG);
    // StartTask accepts only this state. StopTask takes a waiting task back to stopped.
    m_state = DOWN_TASK_WAITING;
    return S_OK;
}

HRESULT CDownloadTask::StartTask(LPWSTR url, LPWSTR songFileID, LPWSTR userID) {
    ObjectLock lock(this);
    if (m_state != DOWN_TASK_WAITING)
        return Error(u"start task requires prestart first", E_FAIL);
    // m_cacheTask survives a stop, so this way of starting works once per object. StartTask2 makes
    // no such check, and StartCache replaces the cache task.
    if (m_cacheTask)
        return Error(u"can't start task twice", E_FAIL);
    const std::u16string link = TextArg(url), id = TextArg(songFileID);
    if (link.empty())
        return Error(u"empty url", E_FAIL);
    CComPtr<ICacheMgr> cache;
    if (FAILED(cache.CoCreateInstance(CLSID_CacheMgr, nullptr, CLSCTX_INPROC_SERVER)))
        return Error(u"create cache mgr failed", E_FAIL);
    m_userId = TextArg(userID);
    // m_song can't be null here: the waiting state needs a non-empty m_songFileId, which
    // InitDownloadTask reads from the song itself.
    m_song->put_SongURL(link.c_str());
    m_song->put_SongFileID(id.c_str());
    m_songFileId = id;
    std::u16string format = SongText(&ISongInfo::get_FileFormat);
    ULONG size = 0;
    m_song->get_FileSize(&size);
    CComPtr<ICacheTask> task;
    HRESULT hr = cache->GetHttpCacheTask(const_cast<LPWSTR>(id.c_str()), const_cast<LPWSTR>(link.c_str()),
                                         const_cast<LPWSTR>(format.c_str()), size, &task);
    // The state is still waiting and m_cacheTask still null, so the caller can start again or
    // stop.
    if (FAILED(hr))
        return hr;
    m_cacheTask = task;
    return BeginTransfer();
}

HRESULT CDownloadTask::StartTask2(LPWSTR userID) {
    ObjectLock lock(this);
    m_userId = TextArg(userID);
    ULONG timeOut = 0;
    if (m_song)
        m_song->get_TimeOutTime(&timeOut);
    // The 64-bit sum can't wrap. With the clock at 1,000,000 a link that ends at 1,000,121 is
    // used, while one that ends at 1,000,120 is requested anew. Without a song timeOut stays 0 and
    // the request path is taken.
    if (ULONGLONG(timeOut) > ULONGLONG(time(nullptr)) + kLinkMarginSeconds) {
        m_awaitingLink = false;
        if (FAILED(StartCache()) && m_state != DOWN_TASK_ERROR)
            Fail(m_errorReason.empty() ? u"can't start the transfer" : m_errorReason);
        return S_OK;
    }
    m_awaitingLink = true;
    // StopTask takes the request away, so one found here belongs to a start that was not stopped,
    // and no second one is made.
    if (m_linkRequest)
        return S_OK;
    CComPtr<ISongLinkRequest> request;
    CComObject<LinkSink>* sink = nullptr;
    if (!m_song || FAILED(request.CoCreateInstance(CLSID_SongLinkRequest, nullptr, CLSCTX_INPROC_SERVER)) ||
        FAILED(CComObject<LinkSink>::CreateInstance(&sink))) {
        Fail(u"create song link request failed");
        return S_OK;
    }
    m_linkSinkHeld = sink->GetUnknown();
    m_linkSink = sink;
    m_linkSink->Attach(this);
    m_linkRequest = request;
    AtlAdvise(m_linkRequest, static_cast<ISongLinkRequestEvents*>(sink), __uuidof(ISongLinkRequestEvents),
              &m_linkCookie);
    // State and clock are set before the request goes out, because OnRequestSongUrlChange and
    // OnRequestSongUrlError drop an answer unless the task is selecting.
    m_state = DOWN_TASK_SELECTING;
    m_linkTime = 0;
    StartLinkTiming();
    m_linkRequest->RequestSongUrl(m_song);
    return S_OK;
}

HRESULT CDownloadTask::StopTask() {
    CComPtr<ISongLinkRequest> request;
    DWORD cookie = 0;
    HANDLE timer;
    {
        ObjectLock lock(this);
        // The request and the timer are taken out under the lock but torn down after it is
        // released. Poll needs this lock, so waiting for a running poll while holding it would
        // deadlock.
        request.Attach(m_linkRequest.Detach());
        cookie = std::exchange(m_linkCookie, 0);
        timer = std::exchange(m_timer, nullptr);
        // While the lock is free, a poll or link answer that gets it sees this and does nothing.
        // It is a count, not a flag, because two StopTask calls may overlap and the first to
        // finish must not clear the mark of the other.
        ++m_stopping;
    }
    if (request && cookie)
        AtlUnadvise(request, __uuidof(ISongLinkRequestEvents), cookie);
    request.Release();
    if (timer)
        DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);

    ObjectLock lock(this);
    --m_stopping;
    switch (m_state) {
        case DOWN_TASK_ERROR:
            return Error(u"task is in error state", E_FAIL);
        case DOWN_TASK_WAITING:
            m_awaitingLink = false;
            m_state = DOWN_TASK_STOPPED;
            break;
        case DOWN_TASK_SELECTING:
            StopLinkTiming();
            m_state = DOWN_TASK_STOPPED;
            break;
        // This state covers both the transfer and the copy that follows it, so both are told to
        // end.
        case DOWN_TASK_DOWNLOADING:
            if (m_cacheTask)
                m_cacheTask->StopTask();
            if (m_copier)
                m_copier->Cancel();
            m_state = DOWN_TASK_STOPPED;
            break;
        default:
            break;
    }
    return S_OK;
}

LONG CDownloadTask::GetState() {
    return m_state;
}

HRESULT CDownloadTask::GetDownloadSongFileID(LPWSTR* songFileID) {
    if (!songFileID)
        return E_POINTER;
    ObjectLock lock(this);
    *songFileID = TaskCopy(m_songFileId);
    return S_OK;
}

ULONG CDownloadTask::GetDownloadSpeed() {
    ObjectLock lock(this);
    return m_cacheTask ? m_cacheTask->GetSpeed() : 0;
}

ULONG CDownloadTask::GetDownloadPercentage() {
    ObjectLock lock(this);
    if (m_state == DOWN_TASK_COMPLETED)
        return 100;
    if (m_state != DOWN_TASK_DOWNLOADING)
        return 0;
    if (!m_cacheTask)
        return 99;
    const ULONG progress = m_cacheTask->GetProgress(), total = m_cacheTask->GetTotalCacheFileSize();
    // The total may change after it was recorded. If the song holds 1,000 and the total becomes
    // 1,200, this call notices the difference below and sets m_sizePending, and the next call with
    // progress writes 1,200.
    if (m_sizePending && progress > 0) {
        m_sizePending = false;
        m_song->put_FileSize(total);
    }
    ULONG recorded = 0;
    m_song->get_FileSize(&recorded);
    if (recorded != total)
        m_sizePending = true;
    if (total == 0)
        return 0;
    // Computed in double because progress * 100 passes 32 bits from about 43 million bytes. The
    // cap at 99 keeps 100 for the completed state: with all bytes fetched the copy is still to
    // come.
    return std::min<ULONG>(99, static_cast<ULONG>(double(progress) * 100.0 / double(total)));
}

LONG CDownloadTask::IsCachedFileExist() {
    ObjectLock lock(this);
    // m_cacheTask outlives a stop or an error, so the state decides whether its answer still
    // applies; in other states the result is 0.
    const bool transferring = m_state == DOWN_TASK_DOWNLOADING || m_state == DOWN_TASK_COMPLETED;
    return transferring && m_cacheTask ? m_cacheTask->IsCachedFileExist() : 0;
}

LONG CDownloadTask::IsTaskResuming() {
    ObjectLock lock(this);
    const bool transferring = m_state == DOWN_TASK_DOWNLOADING || m_state == DOWN_TASK_COMPLETED;
    return transferring && m_cacheTask ? m_cacheTask->IsTaskResuming() : 0;
}

LPWSTR CDownloadTask::GetErrorReason() {
    ObjectLock lock(this);
    return TaskCopy(m_errorReason);
}

HRESULT CDownloadTask::GetDownloadSongInfo(ISongInfo** songInfo) {
    if (!songInfo)
        return E_POINTER;
    *songInfo = nullptr;
    ObjectLock lock(this);
    return m_song ? m_song->GetClone(songInfo) : E_FAIL;
}

HRESULT CDownloadTask::OnRequestSongUrlChange(LONG state) {
    ObjectLock lock(this);
    // An answer that comes after a stop or a restart starts nothing.
    if (state != 4 || !m_awaitingLink || m_state != DOWN_TASK_SELECTING || m_stopping)
        return S_OK;
    StopLinkTiming();
    if (m_report)
        m_report->SetSongLinkTimeInfo(m_linkTime, 1);
    if (FAILED(StartCache()) && m_state != DOWN_TASK_ERROR)
        Fail(m_errorReason.empty() ? u"can't start the transfer" : m_errorReason);
    return S_OK;
}

HRESULT CDownloadTask::OnRequestSongUrlError() {
    ObjectLock lock(this);
    if (m_state != DOWN_TASK_SELECTING || m_stopping)
        return S_OK;
    StopLinkTiming();
    if (m_report) {
        // The link time goes in first, because FeedbackDownloadError builds the report's content
        // at once.
        m_report->SetSongLinkTimeInfo(m_linkTime, 0);
        m_report->FeedbackDownloadError(const_cast<LPWSTR>(u"song link select error"));
    }
    return Fail(u"song link select error");
}

// Runs under the caller's lock. Unusable song data goes through Fail and sets the error state; a
// failure of the cache manager leaves the state alone and at most records a reason. The callers
// therefore check the state and call Fail themselves, with a general reason when none was
// recorded.
HRESULT CDownloadTask::StartCache() {
    const std::u16string format = SongText(&ISongInfo::get_FileFormat);
    const std::u16string id = SongText(&ISongInfo::get_SongFileID);
    const std::u16string url = SongText(&ISongInfo::get_SongURL);
    ULONG size = 0;
    if (m_song)
        m_song->get_FileSize(&size);
    if (id.empty())
        return Fail(u"empty songfile id");
    if (url.empty())
        return Fail(u"empty song url ");
    if (format.empty())
        return Fail(u"empty song ext");
    // The service names the format; it is only ever taken as a plain extension.
    if (!IsPlainExtension(format))
        return Fail(u"invalid song ext");
    CComPtr<ICacheMgr> cache;
    HRESULT hr = cache.CoCreateInstance(CLSID_CacheMgr, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr)) {
        m_errorReason = u"create cache mgr failed";
        return Error(m_errorReason.c_str(), hr);
    }
    CComPtr<ICacheTask> task;
    hr = cache->GetHttpCacheTask(const_cast<LPWSTR>(id.c_str()), const_cast<LPWSTR>(url.c_str()),
                                 const_cast<LPWSTR>(format.c_str()), size, &task);
    if (FAILED(hr)) {
        CComPtr<IErrorInfo> info;
        BSTR description = nullptr;
        // Error information belongs to the calling thread, so it is fetched straight after the
        // failed call. The description is ours to free, and SysFreeString accepts null.
        if (GetErrorInfo(0, &info) == S_OK && SUCCEEDED(info->GetDescription(&description)) && description)
            m_errorReason = description;
        SysFreeString(description);
        return hr;
    }
    m_cacheTask = task;
    // Should the manager return a task it already had, its downloader would still hold an earlier
    // link, so the current one is passed on before the start.
    m_cacheTask->UpdateUrl(const_cast<LPWSTR>(url.c_str()));
    return BeginTransfer();
}

HRESULT CDownloadTask::BeginTransfer() {
    // A restarted task looks at its cache task and copier afresh.
    m_lastCacheState = CACHE_TASK_STOPPED;
    m_lastCopyState = ACOPY_STATE_NOTSTART;
    const DWORD period = g_pollPeriod;
    // A timer that is already running is reused. A new one first fires after a full period, and
    // its poll has to wait for the lock held here, so it can't act on a half-made start.
    if (!m_timer && !CreateTimerQueueTimer(&m_timer, nullptr, &CDownloadTask::PollCallback, this, period,
                                           period, WT_EXECUTEINTIMERTHREAD)) {
        m_timer = nullptr;
        return Fail(u"can't start polling the download");
    }
    m_state = DOWN_TASK_DOWNLOADING;
    if (m_report)
        m_report->FeedbackDownloadStarted(m_cacheTask->IsCachedFileExist(), m_cacheTask->IsTaskResuming(),
                                          const_cast<LPWSTR>(m_userId.c_str()));
    // For a song already in the cache this call does nothing. The first poll then sees completed
    // against the stopped value set above, takes it as a change and starts the copy.
    m_cacheTask->StartTask();
    return S_OK;
}

void CALLBACK CDownloadTask::PollCallback(PVOID task, BOOLEAN) {
    auto* self = static_cast<CDownloadTask*>(task);
    // A task on its way out is not polled; a pinned one may end here (its timer then goes when this
    // returns).
    if (!TryAddRef(self->m_dwRef))
        return;
    // Poll calls COM objects from a timer thread, which may not have entered COM; the pair of
    // calls covers just this poll.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    self->Poll();
    CoUninitialize();
    self->GetUnknown()->Release();
}

void CDownloadTask::EndPoll() {
    // A null event means don't wait. This runs inside the timer's own callback, and waiting for
    // that callback to end would never return.
    if (HANDLE timer = std::exchange(m_timer, nullptr))
        DeleteTimerQueueTimer(nullptr, timer, nullptr);
}

void CDownloadTask::Poll() {
    ObjectLock lock(this);
    if (m_stopping || m_state != DOWN_TASK_DOWNLOADING || !m_cacheTask)
        return;
    const LONG cacheState = m_cacheTask->GetState();
    // Acts only when the cache state changes, so each error is reported and each copy started once
    // per transfer. The copier is first looked at one poll after the copy began.
    if (cacheState != m_lastCacheState) {
        m_lastCacheState = cacheState;
        switch (cacheState) {
            case CACHE_TASK_ERROR:
                EndPoll();
                m_errorReason = TakeText(m_cacheTask->GetErrorReason());
                m_state = DOWN_TASK_ERROR;
                if (m_report)
                    m_report->FeedbackDownloadError(const_cast<LPWSTR>(m_errorReason.c_str()));
                break;
            case CACHE_TASK_STOPPED:
                // StopTask sets m_state itself and Poll then returns early, so a stop seen here
                // was made by another user of the cache task.
                EndPoll();
                m_state = DOWN_TASK_STOPPED;
                break;
            case CACHE_TASK_COMPLETED:
                if (m_copier) {
                    LPWSTR source = m_cacheTask->GetCacheFileName();
                    // Read only now, so a destination changed during the download still counts.
                    const std::u16string dest = SongText(&ISongInfo::get_LocalFilePath);
                    m_copier->StartCopy(source, const_cast<LPWSTR>(dest.c_str()));
                    CoTaskMemFree(source);
                }
                break;
            default:
                break;
        }
        return;
    }
    if (m_lastCacheState != CACHE_TASK_COMPLETED)
        return;
    // Begins as an error so that a missing copier takes the error branch below.
    AsyncFileCopierState copyState = ACOPY_STATE_ERROR;
    if (m_copier)
        m_copier->GetState(&copyState);
    if (copyState == m_lastCopyState)
        return;
    m_lastCopyState = copyState;
    switch (copyState) {
        case ACOPY_STATE_ERROR: {
            LONG number = 0;
            LPWSTR description = nullptr;
            if (m_copier)
                m_copier->GetErrorInfo(&number, &description);
            // A cancelled copy counts as a stop: the state goes to stopped and the report gets no
            // error. The description is freed here because only the other path hands it to
            // TakeText.
            if (number == ERROR_REQUEST_ABORTED) {
                CoTaskMemFree(description);
                m_state = DOWN_TASK_STOPPED;
                break;
            }
            m_errorReason = m_copier ? TakeText(description) : std::u16string(u"no file copier");
            m_state = DOWN_TASK_ERROR;
            if (m_report)
                m_report->FeedbackDownloadError(const_cast<LPWSTR>(m_errorReason.c_str()));
            break;
        }
        // BeginTransfer presets m_lastCopyState to this value, so the case is reached only when
        // the copier falls back to it from another state.
        case ACOPY_STATE_NOTSTART:
            m_state = DOWN_TASK_STOPPED;
            break;
        case ACOPY_STATE_COMPLETE: {
            LPWSTR used = nullptr;
            m_copier->GetFinalDestPath(&used);
            // The song gets the path the copier really used. It is stored before the state,
            // because GetState takes no lock and a caller that sees completed may ask for the song
            // at once.
            m_song->put_LocalFilePath(used ? used : u"");
            CoTaskMemFree(used);
            m_state = DOWN_TASK_COMPLETED;
            if (m_report)
                m_report->FeedbackDownloadComplete();
            break;
        }
        default:
            break;
    }
    // Polling goes on only while the copy runs; any other new copier state ends it.
    if (copyState != ACOPY_STATE_COPING)
        EndPoll();
}

void CDownloadTask::StartLinkTiming() {
    m_linkStartTick = NetTickCount();
    m_linkTiming = true;
}

void CDownloadTask::StopLinkTiming() {
    // Lets a second stop pass without adding the time again.
    if (!m_linkTiming)
        return;
    // StartTask2 sets the sum to 0 before each request. The unsigned difference survives a wrap of
    // the tick counter: from 0xFFFFFF00 to 0x100 it gives 512 ms.
    m_linkTime += NetTickCount() - m_linkStartTick;
    m_linkStartTick = 0;
    m_linkTiming = false;
}

OBJECT_ENTRY_AUTO(CLSID_DownloadTask, CDownloadTask)

}  // namespace vireola::net
