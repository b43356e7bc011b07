#include "playback/sound_core.h"

#include <cfenv>
#include <cstring>

#include "platform/base/muldiv.h"
#include "platform/base/wintime.h"
#include "platform/com/objbase.h"
#include "platform/kernel/error.h"
#include "platform/kernel/synch.h"
#include "platform/kernel/thread.h"
#include "playback/dsound_render.h"
#include "playback/format_helpers.h"
#include "playback/sample_convert.h"
#include "playback/sound_buffer.h"

namespace {

enum Command : LONG { kPlay = 1, kPause = 2, kStop = 3, kExit = 4 };

constexpr DWORD kOpenFlags = SOUND_OPEN_DECODE | SOUND_OPEN_PLAY;
constexpr DWORD kUnknownDuration = 0xFFFFFFFF;
// The shortest sleep while the source has nothing yet or a device holds still: long enough that
// such a wait never keeps the thread busy, short against the buffered second.
constexpr DWORD kRetryMs = 50;

const SoundCodecs* g_defaultCodecs = nullptr;

LPWSTR TaskCopy(const std::u16string& text) {
    const size_t bytes = (text.size() + 1) * sizeof(char16_t);
    auto* copy = static_cast<char16_t*>(CoTaskMemAlloc(bytes));
    if (copy)
        std::memcpy(copy, text.c_str(), bytes);
    return reinterpret_cast<LPWSTR>(copy);
}

DWORD Clamp(DWORD v, DWORD lo, DWORD hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

template <class T>
void SafeRelease(T*& p) {
    if (p)
        p->Release();
    p = nullptr;
}

}  // namespace

CSoundCore::CSoundCore() : m_codecs(g_defaultCodecs) {
    m_commandEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_answerEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_wakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (m_commandEvent == nullptr || m_answerEvent == nullptr || m_wakeEvent == nullptr) {
        const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        for (HANDLE event : {m_commandEvent, m_answerEvent, m_wakeEvent})
            if (event)
                CloseHandle(event);
        AtlThrow(hr);
    }
}

CSoundCore::~CSoundCore() {
    CloseHandle(m_commandEvent);
    CloseHandle(m_answerEvent);
    CloseHandle(m_wakeEvent);
}

void CSoundCore::SetDefaultCodecs(const SoundCodecs* codecs) {
    g_defaultCodecs = codecs;
}

void CSoundCore::FinalRelease() {
    if (IsRunning()) {
        ResetEvent(m_answerEvent);
        m_command = kExit;
        SetEvent(m_commandEvent);
    }
    m_thread.Stop(INFINITE);
    ReleaseObjects();
}

void CSoundCore::ReleaseObjects() {
    m_fadeOut.reset();
    m_source.reset();
    SafeRelease(m_media);
    SafeRelease(m_render);
    SafeRelease(m_reader);
}

HRESULT CSoundCore::ReportError(const std::u16string& text, HRESULT hr) {
    return Error(reinterpret_cast<LPCOLESTR>(text.c_str()), IID_ISoundCore, hr);
}

// ---- Commands ----

HRESULT CSoundCore::SendCommand(LONG command) {
    ResetEvent(m_answerEvent);
    m_command = command;
    SetEvent(m_commandEvent);
    WaitForSingleObject(m_answerEvent, INFINITE);
    return m_answer;
}

void CSoundCore::AnswerCommand(HRESULT hr) {
    ResetEvent(m_commandEvent);
    m_answer = hr;
    SetEvent(m_answerEvent);
}

// ---- ISoundCore ----

HRESULT CSoundCore::Init(HWND hwnd, IStream* pStream, LPCWSTR format) {
    ObjectLock lock(this);
    if (IsRunning())
        return E_UNEXPECTED;  // one stream per object
    const HRESULT hr = InitLocked(hwnd, pStream, format, false);
    if (FAILED(hr))
        ReleaseObjects();
    return hr;
}

HRESULT CSoundCore::ReadStreamInfo(IStream* pStream, LPCWSTR format, DWORD* pdwDuration, DWORD* pdwBitRate) {
    if (pdwDuration == nullptr || pdwBitRate == nullptr)
        return E_POINTER;
    ObjectLock lock(this);
    if (IsRunning())
        return E_UNEXPECTED;
    const HRESULT hr = InitLocked(nullptr, pStream, format, true);
    if (SUCCEEDED(hr)) {
        *pdwDuration = m_source->GetDuration();
        *pdwBitRate = m_bitRate;
    }
    ReleaseObjects();
    return hr;
}

HRESULT CSoundCore::InitLocked(HWND hwnd, IStream* pStream, LPCWSTR format, bool infoOnly) {
    if (pStream == nullptr || format == nullptr)
        return E_INVALIDARG;
    WAVEFORMATEXTENSIBLE requested{};
    requested.Format.cbSize = 22;
    requested.Format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    requested.Format.nChannels = 2;

    std::u16string ext(reinterpret_cast<const char16_t*>(format));
    if (ext.empty())
        return E_INVALIDARG;
    if (ext[0] != u'.')
        ext.insert(ext.begin(), u'.');

    ISoundDecoder* decoder = nullptr;
    const DWORD openFlags = infoOnly ? kOpenFlags | SOUND_OPEN_INFO : kOpenFlags;
    HRESULT hr = m_codecs ? m_codecs->createReader(pStream, &m_reader, reinterpret_cast<LPCWSTR>(ext.c_str()),
                                                   openFlags, &decoder, &requested.Format)
                          : E_NOTIMPL;
    if (FAILED(hr) || m_reader == nullptr) {
        if (decoder)
            decoder->Release();
        return ReportError(u"create reader failed: " + ext, FAILED(hr) ? hr : E_FAIL);
    }

    WAVEFORMATEX* streamFormat = nullptr;
    m_reader->GetFormat(&streamFormat);
    DWORD bitRate = 0;
    m_reader->GetBitrate(&bitRate);
    m_bitRate = bitRate;
    const bool compressed = streamFormat == nullptr || !IsPcmOrFloatFormat(streamFormat);
    CoTaskMemFree(streamFormat);
    if (compressed && decoder == nullptr)
        return ReportError(u"no decoder created", E_FAIL);

    // The source checks the decode format before anything is sized from it.
    m_source = std::make_unique<CSoundSource>();
    hr = m_source->Init(pStream, m_reader, decoder, &requested.Format);
    if (decoder)
        decoder->Release();
    if (FAILED(hr))
        return ReportError(u"init sound source failed", hr);
    const WAVEFORMATEX& decoded = m_source->DecodeFormat();

    WORD bits = 16;
    m_reader->GetBitsPerSample(&bits);
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        bits = 16;
    WAVEFORMATEX render{};
    render.wFormatTag = WAVE_FORMAT_PCM;
    render.nChannels = decoded.nChannels;
    render.nSamplesPerSec = decoded.nSamplesPerSec;
    render.wBitsPerSample = bits;
    render.nBlockAlign = static_cast<WORD>(bits / 8 * render.nChannels);
    render.nAvgBytesPerSec = render.nBlockAlign * render.nSamplesPerSec;
    if (render.nBlockAlign == 0 || render.nAvgBytesPerSec == 0)
        return ReportError(u"init sound source failed", E_FAIL);

    // The block the core writes: the source's 64-bit samples in the render width.
    const DWORD mediaBlock =
        m_source->Converts() ? m_source->ConvertedBlockSize() : m_source->DecodedBlockSize();
    const DWORD blockChunk = bits / 8 * (mediaBlock / 8);
    if (blockChunk == 0)
        return ReportError(u"init sound source failed", E_FAIL);

    DWORD access = 0;
    m_reader->GetAccess(&access);
    const DWORD span = (access & SOUND_ACCESS_REMOTE) ? 3000 : 1000;
    const ULONGLONG bytes = static_cast<ULONGLONG>(render.nAvgBytesPerSec) * span / 1000;
    DWORD chunk = bits / 8 * (m_source->DecodedBlockSize() / 8);
    if (chunk < render.nBlockAlign)
        chunk = render.nBlockAlign;
    ULONGLONG count = (bytes + chunk - 1) / chunk;
    // The ring must hold at least one whole block, or a block would never fit.
    const ULONGLONG minCount = (static_cast<ULONGLONG>(blockChunk) + chunk - 1) / chunk;
    if (count < minCount)
        count = minCount;
    count = (count + 3) / 4 * 4;
    if (count > 0xFFFFFFFF / chunk)
        return ReportError(u"create dsound render failed", E_INVALIDARG);

    if (infoOnly) {
        hr = CheckDSoundRender(hwnd, &render, chunk, static_cast<DWORD>(count));
        return FAILED(hr) ? ReportError(u"create dsound render failed", hr) : S_OK;
    }
    hr = CreateDSoundRender(hwnd, &render, chunk, static_cast<DWORD>(count), &m_render);
    if (FAILED(hr))
        return ReportError(u"create dsound render failed", hr);

    m_renderFormat = render;
    m_duration = m_source->GetDuration();
    m_render->GetBufferSize(&m_bufferSize);
    m_render->GetDeviceType(&m_deviceType);
    m_chunkSize = blockChunk;
    // The renderer wakes the playback thread each time the device has taken half the buffer, so
    // the thread sleeps while the buffer is full instead of looking every few ms.
    ISoundRenderWake* wake = nullptr;
    if (SUCCEEDED(m_render->QueryInterface(__uuidof(ISoundRenderWake), reinterpret_cast<void**>(&wake)))) {
        const DWORD half = m_bufferSize / 2 / chunk * chunk;
        m_deviceWakes = SUCCEEDED(wake->SetWakeEvent(m_wakeEvent, half > chunk ? half : chunk));
        wake->Release();
    }
    hr = CreateMediaBuffer(&m_media, nullptr, mediaBlock);
    if (FAILED(hr))
        return hr;
    m_free = m_bufferSize;
    m_fadeOut = std::make_unique<CSoundFadeOut>();

    m_thread.Start();
    if (!IsRunning())
        return E_OUTOFMEMORY;
    m_thread.SetPriority(THREAD_PRIORITY_ABOVE_NORMAL);
    return S_OK;
}

HRESULT CSoundCore::Play() {
    ObjectLock lock(this);
    if (!IsRunning())
        return E_FAIL;
    if (m_state == SOUND_PLAYING)
        return S_OK;
    return SendCommand(kPlay);
}

HRESULT CSoundCore::Pause() {
    ObjectLock lock(this);
    if (!IsRunning())
        return E_FAIL;
    return SendCommand(kPause);
}

HRESULT CSoundCore::Stop() {
    ObjectLock lock(this);
    if (!IsRunning())
        return E_FAIL;
    if (m_state == SOUND_STOPPED)
        return S_OK;
    return SendCommand(kStop);
}

HRESULT CSoundCore::SetVolume(LONG nVolume) {
    ObjectLock lock(this);
    if (!IsRunning())
        return E_FAIL;
    const HRESULT hr = m_render->SetVolume(nVolume);
    if (SUCCEEDED(hr))
        m_volume = nVolume;
    return hr;
}

HRESULT CSoundCore::SetBalance(LONG nBalance) {
    ObjectLock lock(this);
    if (!IsRunning())
        return E_FAIL;
    return m_render->SetBalance(nBalance);
}

HRESULT CSoundCore::SetEQ(BOOL bEnable, const EQ_DATA* pEQ) {
    ObjectLock lock(this);
    if (!IsRunning())
        return E_FAIL;
    if (bEnable && pEQ == nullptr)
        return E_POINTER;
    return m_source->SetEQ(bEnable, pEQ);
}

DWORD CSoundCore::PositionMs() {
    DWORD played = 0;
    m_render->GetPosition(&played);
    // 64-bit, so positions past 2^31 bytes stay right.
    const ULONGLONG avg = m_renderFormat.nAvgBytesPerSec;
    return static_cast<DWORD>((static_cast<ULONGLONG>(played) * 1000 + avg / 2) / avg) + m_seekBase;
}

// The guard of the getters served directly: a value exists only while the stream is open.
template <class Read>
HRESULT CSoundCore::ReadWhileRunning(DWORD* out, Read read) {
    if (out == nullptr)
        return E_POINTER;
    ObjectLock lock(this);
    if (!IsRunning())
        return E_FAIL;
    *out = read();
    return S_OK;
}

HRESULT CSoundCore::GetPosition(DWORD* pdwMillisec) {
    return ReadWhileRunning(pdwMillisec, [this] { return PositionMs(); });
}

HRESULT CSoundCore::SetPosition(DWORD dwMillisec) {
    ObjectLock lock(this);
    if (!IsRunning())
        return E_FAIL;
    const DWORD duration = m_duration;
    if (dwMillisec >= duration)
        dwMillisec = duration - 1;
    if (!(m_source->GetAccess() & SOUND_ACCESS_SEEKABLE))
        return E_NOTIMPL;
    // A pause fade or a stop fade still runs on the playback thread; it is ended there (by repeating
    // the pause or the stop) before the source and the renderer are touched from here.
    if (m_state == SOUND_PAUSED)
        SendCommand(kPause);
    if (m_state == SOUND_STOPPED)
        SendCommand(kStop);

    const bool wasPlaying = m_state == SOUND_PLAYING;
    if (wasPlaying) {
        const DWORD flags = m_fadeFlags;
        m_fadeFlags = flags & ~SOUND_FADE_PAUSE;
        const HRESULT hr = Pause();
        m_fadeFlags = flags;
        if (FAILED(hr))
            return hr;
    }
    DWORD current = PositionMs();
    if (current >= duration)
        current = duration - 1;

    DWORD target = dwMillisec;
    HRESULT hr = m_source->Seek(target);
    if (FAILED(hr)) {
        target = current;
        hr = m_source->Seek(target);
    }
    if (SUCCEEDED(hr)) {
        hr = m_render->Reset();
        if (FAILED(hr))
            return hr;
        m_seekBase = target;
        m_end = 0;
        m_written = 0;
        m_pending = 0;
        m_free = m_bufferSize;
    }
    if (wasPlaying)
        Play();
    return S_OK;
}

HRESULT CSoundCore::GetDuration(DWORD* pdwMillisec) {
    return ReadWhileRunning(pdwMillisec, [this] { return m_duration.load(); });
}

HRESULT CSoundCore::GetBitRate(DWORD* pdwBitRate) {
    return ReadWhileRunning(pdwBitRate, [this] { return m_bitRate; });
}

HRESULT CSoundCore::GetState(SoundState* pState) {
    if (pState == nullptr)
        return E_POINTER;
    *pState = static_cast<SoundState>(m_state.load());
    return S_OK;
}

HRESULT CSoundCore::IsFileSupported(LPCWSTR fileName) {
    if (fileName == nullptr || m_codecs == nullptr)
        return E_INVALIDARG;
    return m_codecs->isFileSupported(fileName) ? S_OK : E_INVALIDARG;
}

HRESULT CSoundCore::FormatSupportedTypes(LPWSTR* pText) {
    if (pText == nullptr)
        return E_POINTER;
    *pText = TaskCopy(m_codecs ? m_codecs->filterText() : std::u16string());
    return S_OK;
}

HRESULT CSoundCore::FormatSupportedFileExts(LPWSTR* pText) {
    if (pText == nullptr)
        return E_POINTER;
    *pText = TaskCopy(m_codecs ? m_codecs->extensionText() : std::u16string());
    return S_OK;
}

// ---- The playback thread ----

DWORD CSoundCore::Run() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::fesetround(FE_TONEAREST);  // DoubleToPcm rounds ties to even
    const DWORD avg = m_renderFormat.nAvgBytesPerSec;
    const DWORD prefill = (m_bufferSize < avg ? m_bufferSize : avg) / 2;
    Mode mode = Mode::Idle;
    DWORD timeout = INFINITE;

