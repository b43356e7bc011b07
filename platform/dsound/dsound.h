// DirectSound: devices and looping secondary buffers over a software ring buffer.
//
// Differs from Windows:
// - The ring buffer lives in memory; a backend consumes it: "alsa" (the default ALSA device, one
//   stream per playing buffer), "null" (consumes in real time with nothing audible), "wav:PATH"
//   (consumes in real time and appends what was played to a WAV file) or a manual clock for tests.
//   VIREOLA_AUDIO=alsa|null|wav:PATH chooses; alsa is the default. When ALSA cannot open a device
//   the buffer falls back to "null" and says so once on standard error.
// - The device stream opens at the first Play of a buffer, not at its creation.
// - The play cursor advances by what the backend consumed. A region that was never written since
//   the cursor last passed it plays as silence (an underrun never replays stale data).
// - Volume (hundredths of a decibel) and pan are applied in software when the data leaves the ring.
// - The null and WAV backends consume with the clock: the cursor is brought up to date whenever the
//   buffer is used, and their thread wakes only when a position notification is due. ALSA wakes its
//   thread when the device has room for one of its periods (about 50 ms). Position notifications
//   (IDirectSoundNotify, for buffers made with DSBCAPS_CTRLPOSITIONNOTIFY) are set when the data at
//   the offset has gone to the device.
// - A device that stops taking data holds the cursor; one that goes away (ALSA reports an error it
//   cannot recover from) is replaced by the null backend, so the cursor moves on in real time.
// - There is no hardware mixing, 3D sound or effect; buffers are never lost unless a test asks for
//   it (vireola::dsound::test::LoseBuffer).
// - DirectSoundEnumerateW reports one device, "Default device".
#pragma once

#include <cstddef>

#include "platform/base/mmreg.h"
#include "platform/com/unknwn.h"

#define DS_OK S_OK
#define DS_NO_VIRTUALIZATION ((HRESULT)0x0878000A)
#define DSERR_ALLOCATED ((HRESULT)0x8878000A)
#define DSERR_CONTROLUNAVAIL ((HRESULT)0x8878001E)
#define DSERR_INVALIDPARAM E_INVALIDARG
#define DSERR_INVALIDCALL ((HRESULT)0x88780032)
#define DSERR_GENERIC E_FAIL
#define DSERR_PRIOLEVELNEEDED ((HRESULT)0x88780046)
#define DSERR_OUTOFMEMORY E_OUTOFMEMORY
#define DSERR_BADFORMAT ((HRESULT)0x88780064)
#define DSERR_UNSUPPORTED E_NOTIMPL
#define DSERR_NODRIVER ((HRESULT)0x88780078)
#define DSERR_ALREADYINITIALIZED ((HRESULT)0x88780082)
#define DSERR_NOAGGREGATION CLASS_E_NOAGGREGATION
#define DSERR_UNINITIALIZED ((HRESULT)0x887800AA)

#define DSSCL_NORMAL 0x00000001
#define DSSCL_PRIORITY 0x00000002
#define DSSCL_EXCLUSIVE 0x00000003
#define DSSCL_WRITEPRIMARY 0x00000004

#define DSBCAPS_PRIMARYBUFFER 0x00000001
#define DSBCAPS_STATIC 0x00000002
#define DSBCAPS_LOCHARDWARE 0x00000004
#define DSBCAPS_LOCSOFTWARE 0x00000008
#define DSBCAPS_CTRL3D 0x00000010
#define DSBCAPS_CTRLFREQUENCY 0x00000020
#define DSBCAPS_CTRLPAN 0x00000040
#define DSBCAPS_CTRLVOLUME 0x00000080
#define DSBCAPS_CTRLPOSITIONNOTIFY 0x00000100
#define DSBCAPS_CTRLFX 0x00000200
#define DSBCAPS_STICKYFOCUS 0x00004000
#define DSBCAPS_GLOBALFOCUS 0x00008000
#define DSBCAPS_GETCURRENTPOSITION2 0x00010000
#define DSBCAPS_MUTE3DATMAXDISTANCE 0x00020000
#define DSBCAPS_LOCDEFER 0x00040000

#define DSBPLAY_LOOPING 0x00000001

#define DSBSTATUS_PLAYING 0x00000001
#define DSBSTATUS_BUFFERLOST 0x00000002
#define DSBSTATUS_LOOPING 0x00000004

#define DSBLOCK_FROMWRITECURSOR 0x00000001
#define DSBLOCK_ENTIREBUFFER 0x00000002

