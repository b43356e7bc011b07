/*
 * Plays a song through a sound core that reads the cache file while it is still being downloaded.
 * StartTask starts a worker thread and posts the start; the worker begins the download, waits for
 * the first buffer, opens and publishes the core, and then loops over commands and a periodic
 * buffer check. When the arrived bytes no longer cover the play position, the worker pauses the
 * core and sets state_ to caching, and it plays on once enough has arrived. Callers on other
 * threads reach the core through controls_ and the download through CacheTask(). InitTask has to
 * succeed before StartTask can.
 */
#include "player/http_sound_task.h"

#include <new>

#include "platform/kernel/handle.h"
#include "platform/kernel/synch.h"
#include "player/cache_stream.h"
#include "player/com_text.h"
#include "player/play_feedbacker.h"
#include "player/song_cache.h"

namespace vireola::player {

namespace {

constexpr DWORD kWatchPeriod = 300;  // ms between buffer checks while playing
// Bytes wanted beyond the estimated play position during playback. The test is a strict
// greater-than, so at least 4096 must be there.
constexpr DWORD kPlayingMargin = 4095;

// Size of a leading ID3v2 tag (header, body and footer), 0 when the head shows none.
DWORD LeadingTagSize(const BYTE* h) {
    // The four size bytes carry seven bits each; a set top bit means this is no valid tag.
    if (h[0] != 'I' || h[1] != 'D' || h[2] != '3' || ((h[6] | h[7] | h[8] | h[9]) & 0x80))
        return 0;
    // Size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257. With the 10-byte header the result is 267, or
    // 277 when the footer flag is set.
    const DWORD body = (DWORD(h[6]) << 21) | (DWORD(h[7]) << 14) | (DWORD(h[8]) << 7) | h[9];
    return 10 + body + ((h[5] & 0x10) ? 10 : 0);
}

}  // namespace

void CHttpSoundTask::FinalRelease() {
    // The worker goes first: its buffer watch may still be using the core and the cache task.
    CThread::Stop(INFINITE);
    controls_.Publish(nullptr);
    stream_.Release();
    if (cacheTask_)
        cacheTask_->StopTask();
    cacheTask_.Release();
    report_.Release();
    song_.Release();
}

// Hands out a counted copy made under the lock, so the caller can use the task without holding the
// lock, even if the member is replaced or released meanwhile.
CComPtr<ICacheTask> CHttpSoundTask::CacheTask() {
    ObjectLock lock(this);
    return cacheTask_;
}

// Success takes this way too: OpenStep sends FILE_STATUS_OK through OnError once the core is
// ready.
void CHttpSoundTask::FireError(LONG code) {
    FireEach<ISoundTaskEvents>([code](ISoundTaskEvents* sink) { sink->OnError(code); });
}

void CHttpSoundTask::CopySongValues() {
    key_ = CacheKeyOf(song_);
}

HRESULT CHttpSoundTask::InitTask(HWND hwnd, ISongInfo* songinfo) {
    ObjectLock lock(this);
    hwnd_ = hwnd;
    // A task takes one song for its whole life; a second call fails and leaves song_, key_ and
    // report_ as they were.
    if (song_ || !songinfo)
        return E_FAIL;
    song_ = songinfo;
    CopySongValues();
    report_ = QueuePlayReport(songinfo, false);
    return S_OK;
}

HRESULT CHttpSoundTask::StartTask() {
    ObjectLock lock(this);
    // The worker signals ready once, when it begins: only its first start waits for that.
    const bool running = m_hThread != nullptr;
    if (!song_ || !controls_.Usable() || !CThread::Start()) {
        if (song_)
            song_->put_SongFileStatus(FILE_STATUS_UNKNOWN_ERROR);
        return E_FAIL;  // never wait for a worker that does not exist
    }
    if (!running)
        WaitForSingleObject(controls_.readyEvent(), INFINITE);
    // Read again because the song may have changed since InitTask. This comes before PostStart, as
    // the worker builds the cache task from key_ once it sees the start.
    CopySongValues();
    // With file id, url or format still empty, no start is posted but the result is S_OK. The
    // worker goes on waiting, so StartTask can be called again when the song has them.
    if (!key_.fileId.empty() && !key_.url.empty() && !key_.format.empty()) {
        controls_.PostStart();
    }
    return S_OK;
}

HRESULT CHttpSoundTask::SetPosition(DWORD dwMillisec) {
    CComPtr<ISoundCore> core = controls_.Core();
    // A playing task needs only kPlayingMargin beyond the target; in any other state the larger
    // preBuffer_ has to be there.
    if (!core || !BufferTest(dwMillisec, InterlockedCompareExchange(&state_, 0, 0) == SOUNDTASK_PLAYING))
        return E_FAIL;  // the bytes of that position have not arrived
    core->SetPosition(dwMillisec);
    return S_OK;
}

HRESULT CHttpSoundTask::GetBufferPos(DWORD* pdwProcess) {
    CComPtr<ICacheTask> task = CacheTask();
    if (!pdwProcess || !controls_.Core() || !task)
        return E_FAIL;
    // A completed task counts as 100 whatever its counters say. Before that, an unknown total of 0
    // gives 0 percent instead of a division by zero.
    if (task->GetState() == CACHE_TASK_COMPLETED) {
        *pdwProcess = 100;
        return S_OK;
    }
    // 64 bits: 100 times the bytes of a large file does not fit in 32.
    const ULONGLONG total = task->GetTotalCacheFileSize();
    *pdwProcess = total ? static_cast<DWORD>(ULONGLONG(task->GetProgress()) * 100 / total) : 0;
    return S_OK;
}

SoundTaskState CHttpSoundTask::GetState() {
    CComPtr<ISoundCore> core = controls_.Core();
    SoundState state = SOUND_UNSTART;
    if (!core)
        return SOUNDTASK_INITED;
    // Caching is known only to this class, since the core is merely paused then, so state_ is
    // asked before the core.
    if (InterlockedCompareExchange(&state_, 0, 0) == SOUNDTASK_CACHING)
        return SOUNDTASK_CACHING;
    if (FAILED(core->GetState(&state)))
        return SOUNDTASK_INITED;
    // The core's value is cast straight across, so the numbers of SoundState and SoundTaskState
    // have to agree.
    return static_cast<SoundTaskState>(state);
}

HRESULT CHttpSoundTask::SetMiSecondsCount(DWORD dwMillisec, LONG suc) {
    CComPtr<IPlayFeedbacker> report;
    {
        // Only the pointer is fetched under the lock; the report and the event sinks are called
        // after it is released, so they do not hold up other threads.
        ObjectLock lock(this);
        report = report_;
    }
    if (report) {
        report->SetSongLinkTimeInfo(dwMillisec, suc);
        if (!suc) {
            FireError(FILE_STATUS_NET_FILE_CANNOT_CONNECT_NOT80KB);
            report->PlayError(u"FILE_STATUS_NET_FILE_SONG_LINK_SELECT_ERROR");
        }
    }
    return S_OK;
}

// Tells whether the download covers a position, taking bytes as spread evenly over the duration.
// With 4,000,000 bytes and 200,000 ms, position 50,000 is estimated at byte 1,000,000. Playing on
// needs more than 1,004,095 bytes; starting from another state needs 1,081,920 while preBuffer_
// has its first value.
bool CHttpSoundTask::BufferTest(DWORD millisec, bool playing) {
    CComPtr<ICacheTask> task = CacheTask();
    if (!task)
        return false;
    if (task->GetState() == CACHE_TASK_COMPLETED)
        return true;
    // Duration and size are kept once they are not 0 and asked for again until then. SetPosition
    // and the worker can both be in here at once, which is why the two fields are atomic.
    if (duration_ == 0) {
        DWORD duration = 0;
        if (CComPtr<ISoundCore> core = controls_.Core(); core && SUCCEEDED(core->GetDuration(&duration)))
            duration_ = duration;
    }
    if (totalSize_ == 0)
        totalSize_ = task->GetTotalCacheFileSize();
    // Without a duration the estimate is that of position 0.
    const DWORD duration = duration_;
    const ULONGLONG estimate =
        duration ? static_cast<ULONGLONG>(double(totalSize_) / duration * millisec) : 0;
    const ULONGLONG arrived = task->GetProgress();
    if (playing)
        return arrived > estimate + kPlayingMargin;
    return arrived >= estimate + static_cast<ULONG>(InterlockedCompareExchange(&preBuffer_, 0, 0));
}

// The song's status is set before the event goes out. A null reason skips the report, for callers
// that send a fuller one themselves.
void CHttpSoundTask::Fail(SongFileStatusEnum status, LONG code, const char16_t* reason) {
    song_->put_SongFileStatus(status);
    FireError(code);
    if (report_ && reason)
        report_->PlayError(reason);
}

void CHttpSoundTask::BeginDownload() {
    CComPtr<ICacheMgr> manager;
    CComPtr<ICacheTask> task;
    if (FAILED(GetSongCacheTask(key_, manager, task)))
        return;  // no cache task: the first poll counts the download as failed
    task->UpdateUrl(const_cast<LPWSTR>(key_.url.c_str()));
    auto* stream = new (std::nothrow) CCacheStream;
    if (!stream)
        return;
    CComPtr<IStream> holder;
    // The stream is born with one reference, which Attach takes over without adding another; the
    // early return below therefore frees it.
    holder.Attach(stream);
    if (FAILED(stream->Open(task)))
        return;
    // The members are set only after the stream has opened. Until then CacheTask() gives null,
    // which FillFirstBuffer treats as a failed download. cacheTask_ needs the lock because other
    // threads read it.
    stream_ = holder;
    {
        ObjectLock lock(this);
        cacheTask_ = task;
    }
    if (report_)
        report_->FirstBufferStarted(task->IsCachedFileExist(), task->IsTaskResuming(), 0);
}

DWORD CHttpSoundTask::FirstBufferNeed(ICacheTask* task) {
    // A leading tag (embedded covers) can be larger than the first buffer; the reader needs all of it
    // before it can find the first frame, so the first buffer starts after it.
    if (firstNeed_ || task->GetProgress() < 10)
        return firstNeed_ ? firstNeed_ : kFirstBuffer;
    BYTE head[10] = {};
    ULONG got = 0;
    LARGE_INTEGER zero = {};
    // The core is later given this same stream, so it has to be back at position 0 once the head
    // is read.
    if (FAILED(stream_->Read(head, sizeof head, &got)) || got != sizeof head ||
        FAILED(stream_->Seek(zero, STREAM_SEEK_SET, nullptr)))
        return kFirstBuffer;
    const DWORD total = task->GetTotalCacheFileSize();
    firstNeed_ = kFirstBuffer + LeadingTagSize(head);
    // A file smaller than tag plus buffer could never meet the need, so the whole file is enough.
    // A 200,000-byte tag asks for 281,920 bytes; if the file has 250,000, the need becomes
    // 250,000. A total below kFirstBuffer, including an unknown 0, does not lower it.
    if (firstNeed_ > kFirstBuffer && firstNeed_ > total && total >= kFirstBuffer)
        firstNeed_ = total;
    return firstNeed_;
}

bool CHttpSoundTask::FillFirstBuffer() {
    bool begun = false;
    int polls = 0;
    for (;;) {
        // The wait for stop doubles as the poll interval. It is alertable, so an APC can end it
        // early, and that round still counts as a poll once the download has begun.
        if (WaitForSingleObjectEx(m_hStopEvent, firstPoll_, TRUE) == WAIT_OBJECT_0)
            return false;
        if (!begun && WaitForSingleObject(controls_.startEvent(), 0) == WAIT_OBJECT_0 &&
            controls_.StartPosted()) {
            begun = true;
            BeginDownload();
        }
        // Polls are not counted before the start, so a task may sit idle for any time without
        // failing.
        if (!begun)
            continue;
        CComPtr<ICacheTask> task = CacheTask();
        if (!task || task->GetState() == CACHE_TASK_ERROR) {
            OpenStep(false);
            // True even though opening failed: Run then enters its loop without a core, where
            // commands have no effect, and stays there until it is stopped.
            return true;
        }
        const DWORD arrived = task->GetProgress();
        // The exchange returns the former state, so the caching event is fired on the first empty
        // poll and not repeated on the next ones.
        if (arrived == 0 && InterlockedExchange(&state_, SOUNDTASK_CACHING) != SOUNDTASK_CACHING)
            FireState(SOUNDTASK_CACHING);
        if (arrived >= FirstBufferNeed(task) || ++polls >= kFirstPolls) {
            OpenStep(arrived >= FirstBufferNeed(task));
            return true;
        }
    }
}

void CHttpSoundTask::OpenStep(bool bufferReady) {
    CComPtr<ICacheTask> task = CacheTask();
    if (!bufferReady || !task) {
        // Two cases share one status: a task in error reports its own reason, while a timeout or a
        // missing task reports the fixed text.
        const bool taskError = task && task->GetState() == CACHE_TASK_ERROR;
        std::u16string reason = taskError ? TakeTaskText(task->GetErrorReason()) : std::u16string();
        Fail(FILE_STATUS_NET_FILE_CANNOT_CONNECT_NOT80KB, FILE_STATUS_NET_FILE_CANNOT_CONNECT_NOT80KB,
             taskError ? reason.c_str() : u"FILE_STATUS_NET_FILE_CANNOT_CONNECT_NOT80KB");
        return;
    }
    CComPtr<ISoundCore> core;
    if (FAILED(CoCreateInstance(CLSID_SoundCore, nullptr, CLSCTX_INPROC_SERVER, IID_ISoundCore,
                                reinterpret_cast<void**>(&core)))) {
        Fail(FILE_STATUS_UNKNOWN_ERROR, -1, u"FILE_STATUS_UNKNOWN_ERROR");
        return;
    }
    std::u16string ext = TakeTaskText(task->GetCacheFileExt());
    if (FAILED(core->Init(hwnd_, stream_, ext.c_str()))) {
        core.Release();
        // The null reason keeps Fail from reporting, so that ErrorUrl can go out before PlayError.
        Fail(FILE_STATUS_FORMAT_CANNOT_PLAY, FILE_STATUS_FORMAT_CANNOT_PLAY, nullptr);
        if (report_) {
            report_->ErrorUrl(TakeTaskText(task->GetCacheFileUrl()).c_str());
            report_->PlayError(u"FILE_STATUS_FORMAT_CANNOT_PLAY_HTTP_SONG");
        }
        return;
    }
    song_->put_FileSize(task->GetTotalCacheFileSize());
    song_->put_SongFileStatus(FILE_STATUS_OK);
    FireError(FILE_STATUS_OK);
    // Published last: until Init has succeeded and the status is set, other threads find no core,
    // and GetState answers SOUNDTASK_INITED.
    controls_.Publish(core);
}

void CHttpSoundTask::CommandStep(CSoundControls::Command command) {
    CComPtr<ISoundCore> core = controls_.Core();
    if (!core)
        return;
    // BufferWatch and ResumeIfLost act on playback only while this is kPlay, so neither of them
    // undoes a pause or stop that was asked for.
    lastCommand_ = command;
    switch (command) {
        case CSoundControls::kPlay:
            // state_ changes before the core is called and keeps the new value if the call fails;
            // only the event and the report depend on success.
            InterlockedExchange(&state_, SOUNDTASK_PLAYING);
            if (SUCCEEDED(core->Play())) {
                FireState(SOUNDTASK_PLAYING);
                if (report_)
                    report_->PlayStarted();
            }
            break;
        case CSoundControls::kPause:
            InterlockedExchange(&state_, SOUNDTASK_PAUSED);
            if (SUCCEEDED(core->Pause())) {
                FireState(SOUNDTASK_PAUSED);
                if (report_)
                    report_->PlayingPaused();
            }
            break;
        case CSoundControls::kStop:
            InterlockedExchange(&state_, SOUNDTASK_STOPPED);
            core->Stop();
            if (report_) {
                report_->SetEQState(controls_.EqSwitch());
                report_->PlayCompleted();
            }
            // Stopping the song ends its download as well.
            if (CComPtr<ICacheTask> task = CacheTask())
                task->StopTask();
            break;
        default:
            break;
    }
}

bool CHttpSoundTask::BufferWatch() {
    CComPtr<ISoundCore> core = controls_.Core();
    CComPtr<ICacheTask> task = CacheTask();
    if (!task)
        return false;
    // Read before the test: a download completing meanwhile must still see a paused song resumed.
    const LONG cacheState = task->GetState();
    if (core && lastCommand_ == CSoundControls::kPlay) {
        DWORD position = 0;
        core->GetPosition(&position);
        const LONG state = InterlockedCompareExchange(&state_, 0, 0);
        // The bar is low while playing and high while caching, so playback does not flip between
        // the two at a single byte count.
        const bool passes = BufferTest(position, state == SOUNDTASK_PLAYING);
        if (passes && state == SOUNDTASK_CACHING) {
            // Resuming takes the same path as a play command, so the state, event and report come
            // out alike.
            CommandStep(CSoundControls::kPlay);
        } else if (!passes && state == SOUNDTASK_PLAYING) {
            // Set before the pause, so that a GetState call in between answers caching and not the
            // core's paused state.
            InterlockedExchange(&state_, SOUNDTASK_CACHING);
            core->Pause();
            // Each stall doubles the bytes wanted before playback resumes: from 81920 to 163840,
            // then 327680, then 655360, where it stays.
            const LONG doubled = InterlockedCompareExchange(&preBuffer_, 0, 0) * 2;
            InterlockedExchange(&preBuffer_, doubled > LONG(kMaxPreBuffer) ? LONG(kMaxPreBuffer) : doubled);
            FireState(SOUNDTASK_CACHING);
            if (report_)
                report_->BufferStarted();
        }
    }
    if (cacheState == CACHE_TASK_COMPLETED)
        return false;
    if (cacheState == CACHE_TASK_ERROR) {
        SongFileStatusEnum status = FILE_STATUS_OK;
        song_->get_SongFileStatus(&status);
        // The watch comes back here every period while the error lasts; the status already set on
        // the song keeps the event and report from being repeated.
        if (status != FILE_STATUS_NET_FILE_CANNOT_CONNECT) {
            std::u16string reason = TakeTaskText(task->GetErrorReason());
            Fail(FILE_STATUS_NET_FILE_CANNOT_CONNECT, FILE_STATUS_NET_FILE_CANNOT_CONNECT, nullptr);
            if (report_) {
                report_->ErrorUrl(TakeTaskText(task->GetCacheFileUrl()).c_str());
                report_->PlayError(reason.c_str());
            }
        }
    }
    return true;
}

void CHttpSoundTask::ResumeIfLost() {
    // A play request that reaches the core while its pause is still fading out is lost; playback
    // would then stay paused for good.
    CComPtr<ISoundCore> core = controls_.Core();
    SoundState state = SOUND_UNSTART;
    // While caching, state_ is not SOUNDTASK_PLAYING, so a pause made by BufferWatch is left
    // alone.
    if (core && lastCommand_ == CSoundControls::kPlay &&
        InterlockedCompareExchange(&state_, 0, 0) == SOUNDTASK_PLAYING && SUCCEEDED(core->GetState(&state)) &&
        state == SOUND_PAUSED)
        core->Play();
}

DWORD CHttpSoundTask::Run() {
    SetPriority(2);
    // Has to come before any step that takes the object lock, because StartTask holds that lock
    // while it waits for this event.
    SetEvent(controls_.readyEvent());
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FillFirstBuffer()) {
        // A second start request has nothing to do, so only stop and commands wake the worker.
        HANDLE waits[] = {m_hStopEvent, controls_.commandEvent()};
        bool watching = true;
        for (;;) {
            // If stop and a command are signalled together, the lower index is returned, so stop
            // wins. The timeout is what drives the buffer checks.
            DWORD woke = WaitForMultipleObjectsEx(2, waits, FALSE, kWatchPeriod, TRUE);
            if (woke == WAIT_OBJECT_0 + 1)
                CommandStep(controls_.Take());
            else if (woke == WAIT_TIMEOUT) {
                // Once the download is complete no more stalls can come and the watch ends, but
                // ResumeIfLost is still needed after every timeout.
                if (watching)
                    watching = BufferWatch();
                ResumeIfLost();
            } else if (woke != WAIT_TIMEOUT)
                break;
        }
    }
    // The worker gives up the core and the stream before it leaves COM.
    controls_.Publish(nullptr);
    stream_.Release();
    CoUninitialize();
    return 0;
}

OBJECT_ENTRY_AUTO(CLSID_HttpSoundTask, CHttpSoundTask)

}  // namespace vireola::player
