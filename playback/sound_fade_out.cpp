/*
 * Lowers the volume on a thread of its own: about every 10 ms, Run reads the renderer's play
 * position and sets a volume in proportion to the bytes left. StartFade fills in the fields before
 * the thread starts, so Run reads them without a lock.
 */
#include "playback/sound_fade_out.h"

#include <vector>

#include "platform/base/muldiv.h"
#include "platform/kernel/thread.h"

CSoundFadeOut::~CSoundFadeOut() {
    Stop(INFINITE);
    if (m_render)
        m_render->Release();
}

BOOL CSoundFadeOut::StartFade(ISoundRender* render, DWORD length, LONG startVolume, DWORD silenceSize,
                              WORD bits) {
    // The old thread must be gone before the fields it reads are changed.
    StopFade();
    if (render == nullptr || length == 0 || startVolume < 1)
        return FALSE;
    // Taken before the old reference is dropped, as both may be the same renderer.
    render->AddRef();
    if (m_render)
        m_render->Release();
    m_render = render;
    m_length = length;
    m_startVolume = startVolume;
    m_silenceSize = silenceSize;
    m_bits = bits;
    if (FAILED(render->GetPosition(&m_start)))
        return FALSE;
    Start();
    if (!IsRunning())
        return FALSE;
    SetPriority(THREAD_PRIORITY_HIGHEST);
    return TRUE;
}

void CSoundFadeOut::StopFade() {
    // Also reaps a thread that has ended by itself, so the next Start makes a new one.
    Stop(INFINITE);
}

DWORD CSoundFadeOut::Run() {
    const DWORD end = m_start + m_length;
    std::vector<BYTE> silence(m_silenceSize, m_bits == 8 ? 0x80 : 0);
    for (;;) {
        DWORD position = 0;
        if (FAILED(m_render->GetPosition(&position)))
            break;
        // Signed distance, so the count's wrap at 2^32 does not end the fade early or late.
        const LONG left = static_cast<LONG>(end - position);
        if (left <= 0)
            break;
        // With a length of 1000, a start volume of 80 and 250 bytes left, this gives 20.
        const LONG volume = MulDiv(left, m_startVolume, static_cast<int>(m_length));
        if (FAILED(m_render->SetVolume(volume)))
            break;
        if (!silence.empty()) {
            DWORD room = 0;
            if (SUCCEEDED(m_render->GetEmpty(&room)) && room >= silence.size())
                m_render->Write(silence.data(), static_cast<DWORD>(silence.size()));
        }
        if (WaitForStop(10))
            break;
    }
    return 0;
}
