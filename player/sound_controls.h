// What both sound tasks share: the worker's ready and start signals and the command word it carries
// out, the sound core once it is open, the volume, balance and equaliser set so far, and the play report
// queued with the usage-report sender.
#pragma once

#include <mutex>

#include "interfaces/playback.h"
#include "interfaces/player.h"
#include "platform/atl/atlbase.h"

namespace vireola::player {

class CSoundControls {
public:
    enum Command : LONG { kNone = 0, kPlay = 1, kPause = 2, kStop = 3 };

    CSoundControls();
    ~CSoundControls();
    CSoundControls(const CSoundControls&) = delete;
    CSoundControls& operator=(const CSoundControls&) = delete;

    // False when an event could not be made: no worker may then be waited for.
    bool Usable() const { return readyEvent_ && startEvent_ && commandEvent_; }
    // The worker sets it once it runs.
    HANDLE readyEvent() const { return readyEvent_; }

    // Start is asked for once; the worker learns it from the event and the word.
    void PostStart();
    bool StartPosted();
    bool TakeStart();
    HANDLE startEvent() const { return startEvent_; }

    // The latest command wins: the worker takes it when the event fires. Always S_OK.
    HRESULT Post(Command command);
    Command Take();
    HANDLE commandEvent() const { return commandEvent_; }

    // Stored, and passed on to the core while there is one.
    HRESULT SetVolume(LONG volume);
    HRESULT SetBalance(LONG balance);
    HRESULT SetEQ(BOOL enable, const EQ_DATA* eq);
    BOOL EqSwitch();

    // Publishes the core with every stored setting applied in the same step, so that a setting made
    // meanwhile is neither lost nor applied twice. Null drops the core.
    void Publish(ISoundCore* core);
    CComPtr<ISoundCore> Core();
    HRESULT GetPosition(DWORD* millisec);
    HRESULT GetDuration(DWORD* millisec);

private:
    HANDLE readyEvent_;
    HANDLE startEvent_;
    HANDLE commandEvent_;
    volatile LONG start_ = 0;
    volatile LONG command_ = kNone;
    std::mutex mutex_;
    CComPtr<ISoundCore> core_;
    LONG volume_ = 20;
    LONG balance_ = 0;  // centre of the core's -100..100
    BOOL eqSwitch_ = 0;
    EQ_DATA eq_ = {};
};

// A new play report of the song, queued with the process's usage-report sender (when there is one).
// A local song has its whole file at once, which the report learns before it is queued.
CComPtr<IPlayFeedbacker> QueuePlayReport(ISongInfo* song, bool local);

}  // namespace vireola::player
