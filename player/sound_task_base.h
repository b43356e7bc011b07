// CSoundTaskBase: what the two sound tasks (local file and online song) answer alike: the commands
// and readings that go straight to their controls, stopping, and the state events. `Task` is the
// task's class, whose connection point fires the events.
#pragma once

#include "interfaces/player.h"
#include "player/sound_controls.h"

namespace vireola::player {

template <class Task>
class CSoundTaskBase : public ISoundTask {
public:
    HRESULT Play() override { return controls_.Post(CSoundControls::kPlay); }
    HRESULT Pause() override { return controls_.Post(CSoundControls::kPause); }
    // Said at once; the worker stops the core when it comes to the command.
    HRESULT Stop() override {
        FireState(SOUNDTASK_STOPPED);
        controls_.Post(CSoundControls::kStop);
        return S_OK;
    }
    HRESULT SetVolume(LONG nVolume) override { return controls_.SetVolume(nVolume); }
    HRESULT SetBalance(LONG nBalance) override { return controls_.SetBalance(nBalance); }
    HRESULT SetEQ(BOOL bEnable, const EQ_DATA* pEQ) override { return controls_.SetEQ(bEnable, pEQ); }
    HRESULT GetPosition(DWORD* pdwMillisec) override { return controls_.GetPosition(pdwMillisec); }
    HRESULT GetDuration(DWORD* pdwMillisec) override { return controls_.GetDuration(pdwMillisec); }

protected:
    void FireState(SoundTaskState state) {
        static_cast<Task*>(this)->template FireEach<ISoundTaskEvents>(
            [state](ISoundTaskEvents* sink) { sink->OnSoundTaskStateChange(state); });
    }

    CSoundControls controls_;
};

}  // namespace vireola::player
