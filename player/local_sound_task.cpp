#include "player/local_sound_task.h"

#include "platform/com/streams.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/synch.h"
#include "player/com_text.h"
#include "player/play_feedbacker.h"

namespace vireola::player {

CLocalSoundTask::CLocalSoundTask()
    : commandEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      startEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      readyEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

void CLocalSoundTask::FinalRelease() {
    // The worker goes first: it may still be using the core and the report.
    CThread::Stop(INFINITE);
    for (HANDLE h : {commandEvent_, startEvent_, readyEvent_})
        if (h)
            CloseHandle(h);
    core_.Release();
    report_.Release();
    song_.Release();
}

CComPtr<ISoundCore> CLocalSoundTask::Core() {
    ObjectLock lock(this);
    return core_;
}

void CLocalSoundTask::FireState(SoundTaskState state) {
    FireEach<ISoundTaskEvents>([state](ISoundTaskEvents* sink) { sink->OnSoundTaskStateChange(state); });
}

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
    song_ = songinfo;
    if (!commandEvent_ || !startEvent_ || !readyEvent_ || !CThread::Start())
        return E_FAIL;  // never wait for a worker that does not exist
    WaitForSingleObject(readyEvent_, INFINITE);

    CComObject<CPlayFeedbacker>* report = nullptr;
    if (SUCCEEDED(CComObject<CPlayFeedbacker>::CreateInstance(&report))) {
        report_ = report;
        report_->InitFeedbacker(songinfo, u"_DefaultId");
        report_->FirstBufferStarted(1, 1, 1);
        CComPtr<IFeedbackMgr> sender;
        if (SUCCEEDED(CoCreateInstance(CLSID_FeedbackMgr, nullptr, CLSCTX_INPROC_SERVER, IID_IFeedbackMgr,
                                       reinterpret_cast<void**>(&sender))))
            sender->AddFeedbackObject(CComQIPtr<IFeedbacker>(report_));
    }
    return S_OK;
}

HRESULT CLocalSoundTask::StartTask() {
    ObjectLock lock(this);
    if (!path_.empty() && !format_.empty()) {
        InterlockedExchange(&start_, 1);
        SetEvent(startEvent_);
    }
    return S_OK;
}

HRESULT CLocalSoundTask::Play() {
    InterlockedExchange(&command_, 1);
    SetEvent(commandEvent_);
    return S_OK;
}

HRESULT CLocalSoundTask::Pause() {
    InterlockedExchange(&command_, 2);
    SetEvent(commandEvent_);
    return S_OK;
}

HRESULT CLocalSoundTask::Stop() {
    FireState(SOUNDTASK_STOPPED);
    InterlockedExchange(&command_, 3);
    SetEvent(commandEvent_);
    return S_OK;
}

HRESULT CLocalSoundTask::SetVolume(LONG nVolume) {
    ObjectLock lock(this);
    if (core_)
        core_->SetVolume(nVolume);
    volume_ = nVolume;
    return S_OK;
}

HRESULT CLocalSoundTask::SetBalance(LONG nBalance) {
    ObjectLock lock(this);
    if (core_)
        core_->SetBalance(nBalance);
    balance_ = nBalance;
    return S_OK;
}

HRESULT CLocalSoundTask::SetPosition(DWORD dwMillisec) {
    CComPtr<ISoundCore> core = Core();
    return core ? core->SetPosition(dwMillisec) : E_FAIL;
}

HRESULT CLocalSoundTask::SetEQ(BOOL bEnable, const EQ_DATA* pEQ) {
    // Under the lock: the worker reads the copy when it opens the core.
    ObjectLock lock(this);
    eqSwitch_ = bEnable;
    if (pEQ)
        eq_ = *pEQ;
    if (core_)
        core_->SetEQ(eqSwitch_, &eq_);
    return S_OK;
}

HRESULT CLocalSoundTask::GetPosition(DWORD* pdwMillisec) {
    CComPtr<ISoundCore> core = Core();
    return core ? core->GetPosition(pdwMillisec) : E_FAIL;
}

HRESULT CLocalSoundTask::GetDuration(DWORD* pdwMillisec) {
    CComPtr<ISoundCore> core = Core();
    return core ? core->GetDuration(pdwMillisec) : E_FAIL;
}

HRESULT CLocalSoundTask::GetBufferPos(DWORD* pdwProcess) {
    if (!pdwProcess || !Core())
        return E_FAIL;
    *pdwProcess = 100;  // a local file is wholly there
    return S_OK;
}

SoundTaskState CLocalSoundTask::GetState() {
    CComPtr<ISoundCore> core = Core();
    SoundState state = SOUND_UNSTART;
    if (!core || FAILED(core->GetState(&state)))
        return SOUNDTASK_INITED;
    return static_cast<SoundTaskState>(state);
}

void CLocalSoundTask::Fail(SongFileStatusEnum status, const char16_t* reason) {
    song_->put_SongFileStatus(status);
    FireEach<ISoundTaskEvents>([status](ISoundTaskEvents* sink) { sink->OnError(status); });
    if (report_)
        report_->PlayError(reason);
}

void CLocalSoundTask::StartStep() {
    if (InterlockedExchange(&start_, 0) != 1 || opened_)
        return;
    opened_ = true;
    CComPtr<IStream> stream;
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
    SongFileStatusEnum status = FILE_STATUS_OK;
    song_->get_SongFileStatus(&status);
    if (status != FILE_STATUS_OK) {
        song_->put_SongFileStatus(FILE_STATUS_OK);
        FireEach<ISoundTaskEvents>([](ISoundTaskEvents* sink) { sink->OnError(FILE_STATUS_OK); });
    }
    // Under the lock, so a setting changed meanwhile is neither lost nor applied twice.
    ObjectLock lock(this);
    core_ = core;
    core_->SetVolume(volume_);
    core_->SetBalance(balance_);
    core_->SetEQ(eqSwitch_, &eq_);
}

void CLocalSoundTask::CommandStep(LONG command) {
    CComPtr<ISoundCore> core = Core();
    if (!core)
        return;
    switch (command) {
        case 1:
            if (SUCCEEDED(core->Play())) {
                FireState(SOUNDTASK_PLAYING);
                if (report_)
                    report_->PlayStarted();
            }
            break;
        case 2:
            if (SUCCEEDED(core->Pause())) {
                FireState(SOUNDTASK_PAUSED);
                if (report_)
                    report_->PlayingPaused();
            }
            break;
        case 3:
            core->Stop();
            if (report_) {
                report_->SetEQState(eqSwitch_);
                report_->PlayCompleted();
            }
            break;
        default:
            break;
    }
}

DWORD CLocalSoundTask::Run() {
    SetEvent(readyEvent_);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HANDLE waits[] = {m_hStopEvent, startEvent_, commandEvent_};
    for (;;) {
        DWORD woke = WaitForMultipleObjectsEx(3, waits, FALSE, 300, TRUE);
        if (woke == WAIT_OBJECT_0 + 1)
            StartStep();
        else if (woke == WAIT_OBJECT_0 + 2)
            CommandStep(InterlockedExchange(&command_, 0));
        else if (woke != WAIT_TIMEOUT)
            break;
    }
    {
        ObjectLock lock(this);
        core_.Release();
    }
    CoUninitialize();
    return 0;
}

OBJECT_ENTRY_AUTO(CLSID_LocalSoundTask, CLocalSoundTask)

}  // namespace vireola::player