    for (;;) {
        const LONG command = WaitForCommand(timeout, m_deviceWakes) ? m_command.load() : 0;
        if (command != 0) {
            if (mode == Mode::StopFade) {
                StopPlayback();
                mode = Mode::Idle;
            }
            switch (command) {
                case kPlay:
                    HandlePlay(mode, timeout);
                    if (mode == Mode::Idle)
                        continue;
                    // Pre-fill until half of min(buffer, 1 s) is queued or a command arrives. Blocks
                    // go in one after the other; a source that has nothing yet is asked again later.
                    while (!m_end && m_written < prefill) {
                        const DWORD before = m_written;
                        FeedRender();
                        const DWORD wait = m_written != before ? 0 : m_lastRead == E_PENDING ? kRetryMs : 1;
                        if (WaitForCommand(wait, false) && m_command != 0)
                            break;
                    }
                    m_render->Play();
                    if (mode == Mode::FadingIn) {
                        m_ramp =
                            Ramp{GetTickCount(), m_fadeInTime, m_fadeInTime / 10 ? m_fadeInTime / 10 : 1, 0};
                    }
                    FeedPass(mode, timeout);
                    continue;
                case kPause:
                    if (m_fadeOut && (m_fadeFlags & SOUND_FADE_PAUSE) && m_state == SOUND_PLAYING) {
                        m_state = SOUND_PAUSED;
                        AnswerCommand(S_OK);
                        DWORD length = static_cast<DWORD>(
                            MulDiv(static_cast<int>(avg), static_cast<int>(m_pauseFadeTime), 1000));
                        // What is queued now: the last reading of the room can be older than what
                        // the device has played since, and a fade longer than the queued sound
                        // would run on into silence.
                        DWORD room = 0;
                        m_free = SUCCEEDED(m_render->GetEmpty(&room)) ? room : 0;
                        const DWORD queued = m_bufferSize - m_free;
                        if (length > queued)
                            length = queued;
                        DWORD played = 0;
                        m_render->GetPosition(&played);
                        m_fadeEnd = played + length;
                        m_fadeOut->StartFade(m_render, length, m_volume, 0, 16);
                        mode = Mode::PauseFade;
                        timeout = 10;
                    } else {
                        if (m_fadeOut)
                            m_fadeOut->StopFade();
                        AnswerCommand(PausePlayback());
                        // An interrupted pause fade ends as a finished one does.
                        if (mode == Mode::PauseFade)
                            m_render->SetVolume(m_volume);
                        mode = Mode::Idle;
                        timeout = INFINITE;
                    }
                    continue;
                case kStop:
                    if (m_fadeOut && (m_fadeFlags & SOUND_FADE_STOP) && m_state == SOUND_PLAYING) {
                        m_rewind = 1;
                        m_state = SOUND_STOPPED;
                        AnswerCommand(S_OK);
                        m_ramp = Ramp{GetTickCount(), m_stopFadeTime, 100, 0};
                        mode = Mode::StopFade;
                        timeout = 10;
                    } else {
                        if (m_fadeOut)
                            m_fadeOut->StopFade();
                        StopPlayback();
                        AnswerCommand(S_OK);
                        mode = Mode::Idle;
                        timeout = INFINITE;
                    }
                    continue;
                case kExit: {
                    if (m_fadeOut)
                        m_fadeOut->StopFade();
                    HRESULT hr = S_OK;
                    if (m_state != SOUND_STOPPED) {
                        hr = m_render->Stop();
                        m_reader->OnStop();
                        m_rewind = 1;
                    }
                    AnswerCommand(hr);
                    CoUninitialize();
                    return 1;
                }
                default:
                    break;
            }
        }
        switch (mode) {
            case Mode::Feeding:
            case Mode::FadingIn:
            case Mode::StopFade:
                FeedPass(mode, timeout);
                break;
            case Mode::PauseFade: {
                // The fade ends where its thread would end it, whenever that thread gets to look.
                DWORD played = 0;
                m_render->GetPosition(&played);
                if (m_fadeOut->IsRunning() && played < m_fadeEnd) {
                    timeout = 10;
                } else {
                    m_fadeOut->StopFade();
                    PausePlayback();
                    m_render->SetVolume(m_volume);
                    mode = Mode::Idle;
                    timeout = INFINITE;
                }
                break;
            }
            case Mode::Idle:
                timeout = INFINITE;
                break;
        }
    }
}