#define DSBVOLUME_MIN (-10000)
#define DSBVOLUME_MAX 0
#define DSBPAN_LEFT (-10000)
#define DSBPAN_CENTER 0
#define DSBPAN_RIGHT 10000

#define DSBSIZE_MIN 4
#define DSBSIZE_MAX 0x0FFFFFFF

typedef struct _DSCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMinSecondarySampleRate;
    DWORD dwMaxSecondarySampleRate;
    DWORD dwPrimaryBuffers;
    DWORD dwMaxHwMixingAllBuffers;
    DWORD dwMaxHwMixingStaticBuffers;
    DWORD dwMaxHwMixingStreamingBuffers;
    DWORD dwFreeHwMixingAllBuffers;
    DWORD dwFreeHwMixingStaticBuffers;
    DWORD dwFreeHwMixingStreamingBuffers;
    DWORD dwMaxHw3DAllBuffers;
    DWORD dwMaxHw3DStaticBuffers;
    DWORD dwMaxHw3DStreamingBuffers;
    DWORD dwFreeHw3DAllBuffers;
    DWORD dwFreeHw3DStaticBuffers;
    DWORD dwFreeHw3DStreamingBuffers;
    DWORD dwTotalHwMemBytes;
    DWORD dwFreeHwMemBytes;
    DWORD dwMaxContigFreeHwMemBytes;
    DWORD dwUnlockTransferRateHwBuffers;
    DWORD dwPlayCpuOverheadSwBuffers;
    DWORD dwReserved1;
    DWORD dwReserved2;
} DSCAPS, *LPDSCAPS;
typedef const DSCAPS* LPCDSCAPS;

typedef struct _DSBCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwUnlockTransferRate;
    DWORD dwPlayCpuOverhead;
} DSBCAPS, *LPDSBCAPS;

// dwSize: sizeof(DSBUFFERDESC), or the size up to lpwfxFormat for the older layout without
// guid3DAlgorithm. The 32-bit sizes of the two layouts (36 and 20) are accepted too, since callers
// write them as numbers.
typedef struct _DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    LPWAVEFORMATEX lpwfxFormat;
    GUID guid3DAlgorithm;
} DSBUFFERDESC, *LPDSBUFFERDESC;
typedef const DSBUFFERDESC* LPCDSBUFFERDESC;
#define DSBUFFERDESC_SIZE_V8 ((DWORD)sizeof(DSBUFFERDESC))
#define DSBUFFERDESC_SIZE_V1 ((DWORD)offsetof(DSBUFFERDESC, guid3DAlgorithm))

struct IDirectSoundBuffer;

struct IDirectSoundBuffer : IUnknown {
    virtual HRESULT GetCaps(LPDSBCAPS pDSBufferCaps) = 0;
    virtual HRESULT GetCurrentPosition(LPDWORD pdwCurrentPlayCursor, LPDWORD pdwCurrentWriteCursor) = 0;
    virtual HRESULT GetFormat(LPWAVEFORMATEX pwfxFormat, DWORD dwSizeAllocated, LPDWORD pdwSizeWritten) = 0;
    virtual HRESULT GetVolume(LPLONG plVolume) = 0;
    virtual HRESULT GetPan(LPLONG plPan) = 0;
    virtual HRESULT GetFrequency(LPDWORD pdwFrequency) = 0;
    virtual HRESULT GetStatus(LPDWORD pdwStatus) = 0;
    virtual HRESULT Initialize(struct IDirectSound* pDirectSound, LPCDSBUFFERDESC pcDSBufferDesc) = 0;
    virtual HRESULT Lock(DWORD dwOffset, DWORD dwBytes, LPVOID* ppvAudioPtr1, LPDWORD pdwAudioBytes1,
                         LPVOID* ppvAudioPtr2, LPDWORD pdwAudioBytes2, DWORD dwFlags) = 0;
    virtual HRESULT Play(DWORD dwReserved1, DWORD dwPriority, DWORD dwFlags) = 0;
    virtual HRESULT SetCurrentPosition(DWORD dwNewPosition) = 0;
    virtual HRESULT SetFormat(const WAVEFORMATEX* pcfxFormat) = 0;
    virtual HRESULT SetVolume(LONG lVolume) = 0;
    virtual HRESULT SetPan(LONG lPan) = 0;
    virtual HRESULT SetFrequency(DWORD dwFrequency) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Unlock(LPVOID pvAudioPtr1, DWORD dwAudioBytes1, LPVOID pvAudioPtr2,
                           DWORD dwAudioBytes2) = 0;
    virtual HRESULT Restore() = 0;
};
typedef IDirectSoundBuffer* LPDIRECTSOUNDBUFFER;
VIREOLA_DEFINE_UUID(IDirectSoundBuffer, "279afa85-4981-11ce-a521-0020af0be560");

