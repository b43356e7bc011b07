// CSoundCore, the SoundCore class: plays one stream through a reader, a decoder when the format is
// compressed, the sound source and a DirectSound renderer, fed by its own playback thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "common/thread.h"
#include "interfaces/playback.h"
#include "interfaces/sound_addin.h"
#include "platform/atl/atlcom.h"
#include "playback/sound_fade_out.h"
#include "playback/sound_source.h"

// Where the core finds readers and decoders: the codec registry in the Playback library; tests and
// tools may give their own.
struct SoundCodecs {
    HRESULT(*createReader)
    (IStream* stream, ISoundReader** reader, LPCWSTR extension, DWORD flags, ISoundDecoder** decoder,
     WAVEFORMATEX* decodedFormat);
    bool (*isFileSupported)(LPCWSTR fileName);
    std::u16string (*filterText)();
    std::u16string (*extensionText)();
};

// Fade flags: fade in on play, fade out on pause, fade out on stop.
#define SOUND_FADE_IN 0x1
#define SOUND_FADE_PAUSE 0x2
#define SOUND_FADE_STOP 0x8

class ATL_NO_VTABLE CSoundCore : public CComObjectRootEx<CComMultiThreadModel>,
                                 public CComCoClass<CSoundCore, &CLSID_SoundCore>,
                                 public ISupportErrorInfoImpl<&IID_ISoundCore>,
                                 public ISoundCore,
                                 public ISoundStreamInfo {
public:
    CSoundCore();  // throws CAtlException when its events cannot be made
    ~CSoundCore() override;

    BEGIN_COM_MAP(CSoundCore)
    COM_INTERFACE_ENTRY(ISoundCore)
    COM_INTERFACE_ENTRY(ISoundStreamInfo)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    void FinalRelease();

    // The codecs of every core made from now on (the registry sets them when the library loads).
    static void SetDefaultCodecs(const SoundCodecs* codecs);
    // The codecs of this core; call before Init.
    void SetCodecs(const SoundCodecs* codecs) { m_codecs = codecs; }
    // Which fades run (SOUND_FADE_*); all three unless a tool or test turns them off.
    void SetFadeFlags(DWORD flags) { m_fadeFlags = flags; }
    // How often the playback thread has gone to sleep (tests and benchmarks watch its wake-ups).
    ULONG SleepCount() const { return m_sleeps; }

    HRESULT Init(HWND hwnd, IStream* pStream, LPCWSTR format) override;
    HRESULT Play() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT SetVolume(LONG nVolume) override;
    HRESULT SetBalance(LONG nBalance) override;
    HRESULT SetEQ(BOOL bEnable, const EQ_DATA* pEQ) override;
    HRESULT GetPosition(DWORD* pdwMillisec) override;
    HRESULT SetPosition(DWORD dwMillisec) override;
    HRESULT GetDuration(DWORD* pdwMillisec) override;
    HRESULT GetBitRate(DWORD* pdwBitRate) override;
    HRESULT GetState(SoundState* pState) override;
    HRESULT IsFileSupported(LPCWSTR fileName) override;
    HRESULT FormatSupportedTypes(LPWSTR* pText) override;
    HRESULT FormatSupportedFileExts(LPWSTR* pText) override;

    HRESULT ReadStreamInfo(IStream* pStream, LPCWSTR format, DWORD* pdwDuration, DWORD* pdwBitRate) override;

private:
    enum class Mode { Idle, Feeding, FadingIn, StopFade, PauseFade };
    struct Ramp {
        DWORD start = 0;
        DWORD duration = 0;
        DWORD steps = 0;
        DWORD done = 0;
    };
    class PlaybackThread : public CThread {
    public:
        explicit PlaybackThread(CSoundCore* core) : m_core(core) {}

    protected:
        DWORD Run() override { return m_core->Run(); }

    private:
        CSoundCore* m_core;
    };

    // With `infoOnly` the stream is opened and its renderer checked but not made, nor the thread
    // started; the caller reads what it needs and releases the objects.
    HRESULT InitLocked(HWND hwnd, IStream* stream, LPCWSTR format, bool infoOnly);
    HRESULT ReportError(const std::u16string& text, HRESULT hr);
    void ReleaseObjects();
    bool IsRunning() { return m_thread.IsRunning() != FALSE; }
    HRESULT SendCommand(LONG command);
    void AnswerCommand(HRESULT hr);
    DWORD PositionMs();
    template <class Read>
    HRESULT ReadWhileRunning(DWORD* out, Read read);

    DWORD Run();
    void HandlePlay(Mode& mode, DWORD& timeout);
    void FeedPass(Mode& mode, DWORD& timeout);
    // The time-out after a feed step when the renderer wakes the thread.
    DWORD FeedWait();
    // Waits up to `timeout` ms for a command or, with `orWake`, the renderer's wake-up; true when a
    // command came.
    bool WaitForCommand(DWORD timeout, bool orWake);
    void FeedRender();
    // The source's result (S_OK also for an empty block).
    HRESULT DecodeChunk();
    void StopPlayback();
    HRESULT PausePlayback();

    std::atomic<LONG> m_state{SOUND_UNSTART};
    std::atomic<DWORD> m_duration{0xFFFFFFFF};
    DWORD m_bitRate = 0;
    SoundDeviceType m_deviceType = SOUND_DEVICE_DIRECTSOUND;
    std::atomic<LONG> m_rewind{0};
    std::atomic<LONG> m_end{0};
    std::atomic<DWORD> m_seekBase{0};
    DWORD m_bufferSize = 0;
    DWORD m_chunkSize = 0;
    std::atomic<DWORD> m_written{0};
    std::atomic<DWORD> m_endWritten{0};  // bytes of real sound written when the source ended
    std::atomic<DWORD> m_pending{0};
    std::atomic<DWORD> m_free{0};
    std::atomic<LONG> m_volume{100};
    std::atomic<DWORD> m_fadeFlags{SOUND_FADE_IN | SOUND_FADE_PAUSE | SOUND_FADE_STOP};
    DWORD m_fadeInTime = 500;
    DWORD m_pauseFadeTime = 800;
    DWORD m_stopFadeTime = 1000;
    WAVEFORMATEX m_renderFormat{};
    ISoundRender* m_render = nullptr;
    ISoundReader* m_reader = nullptr;
    IMediaBuffer* m_media = nullptr;
    std::unique_ptr<CSoundSource> m_source;
    std::unique_ptr<CSoundFadeOut> m_fadeOut;
    std::atomic<LONG> m_command{0};
    std::atomic<HRESULT> m_answer{S_OK};
    HANDLE m_commandEvent = nullptr;
    HANDLE m_answerEvent = nullptr;
    HANDLE m_wakeEvent = nullptr;  // set by the renderer as the device takes data
    bool m_deviceWakes = false;    // the renderer sets m_wakeEvent
    DWORD m_endPosition = 0;       // position at the last end check, to tell a device that stalls
    DWORD m_fadeEnd = 0;           // renderer bytes played when the pause fade is over
    HRESULT m_lastRead = S_OK;     // the source's answer to the last decode step
    bool m_writeFailed = false;    // the last feed step's write failed (tried again after a while)
    std::atomic<ULONG> m_sleeps{0};
    Ramp m_ramp;
    const SoundCodecs* m_codecs;
    PlaybackThread m_thread{this};
};