void CSoundCore::HandlePlay(Mode& mode, DWORD& timeout) {
    if (m_fadeOut)
        m_fadeOut->StopFade();
    const bool fadeIn = m_fadeOut && (m_fadeFlags & SOUND_FADE_IN);
    const LONG volume = m_volume;
    m_render->SetVolume(fadeIn && volume > 0 ? 0 : volume);
    HRESULT hr = m_reader->OnPlay(SOUND_PLAY_HINT);
    if (SUCCEEDED(hr) && m_rewind) {
        m_rewind = 0;
        m_source->Seek(0);
        const HRESULT reset = m_render->Reset();
        if (FAILED(reset))
            hr = reset;
    }
    if (SUCCEEDED(hr))
        m_state = SOUND_PLAYING;
    AnswerCommand(hr);
    if (FAILED(hr)) {
        // A refused start stays silent and idle rather than playing in a state that says otherwise.
        m_render->SetVolume(volume);
        mode = Mode::Idle;
        timeout = INFINITE;
        return;
    }
    mode = fadeIn ? Mode::FadingIn : Mode::Feeding;
}

bool CSoundCore::WaitForCommand(DWORD timeout, bool orWake) {
    if (timeout != 0)
        ++m_sleeps;
    const HANDLE events[2] = {m_commandEvent, m_wakeEvent};
    return WaitForMultipleObjects(orWake ? 2 : 1, events, FALSE, timeout) == WAIT_OBJECT_0;
}

