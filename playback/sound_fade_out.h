// CSoundFadeOut: lowers the renderer's volume in step with the bytes it plays, so that a pause fades
// out while the queued sound plays on.
#pragma once

#include "common/thread.h"
#include "interfaces/playback.h"

class CSoundFadeOut : public CThread {
public:
    ~CSoundFadeOut() override;

    // Stops a running fade first. FALSE without starting for a null renderer, a length of 0, a start
    // volume below 1 or a failed position read. silenceSize > 0 also keeps writing silence blocks.
    BOOL StartFade(ISoundRender* render, DWORD length, LONG startVolume, DWORD silenceSize, WORD bits);
    void StopFade();

protected:
    DWORD Run() override;

private:
    DWORD m_start = 0;
    DWORD m_length = 0;
    LONG m_startVolume = 0;
    DWORD m_silenceSize = 0;
    WORD m_bits = 16;
    ISoundRender* m_render = nullptr;
};
