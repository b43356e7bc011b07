// Records and enumerations of the Playback library shared with its callers.
#pragma once

#include "platform/base/wintypes.h"

// The equaliser setting passed from the player to the sound core: ten band gains in decibels,
// lowest band first, and a pre-amplifier in decibels added to every band.
typedef struct tagEQ_DATA {
    LONG nEqfactor[10];
    LONG nPreamp;
} EQ_DATA;
static_assert(sizeof(EQ_DATA) == 44);

#include "platform/base/guid.h"
#include "platform/base/mmreg.h"
#include "platform/com/objidl.h"

typedef enum tagSoundState {
    SOUND_UNSTART = 0,
    SOUND_PAUSED = 1,
    SOUND_PLAYING = 2,
    SOUND_STOPPED = 3,
} SoundState;

typedef enum tagSoundDeviceType {
    SOUND_DEVICE_DIRECTSOUND = 0,
} SoundDeviceType;

// One audio stream played through the sound output. Free-threaded; every method is serialised by the
// object. Calls other than GetState and the three format queries fail with E_FAIL before a
// successful Init.
struct ISoundCore : IUnknown {
    // format: the file's extension with or without the leading dot ("mp3" or ".mp3").
    virtual HRESULT Init(HWND hwnd, IStream* pStream, LPCWSTR format) = 0;
    virtual HRESULT Play() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    // 0..100; the renderer maps it to attenuation.
    virtual HRESULT SetVolume(LONG nVolume) = 0;
    // -100 (left) .. 100 (right).
    virtual HRESULT SetBalance(LONG nBalance) = 0;
    virtual HRESULT SetEQ(BOOL bEnable, const EQ_DATA* pEQ) = 0;
    virtual HRESULT GetPosition(DWORD* pdwMillisec) = 0;
    virtual HRESULT SetPosition(DWORD dwMillisec) = 0;
    // 0xFFFFFFFF when the stream's length is not known.
    virtual HRESULT GetDuration(DWORD* pdwMillisec) = 0;
    virtual HRESULT GetBitRate(DWORD* pdwBitRate) = 0;
    virtual HRESULT GetState(SoundState* pState) = 0;
    // S_OK when a reader takes files of this name's extension, E_INVALIDARG otherwise.
    virtual HRESULT IsFileSupported(LPCWSTR fileName) = 0;
    // Task-allocator copies of the open-dialog filter and of the extension list.
    virtual HRESULT FormatSupportedTypes(LPWSTR* pText) = 0;
    virtual HRESULT FormatSupportedFileExts(LPWSTR* pText) = 0;
};

// Served by SoundCore beside ISoundCore: what Init would report of a stream, for song records of
// many files, without a renderer's buffer or the playback thread.
struct ISoundStreamInfo : IUnknown {
    // The values GetDuration and GetBitRate give after a successful Init(null, pStream, format) on a
    // new core, or the failure that Init would return. E_POINTER for a null out-pointer.
    virtual HRESULT ReadStreamInfo(IStream* pStream, LPCWSTR format, DWORD* pdwDuration,
                                   DWORD* pdwBitRate) = 0;
};

// A looping output buffer used as a ring: the writer fills it behind the play cursor.
struct ISoundRender : IUnknown {
    virtual HRESULT GetDeviceType(SoundDeviceType* pType) = 0;
    virtual HRESULT Clone(ISoundRender** ppRender) = 0;
    virtual HRESULT Play() = 0;
    virtual HRESULT Stop() = 0;
    // Clears the byte counts and moves the play cursor to the start of the ring.
    virtual HRESULT Reset() = 0;
    virtual HRESULT SetVolume(LONG nVolume) = 0;
    virtual HRESULT SetBalance(LONG nBalance) = 0;
    // Usable bytes: the ring minus the reserve kept ahead of the play cursor.
    virtual HRESULT GetBufferSize(DWORD* pcbSize) = 0;
    // Bytes played since the last Reset; grows across the ring's laps.
    virtual HRESULT GetPosition(DWORD* pcbPlayed) = 0;
    // Bytes that may be written now; S_FALSE with 0 when there is no room. 0 on failure too.
    virtual HRESULT GetEmpty(DWORD* pcbEmpty) = 0;
    // Takes a whole block; the caller writes no more than GetEmpty allowed.
    virtual HRESULT Write(const BYTE* pbData, DWORD cbData) = 0;
};

VIREOLA_DEFINE_UUID(ISoundCore, "fbf3a1fc-3454-4cb2-ac6c-daf21f98271a");
VIREOLA_DEFINE_UUID(ISoundRender, "f61e11a7-b440-4ec7-954e-568d7cae65f2");
VIREOLA_DEFINE_UUID(ISoundStreamInfo, "9bbfb956-ff4c-4929-866e-c971cd9238e6");

VIREOLA_GUID_CONST(LIBID_PlaybackLib, "4915f416-32c4-443c-9403-f44bdb4db53d");
VIREOLA_GUID_CONST(CLSID_SoundCore, "155bea38-a843-49bb-b010-a130e833174e");
VIREOLA_GUID_CONST(IID_ISoundCore, "fbf3a1fc-3454-4cb2-ac6c-daf21f98271a");
VIREOLA_GUID_CONST(CLSID_DSoundRender, "c948f472-67ba-4eb8-97a7-2c40a292e4cc");
VIREOLA_GUID_CONST(IID_ISoundRender, "f61e11a7-b440-4ec7-954e-568d7cae65f2");
