/*
 * Plays one local file on a worker thread, so that opening and decoding set-up do not block the
 * caller. InitTask copies what the worker needs, starts it and waits until it runs; StartTask then
 * posts the start that makes the worker open the file, and later commands arrive through
 * controls_. The worker publishes the sound core there once it is initialised, and position and
 * state queries read it from the caller's thread. InitTask has to come before StartTask, because
 * without a path and format no start is posted.
 */
#include "player/local_sound_task.h"

#include "platform/com/streams.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/synch.h"
#include "player/com_text.h"
#include "player/play_feedbacker.h"

namespace vireola::player {

// The call is qualified because the header's using declaration makes a plain Stop() the playback
// command, which would not end the thread.
void CLocalSoundTask::FinalRelease() {
    // The worker goes first: it may still be using the core and the report.
    CThread::Stop(INFINITE);
    controls_.Publish(nullptr);
    report_.Release();
    song_.Release();
}

// A task serves one song for its whole life: a second call returns E_FAIL, as does a null song.
HRESULT CLocalSoundTask::InitTask(HWND hwnd, ISongInfo* songinfo) {
    ObjectLock lock(this);
    hwnd_ = hwnd;
    if (song_ || !songinfo)
        return E_FAIL;
    LPWSTR path = nullptr, format = nullptr;
    songinfo->get_LocalFilePath(&path);
    songinfo->get_FileFormat(&format);
    path_ = TakeTaskText(path);
    format_ = TakeTaskText(format);
    // Set before the thread starts, since StartStep and Fail use song_ on the worker without
    // taking the object lock.
    song_ = songinfo;
    if (!controls_.Usable() || !CThread::Start())
        return E_FAIL;  // never wait for a worker that does not exist
    // Run signals this event as its first act and takes no object lock to do so, so waiting here
    // with the lock held cannot deadlock.
    WaitForSingleObject(controls_.readyEvent(), INFINITE);
    // StartTask needs the lock held here, so the worker sees a start from it only after report_ is
    // in place.
    report_ = QueuePlayReport(songinfo, true);
    return S_OK;
}

// With an empty path or format nothing is posted and S_OK is still returned; no core appears and
// GetState stays at SOUNDTASK_INITED.
HRESULT CLocalSoundTask::StartTask() {
    ObjectLock lock(this);
    if (!path_.empty() && !format_.empty()) {
        controls_.PostStart();
    }
    return S_OK;
}

HRESULT CLocalSoundTask::SetPosition(DWORD dwMillisec) {
    // The local pointer holds a reference, so the core outlives this call even if the worker
    // publishes null meanwhile.
    CComPtr<ISoundCore> core = controls_.Core();
    return core ? core->SetPosition(dwMillisec) : E_FAIL;
}

HRESULT CLocalSoundTask::GetBufferPos(DWORD* pdwProcess) {
    if (!pdwProcess || !controls_.Core())
        return E_FAIL;
    *pdwProcess = 100;  // a local file is wholly there
    return S_OK;
}

SoundTaskState CLocalSoundTask::GetState() {
    CComPtr<ISoundCore> core = controls_.Core();
    SoundState state = SOUND_UNSTART;
    if (!core || FAILED(core->GetState(&state)))
        return SOUNDTASK_INITED;
    // The cast relies on both enums giving the same number to the same state; change them
    // together.
    return static_cast<SoundTaskState>(state);
}

// The status is stored before the event goes out, because listeners such as CPlayManager refresh
// the lists on it and should find the new mark.
void CLocalSoundTask::Fail(SongFileStatusEnum status, const char16_t* reason) {
    song_->put_SongFileStatus(status);
    FireEach<ISoundTaskEvents>([status](ISoundTaskEvents* sink) { sink->OnError(status); });
    if (report_)
        report_->PlayError(reason);
}

void CLocalSoundTask::StartStep() {
    if (!controls_.TakeStart() || opened_)
        return;
    // Set before the file is tried, so a failed open is not repeated by another start. Only the
    // worker touches it, so it needs no lock.
    opened_ = true;
    CComPtr<IStream> stream;
    // Sharing denies nothing, so other programs may read, write or rename the file while it plays.
    if (FAILED(SHCreateStreamOnFileW(path_.c_str(), STGM_READ | STGM_SHARE_DENY_NONE, &stream))) {
        Fail(FILE_STATUS_LOCAL_FILE_NOT_FOUND, u"FILE_STATUS_LOCAL_FILE_NOT_FOUND");
        return;
    }
    CComPtr<ISoundCore> core;
    if (FAILED(CoCreateInstance(CLSID_SoundCore, nullptr, CLSCTX_INPROC_SERVER, IID_ISoundCore,
                                reinterpret_cast<void**>(&core)))) {
        Fail(FILE_STATUS_UNKNOWN_ERROR, u"FILE_STATUS_UNKNOWN_ERROR");
        return;
    }
    if (FAILED(core->Init(hwnd_, stream, format_.c_str()))) {
        Fail(FILE_STATUS_FORMAT_CANNOT_PLAY, u"FILE_STATUS_FORMAT_CANNOT_PLAY_LOCAL_SONG");
        return;
    }
    // A song that opens now may carry a failure mark from an earlier try. It is cleared, and
    // OnError with FILE_STATUS_OK announces the change rather than a failure. If the getter fails,
    // status stays OK and nothing is sent.
    SongFileStatusEnum status = FILE_STATUS_OK;
    song_->get_SongFileStatus(&status);
    if (status != FILE_STATUS_OK) {
        song_->put_SongFileStatus(FILE_STATUS_OK);
        FireEach<ISoundTaskEvents>([](ISoundTaskEvents* sink) { sink->OnError(FILE_STATUS_OK); });
    }
    // Published last, so other threads never obtain a core whose Init has not succeeded.
    controls_.Publish(core);
}

// Commands that arrive with no core, for instance after a failed open, are dropped. Play and pause
// reach the listeners and the report only once the core has accepted them.
void CLocalSoundTask::CommandStep(CSoundControls::Command command) {
    CComPtr<ISoundCore> core = controls_.Core();
    if (!core)
        return;
    switch (command) {
        case CSoundControls::kPlay:
            if (SUCCEEDED(core->Play())) {
                FireState(SOUNDTASK_PLAYING);
                if (report_)
                    report_->PlayStarted();
            }
            break;
        case CSoundControls::kPause:
            if (SUCCEEDED(core->Pause())) {
                FireState(SOUNDTASK_PAUSED);
                if (report_)
                    report_->PlayingPaused();
            }
            break;
        case CSoundControls::kStop:
            core->Stop();
            if (report_) {
                // The equalizer state goes first because PlayCompleted writes the report text at
                // once.
                report_->SetEQState(controls_.EqSwitch());
                report_->PlayCompleted();
            }
            break;
        default:
            break;
    }
}

DWORD CLocalSoundTask::Run() {
    SetEvent(controls_.readyEvent());
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // The order is a priority: when several events are set, the wait returns the lowest index.
    // Stopping the thread beats everything, and a start posted together with a play is handled
    // first, so the play finds a core.
    HANDLE waits[] = {m_hStopEvent, controls_.startEvent(), controls_.commandEvent()};
    for (;;) {
        DWORD woke = WaitForMultipleObjectsEx(3, waits, FALSE, 300, TRUE);
        if (woke == WAIT_OBJECT_0 + 1)
            StartStep();
        else if (woke == WAIT_OBJECT_0 + 2)
            CommandStep(controls_.Take());
        else if (woke != WAIT_TIMEOUT)
            break;
    }
    // The published reference is dropped while COM is still initialised on this thread.
    controls_.Publish(nullptr);
    CoUninitialize();
    return 0;
}

OBJECT_ENTRY_AUTO(CLSID_LocalSoundTask, CLocalSoundTask)

}  // namespace vireola::player