DWORD CSoundCore::FeedWait() {
    const DWORD pending = m_pending;
    if (pending > 0 && pending <= m_free && !m_writeFailed)
        return 0;  // the next block fits now
    // The device has to play first, or the source has nothing yet: the renderer's wake-up comes
    // after half the buffer has played. In case it does not come, the wait ends a quarter of the
    // buffer before what is queued has played.
    const DWORD queued = m_bufferSize - m_free;
    const DWORD avg = m_renderFormat.nAvgBytesPerSec;
    const DWORD left = static_cast<DWORD>(static_cast<ULONGLONG>(queued) * 1000 / avg);
    const DWORD margin = static_cast<DWORD>(static_cast<ULONGLONG>(m_bufferSize) * 250 / avg);
    return left > margin + kRetryMs ? left - margin : kRetryMs;
}

void CSoundCore::FeedPass(Mode& mode, DWORD& timeout) {
    FeedRender();

    const DWORD avg = m_renderFormat.nAvgBytesPerSec;
    const DWORD queued = m_bufferSize - m_free;
    const DWORD pending = m_pending;
    const DWORD high = static_cast<DWORD>(static_cast<ULONGLONG>(m_bufferSize) * 9 / 10);
    const DWORD prefill = (m_bufferSize < avg ? m_bufferSize : avg) / 2;
    if (m_deviceWakes)
        timeout = FeedWait();
    else if (queued > high)
        timeout = Clamp(static_cast<DWORD>(static_cast<ULONGLONG>(pending) * 500 / avg), 5, 10);
    else if (queued > prefill)
        timeout = Clamp(static_cast<DWORD>(static_cast<ULONGLONG>(pending) * 200 / avg), 1, 5);
    else
        timeout = 0;
    if (!m_deviceWakes && pending == 0 && timeout < 5)
        timeout = 5;

    if (mode == Mode::FadingIn || mode == Mode::StopFade) {
        ++m_ramp.done;
        const DWORD elapsed = GetTickCount() - m_ramp.start;
        const LONG volume = m_volume;
        if (m_ramp.done < m_ramp.steps && elapsed < m_ramp.duration) {
            const DWORD pct = elapsed * 100 / m_ramp.duration;
            if (pct < 100) {
                LONG v = mode == Mode::FadingIn ? volume * static_cast<LONG>(pct) / 100
                                                : volume * static_cast<LONG>(100 - pct) / 100;
                if (volume < 1)
                    v = volume;
                m_render->SetVolume(v);
                if (timeout > 10)
                    timeout = 10;
            }
        } else if (mode == Mode::FadingIn) {
            m_render->SetVolume(volume);
            mode = Mode::Feeding;
        } else {
            StopPlayback();
            m_render->SetVolume(volume);
            timeout = INFINITE;
            mode = Mode::Idle;
            return;
        }
    }

    if (m_end) {
        DWORD played = 0;
        m_render->GetPosition(&played);
        const DWORD duration = m_duration;
        const DWORD position = PositionMs();
        // Without a known duration the stream ends once every byte of sound written has played.
        const bool done = duration != kUnknownDuration ? position >= duration : played >= m_endWritten;
        if (done) {
            StopPlayback();
            mode = Mode::Idle;
            timeout = INFINITE;
        } else if (m_deviceWakes && position != m_endPosition) {
            // Wake when the end should have played, while the device moves; one that holds still
            // is looked at again after the retry time.
            const DWORD left =
                duration != kUnknownDuration
                    ? duration - position
                    : static_cast<DWORD>(static_cast<ULONGLONG>(m_endWritten - played) * 1000 / avg);
            if (left + 1 < timeout)
                timeout = left + 1;
        } else if (m_deviceWakes && timeout > kRetryMs) {
            timeout = kRetryMs;
        }
        m_endPosition = position;
    }
}