struct IDirectSound : IUnknown {
    virtual HRESULT CreateSoundBuffer(LPCDSBUFFERDESC pcDSBufferDesc, IDirectSoundBuffer** ppDSBuffer,
                                      IUnknown* pUnkOuter) = 0;
    virtual HRESULT GetCaps(LPDSCAPS pDSCaps) = 0;
    virtual HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* pDSBufferOriginal,
                                         IDirectSoundBuffer** ppDSBufferDuplicate) = 0;
    virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD dwLevel) = 0;
    virtual HRESULT Compact() = 0;
    virtual HRESULT GetSpeakerConfig(LPDWORD pdwSpeakerConfig) = 0;
    virtual HRESULT SetSpeakerConfig(DWORD dwSpeakerConfig) = 0;
    virtual HRESULT Initialize(LPCGUID pcGuidDevice) = 0;
};
typedef IDirectSound* LPDIRECTSOUND;
VIREOLA_DEFINE_UUID(IDirectSound, "279afa83-4981-11ce-a521-0020af0be560");

struct IDirectSound8 : IDirectSound {
    virtual HRESULT VerifyCertification(LPDWORD pdwCertified) = 0;
};
typedef IDirectSound8* LPDIRECTSOUND8;
VIREOLA_DEFINE_UUID(IDirectSound8, "c50a7e93-f395-4834-9ef6-7fa99de50966");

VIREOLA_GUID_CONST(IID_IDirectSound, "279afa83-4981-11ce-a521-0020af0be560");
VIREOLA_GUID_CONST(IID_IDirectSound8, "c50a7e93-f395-4834-9ef6-7fa99de50966");
VIREOLA_GUID_CONST(IID_IDirectSoundBuffer, "279afa85-4981-11ce-a521-0020af0be560");
VIREOLA_GUID_CONST(DSDEVID_DefaultPlayback, "def00000-9c6d-47ed-aaf1-4dda8f2b5c03");
VIREOLA_GUID_CONST(DSDEVID_DefaultVoicePlayback, "def00002-9c6d-47ed-aaf1-4dda8f2b5c03");

typedef struct _DSBPOSITIONNOTIFY {
    DWORD dwOffset;
    HANDLE hEventNotify;
} DSBPOSITIONNOTIFY, *LPDSBPOSITIONNOTIFY;
typedef const DSBPOSITIONNOTIFY* LPCDSBPOSITIONNOTIFY;
#define DSBPN_OFFSETSTOP 0xFFFFFFFF

// Events set as the play cursor passes offsets of the buffer (DSBPN_OFFSETSTOP: when it stops).
// Positions can be set only while the buffer is stopped (DSERR_INVALIDCALL otherwise).
struct IDirectSoundNotify : IUnknown {
    virtual HRESULT SetNotificationPositions(DWORD dwPositionNotifies,
                                             LPCDSBPOSITIONNOTIFY pcPositionNotifies) = 0;
};
typedef IDirectSoundNotify* LPDIRECTSOUNDNOTIFY;
VIREOLA_DEFINE_UUID(IDirectSoundNotify, "b0210783-89cd-11d0-af08-00a0c925cd16");
VIREOLA_GUID_CONST(IID_IDirectSoundNotify, "b0210783-89cd-11d0-af08-00a0c925cd16");

typedef BOOL (*LPDSENUMCALLBACKW)(LPGUID lpGuid, LPCWSTR lpcstrDescription, LPCWSTR lpcstrModule,
                                  LPVOID lpContext);

// The entry points are exported with C names so that they can be looked up in the loaded library.
extern "C" {
// pcGuidDevice: null, DSDEVID_DefaultPlayback or GUID_NULL for the default device; anything else
// gives DSERR_NODRIVER. pUnkOuter must be null (DSERR_NOAGGREGATION).
HRESULT DirectSoundCreate8(LPCGUID pcGuidDevice, LPDIRECTSOUND8* ppDS8, LPUNKNOWN pUnkOuter);
HRESULT DirectSoundCreate(LPCGUID pcGuidDevice, LPDIRECTSOUND* ppDS, LPUNKNOWN pUnkOuter);
HRESULT DirectSoundEnumerateW(LPDSENUMCALLBACKW pDSEnumCallback, LPVOID pContext);
}

// File name of the library that serves the entry points above, for run-time loading.
#define VIREOLA_DSOUND_LIBRARY u"libplatform_dsound.so"
