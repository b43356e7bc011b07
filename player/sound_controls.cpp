/*
 * Carries commands and settings from callers to a sound worker. Start and command requests are
 * each an interlocked word paired with an event, so posting never waits for the worker. Settings
 * and the core pointer share one mutex, held across the core's setter calls, so the core gets
 * changes in the order they were stored. Position and duration queries only borrow a reference
 * under that mutex.
 */
#include "player/sound_controls.h"

#include "interfaces/bedrock.h"
#include "platform/com/objbase.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/synch.h"
#include "player/play_feedbacker.h"

namespace vireola::player {

// Auto-reset events, initially unsignalled: each signal releases one wait and is then used up.
CSoundControls::CSoundControls()
    : readyEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      startEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      commandEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

CSoundControls::~CSoundControls() {
    for (HANDLE h : {readyEvent_, startEvent_, commandEvent_})
        if (h)
            CloseHandle(h);
}

void CSoundControls::PostStart() {
    // The word is set before the event, so a woken worker already finds it.
    InterlockedExchange(&start_, 1);
    SetEvent(startEvent_);
}

bool CSoundControls::StartPosted() {
    // Swapping 0 for 0 changes nothing: this is an atomic read that leaves the request for
    // TakeStart.
    return InterlockedCompareExchange(&start_, 0, 0) == 1;
}

bool CSoundControls::TakeStart() {
    return InterlockedExchange(&start_, 0) == 1;
}

HRESULT CSoundControls::Post(Command command) {
    // Overwrites a command not yet taken: kPlay then kPause before a Take yields kPause, and a
    // further Take yields kNone.
    InterlockedExchange(&command_, command);
    SetEvent(commandEvent_);
    return S_OK;
}

CSoundControls::Command CSoundControls::Take() {
    return static_cast<Command>(InterlockedExchange(&command_, kNone));
}

HRESULT CSoundControls::SetVolume(LONG volume) {
    std::lock_guard<std::mutex> lock(mutex_);
    volume_ = volume;
    if (core_)
        core_->SetVolume(volume_);
    return S_OK;
}

HRESULT CSoundControls::SetBalance(LONG balance) {
    std::lock_guard<std::mutex> lock(mutex_);
    balance_ = balance;
    if (core_)
        core_->SetBalance(balance_);
    return S_OK;
}

HRESULT CSoundControls::SetEQ(BOOL enable, const EQ_DATA* eq) {
    std::lock_guard<std::mutex> lock(mutex_);
    eqSwitch_ = enable;
    // With a null `eq` the stored data stays, so the switch can be flipped alone.
    if (eq)
        eq_ = *eq;
    if (core_)
        core_->SetEQ(eqSwitch_, &eq_);
    return S_OK;
}

BOOL CSoundControls::EqSwitch() {
    std::lock_guard<std::mutex> lock(mutex_);
    return eqSwitch_;
}

void CSoundControls::Publish(ISoundCore* core) {
    // Declared before the lock, so destroyed after it: the old core's release runs with the mutex
    // free.
    CComPtr<ISoundCore> old;
    std::lock_guard<std::mutex> lock(mutex_);
    old.Attach(core_.Detach());
    core_ = core;
    if (core_) {
        core_->SetVolume(volume_);
        core_->SetBalance(balance_);
        core_->SetEQ(eqSwitch_, &eq_);
    }
}

CComPtr<ISoundCore> CSoundControls::Core() {
    std::lock_guard<std::mutex> lock(mutex_);
    return core_;
}

HRESULT CSoundControls::GetPosition(DWORD* millisec) {
    // The local reference keeps the core alive during the call, even if Publish replaces it
    // meanwhile.
    CComPtr<ISoundCore> core = Core();
    return core ? core->GetPosition(millisec) : E_FAIL;
}

HRESULT CSoundControls::GetDuration(DWORD* millisec) {
    CComPtr<ISoundCore> core = Core();
    return core ? core->GetDuration(millisec) : E_FAIL;
}

CComPtr<IPlayFeedbacker> QueuePlayReport(ISongInfo* song, bool local) {
    CComObject<CPlayFeedbacker>* object = nullptr;
    if (FAILED(CComObject<CPlayFeedbacker>::CreateInstance(&object)))
        return nullptr;
    // CreateInstance hands back an object with a reference count of zero; this pointer takes the
    // first reference.
    CComPtr<IPlayFeedbacker> report(object);
    report->InitFeedbacker(song, u"_DefaultId");
    if (local)
        report->FirstBufferStarted(1, 1, 1);
    CComPtr<IFeedbackMgr> sender;
    // Without a sender the report is still returned, just not queued.
    if (SUCCEEDED(CoCreateInstance(CLSID_FeedbackMgr, nullptr, CLSCTX_INPROC_SERVER, IID_IFeedbackMgr,
                                   reinterpret_cast<void**>(&sender))))
        sender->AddFeedbackObject(CComQIPtr<IFeedbacker>(report));
    return report;
}

}  // namespace vireola::player