void CSoundCore::FeedRender() {
    if (!m_end && m_pending == 0)
        DecodeChunk();
    m_media->SetLength(m_pending);
    BYTE* data = nullptr;
    m_media->GetBufferAndLength(&data, nullptr);
    if (m_end && m_pending == 0) {
        std::memset(data, m_renderFormat.wBitsPerSample == 8 ? 0x80 : 0, m_chunkSize);
        m_media->SetLength(m_chunkSize);
        m_pending = m_chunkSize;
    }
    const DWORD pending = m_pending;
    m_writeFailed = false;
    if (pending > 0 && pending <= m_free) {
        m_writeFailed = FAILED(m_render->Write(data, pending));
        if (!m_writeFailed) {
            m_written += pending;
            m_free -= pending;
            m_pending = 0;
        }
    }
    // An empty block (a decoder that took input without giving output yet) is followed by one more
    // decode step at once; otherwise the pass would end with nothing pending and wait 5 ms while the
    // buffer runs low. Only one: a source that keeps giving nothing must not keep the thread busy.
    if (!m_end && m_pending == 0 && DecodeChunk() == S_OK && m_pending == 0)
        DecodeChunk();
    DWORD room = 0;
    // A failed read of the room counts as none: Write does not check it.
    m_free = SUCCEEDED(m_render->GetEmpty(&room)) ? room : 0;
}

