// The DirectSound output: the process-wide device manager and the ring-buffer renderer.
//
// The DirectSound library is loaded at run time; on Linux that is the platform's DirectSound shared
// object, found by name, and no helper library is held loaded while a device is created.
#pragma once

#include <mutex>

#include "interfaces/playback.h"
#include "platform/atl/atlcom.h"
#include "platform/dsound/dsound.h"
#include "playback/auto_dll.h"

class CDSoundManager {
public:
    virtual ~CDSoundManager() = default;
    virtual HRESULT EnumDevices(LPDSENUMCALLBACKW callback, LPVOID context);
    virtual HRESULT GetDeviceCaps(const GUID* device, DSCAPS* caps);
    // device: null or DSDEVID_DefaultPlayback for the default device. hwnd may be null.
    virtual HRESULT CreateDevice(const GUID* device, HWND hwnd, BOOL setPrimary, IDirectSound** out);
    virtual HRESULT CreateSecondaryBuffer(IDirectSound* device, const WAVEFORMATEX* format, DWORD size,
                                          BOOL hardware, IDirectSoundBuffer** out);
    HRESULT SetPrimaryFormat(IDirectSound* device, DWORD rate, WORD channels);

    static CDSoundManager& Get();

private:
    using PFN_DirectSoundCreate8 = HRESULT (*)(LPCGUID, LPDIRECTSOUND8*, LPUNKNOWN);
    using PFN_DirectSoundCreate = HRESULT (*)(LPCGUID, LPDIRECTSOUND*, LPUNKNOWN);

    bool EnsureLoaded();
    void* Lookup(const char* name);

    CAutoDll m_dll;
    std::mutex m_lock;
    std::once_flag m_entriesFound;  // once the library is loaded
    PFN_DirectSoundCreate8 m_create8 = nullptr;
    PFN_DirectSoundCreate m_create = nullptr;
};

// The renderer's wake-up for the thread that feeds it (inside the library only, not in the type
// library): `event` is set each time the device has taken about `interval` more bytes, so the feeder
// can sleep until there is room instead of looking every few milliseconds. Call it while the renderer
// is stopped; E_NOINTERFACE when the device gives no position notification.
struct ISoundRenderWake : IUnknown {
    virtual HRESULT SetWakeEvent(HANDLE event, DWORD interval) = 0;
};
VIREOLA_DEFINE_UUID(ISoundRenderWake, "988481f6-8a34-44e8-8c4d-ddb22b854871");

class ATL_NO_VTABLE CDSoundRender : public CComObjectRootEx<CComMultiThreadModel>,
                                    public ISoundRender,
                                    public ISoundRenderWake {
public:
    BEGIN_COM_MAP(CDSoundRender)
    COM_INTERFACE_ENTRY(ISoundRender)
    COM_INTERFACE_ENTRY(ISoundRenderWake)
    END_COM_MAP()

    void FinalRelease();

    // Takes one reference to each; reads the buffer's caps and format, fills it with silence.
    HRESULT Attach(IDirectSound* device, IDirectSoundBuffer* buffer, DWORD size, DWORD reserve);

    HRESULT GetDeviceType(SoundDeviceType* pType) override;
    HRESULT Clone(ISoundRender** ppRender) override;
    HRESULT Play() override;
    HRESULT Stop() override;
    HRESULT Reset() override;
    HRESULT SetVolume(LONG nVolume) override;
    HRESULT SetBalance(LONG nBalance) override;
    HRESULT GetBufferSize(DWORD* pcbSize) override;
    HRESULT GetPosition(DWORD* pcbPlayed) override;
    HRESULT GetEmpty(DWORD* pcbEmpty) override;
    HRESULT Write(const BYTE* pbData, DWORD cbData) override;

    HRESULT SetWakeEvent(HANDLE event, DWORD interval) override;

private:
    HRESULT FillSilence();
    bool RestoreIfLost();
    // Bytes played for a play cursor; remembers the result.
    DWORD PlayedLocked(DWORD play);

    IDirectSound* m_device = nullptr;
    IDirectSoundBuffer* m_buffer = nullptr;
    BYTE m_silence = 0;
    WORD m_blockAlign = 1;
    DWORD m_size = 0;
    DWORD m_reserve = 0;
    DWORD m_lastPlay = 0;
    DWORD m_written = 0;
    DWORD m_lastPlayed = 0;
    LONG m_balance = 0;
    LONG m_volume = 100;
};

// Attenuation in hundredths of a decibel for a volume of 0..100 (above 100 gives a positive value).
LONG VolumeToAttenuation(LONG volume);
// DirectSound pan for a balance of -100 (left) .. 100 (right).
LONG BalanceToPan(LONG balance);

// A renderer on the default device whose usable size is chunk x count, with about 250 ms of reserve.
HRESULT CreateDSoundRender(HWND hwnd, const WAVEFORMATEX* format, DWORD chunk, DWORD count,
                           ISoundRender** out);
// S_OK when CreateDSoundRender with these arguments would make a renderer (the same size rule, device
// and format check), without making its buffer; its failure otherwise.
HRESULT CheckDSoundRender(HWND hwnd, const WAVEFORMATEX* format, DWORD chunk, DWORD count);