HRESULT CSoundCore::DecodeChunk() {
    m_pending = 0;
    m_media->SetLength(0);
    const HRESULT hr = m_source->ReadBlock(m_media);
    m_lastRead = hr;
    if (hr == S_OK) {
        BYTE* data = nullptr;
        DWORD length = 0;
        m_media->GetBufferAndLength(&data, &length);
        if (length > 0) {
            const DWORD converted = DoubleToPcm(m_renderFormat.wBitsPerSample, data, length);
            m_media->SetLength(converted);
            m_pending = converted;
        }
    } else if (hr != E_PENDING) {
        // The end of the stream, or an error that ends it the same way. E_PENDING (the data has not
        // arrived yet) is retried on the next pass instead.
        m_endWritten = m_written.load();
        m_end = 1;
    }
    return hr;
}

void CSoundCore::StopPlayback() {
    m_render->Stop();
    m_reader->OnStop();
    m_rewind = 1;
    m_state = SOUND_STOPPED;
    m_end = 0;
    m_seekBase = 0;
    m_written = 0;
    m_pending = 0;
    m_free = m_bufferSize;
}

HRESULT CSoundCore::PausePlayback() {
    const HRESULT hr = m_render->Stop();
    m_reader->OnPause();
    m_state = SOUND_PAUSED;
    return hr;
}
