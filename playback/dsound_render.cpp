/*
 * Plays sound through DirectSound: a manager loads the library and makes devices and buffers, and
 * a renderer uses one looping secondary buffer as a ring. CreateDSoundRender works out the sizes,
 * opens the device and buffer, and attaches both to a CDSoundRender. The feeder asks GetEmpty for
 * room, passes at most that much to Write, and starts the sound with Play. Position and room both
 * come from the running total m_written and the device's play cursor, under the object lock. A
 * reserve is held back from the room offered, so the writer stays clear of the cursor.
 */
#include "playback/dsound_render.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/base/muldiv.h"
#include "platform/kernel/synch.h"

namespace {

typedef HRESULT (*PFN_DirectSoundEnumerateW)(LPDSENUMCALLBACKW, LPVOID);

// Buffer description sizes as DirectSound's callers write them: with and without the 3D algorithm.
constexpr DWORD kDescSize = 36;
constexpr DWORD kDescSizeOld = 20;
// With position notification, which wakes the feeding thread (SetWakeEvent).
constexpr DWORD kSecondaryFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_STICKYFOCUS |
                                  DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLPOSITIONNOTIFY;
constexpr DWORD kMinBufferBytes = 1024;

// Each mask has one bit set per channel, for example 0x33 for four. Other channel counts get 0,
// which assigns no speakers.
DWORD ChannelMask(WORD channels) {
    switch (channels) {
        case 1:
            return 0x4;
        case 2:
            return 0x3;
        case 4:
            return 0x33;
        case 6:
            return 0x3F;
        case 8:
            return 0xFF;
        default:
            return 0;
    }
}

bool IsFloat(const WAVEFORMATEX* f) {
    if (f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
        return true;
    // SubFormat lies beyond the fixed WAVEFORMATEX, so it may be read only when cbSize promises
    // the 22 extra bytes of the extensible layout.
    if (f->wFormatTag == WAVE_FORMAT_EXTENSIBLE && f->cbSize >= 22)
        return reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f)->SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    return false;
}

// Wraps a plain format for the second attempt in CreateSecondaryBuffer. Only the fixed part of the
// input is copied; the extension fields are filled in here.
WAVEFORMATEXTENSIBLE MakeExtensibleFormat(const WAVEFORMATEX* f) {
    WAVEFORMATEXTENSIBLE x{};
    x.Format = *f;
    x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    x.Format.cbSize = 22;
    x.Samples.wValidBitsPerSample = 0;
    x.dwChannelMask = ChannelMask(f->nChannels);
    x.SubFormat = IsFloat(f) ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    return x;
}

// The description is taken by value because its size field depends on the interface that creates
// the buffer; the caller's copy stays as it was and can be used again for a retry.
HRESULT CreateBufferOn(IDirectSound* device, DSBUFFERDESC desc, IDirectSoundBuffer** out) {
    IDirectSound8* ds8 = nullptr;
    if (SUCCEEDED(device->QueryInterface(IID_IDirectSound8, reinterpret_cast<void**>(&ds8))) && ds8) {
        desc.dwSize = kDescSize;
        HRESULT hr = ds8->CreateSoundBuffer(&desc, out, nullptr);
        ds8->Release();
        return hr;
    }
    desc.dwSize = kDescSizeOld;
    return device->CreateSoundBuffer(&desc, out, nullptr);
}

HRESULT CreateRenderObject(IDirectSound* device, IDirectSoundBuffer* buffer, DWORD size, DWORD reserve,
                           CComObject<CDSoundRender>** out) {
    CComObject<CDSoundRender>* render = nullptr;
    HRESULT hr = CComObject<CDSoundRender>::CreateInstance(&render);
    if (FAILED(hr))
        return hr;
    // A new ATL object starts with a count of zero. This reference keeps it alive during Attach,
    // is dropped on failure, which destroys the object, and on success passes to the caller.
    render->AddRef();
    hr = render->Attach(device, buffer, size, reserve);
    if (FAILED(hr)) {
        render->Release();
        return hr;
    }
    *out = render;
    return S_OK;
}

}  // namespace

// Amplitude to decibels is 20 * log10, and DirectSound counts in hundredths, hence 2000. Volume
// 100 gives 0, 50 gives -602 and 1 gives -4000; anything below 1 goes to the minimum, as the
// logarithm of 0 has no finite value.
LONG VolumeToAttenuation(LONG volume) {
    if (volume < 1)
        return DSBVOLUME_MIN;
    return static_cast<LONG>(std::trunc(2000.0 * std::log10(volume / 100.0)));
}

// The side away from the balance is turned down as if its volume were 100 minus the distance from
// the centre. A balance of 50 leaves m = 50, about -6.02 dB, so the pan is 602, and -50 gives
// -602. At 100 or beyond m is below 1, and the fixed -100 dB yields 10000 or -10000, the ends of
// DirectSound's pan range.
LONG BalanceToPan(LONG balance) {
    if (balance == 0)
        return 0;
    const LONG m = 100 - (balance < 0 ? -balance : balance);
    const double db = m >= 1 ? 20.0 * std::log10(m / 100.0) : -100.0;
    return static_cast<LONG>(std::trunc(balance > 0 ? -100.0 * db : 100.0 * db));
}

// ---- CDSoundManager ----

CDSoundManager& CDSoundManager::Get() {
    static CDSoundManager manager;
    return manager;
}

bool CDSoundManager::EnsureLoaded() {
    return m_dll.IsLoaded() || m_dll.Load(reinterpret_cast<LPCWSTR>(VIREOLA_DSOUND_LIBRARY));
}

void* CDSoundManager::Lookup(const char* name) {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_dll.GetProcAddress(name);
}

// The lock inside Lookup is released before the enumeration starts, so a callback may call the
// manager again without blocking on m_lock.
HRESULT CDSoundManager::EnumDevices(LPDSENUMCALLBACKW callback, LPVOID context) {
    if (!EnsureLoaded())
        return E_FAIL;
    auto enumerate = reinterpret_cast<PFN_DirectSoundEnumerateW>(Lookup("DirectSoundEnumerateW"));
    if (enumerate == nullptr)
        return E_FAIL;
    return enumerate(callback, context);
}

HRESULT CDSoundManager::GetDeviceCaps(const GUID* device, DSCAPS* caps) {
    IDirectSound* ds = nullptr;
    HRESULT hr = CreateDevice(device, nullptr, FALSE, &ds);
    if (FAILED(hr))
        return hr;
    // DirectSound requires the caller to state the structure's size before GetCaps; DSCAPS is 24
    // DWORDs, or 96 bytes.
    caps->dwSize = 96;
    hr = ds->GetCaps(caps);
    ds->Release();
    return hr;
}

HRESULT CDSoundManager::CreateDevice(const GUID* device, HWND hwnd, BOOL setPrimary, IDirectSound** out) {
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (!EnsureLoaded())
        return E_FAIL;
    // DirectSound takes a null GUID as the default device, so the named default is turned into
    // that form.
    if (device != nullptr && *device == DSDEVID_DefaultPlayback)
        device = nullptr;

    // Looked up once: the library stays loaded while the manager lives.
    std::call_once(m_entriesFound, [this] {
        // This must come after EnsureLoaded has succeeded: call_once does not run again, so a
        // lookup made without the library would leave both pointers null for good.
        m_create8 = reinterpret_cast<PFN_DirectSoundCreate8>(Lookup("DirectSoundCreate8"));
        m_create = reinterpret_cast<PFN_DirectSoundCreate>(Lookup("DirectSoundCreate"));
    });
    IDirectSound* ds = nullptr;
    HRESULT hr = E_FAIL;
    if (auto create8 = m_create8) {
        IDirectSound8* ds8 = nullptr;
        hr = create8(device, &ds8, nullptr);
        if (SUCCEEDED(hr) && ds8) {
            // The rest of the code works with the base interface. The query takes its own
            // reference, so the IDirectSound8 one is released whether or not the query succeeds.
            hr = ds8->QueryInterface(IID_IDirectSound, reinterpret_cast<void**>(&ds));
            ds8->Release();
        }
    }
    // Reached when DirectSoundCreate8 is absent, fails or yields no base interface; the older
    // entry point is then the last chance.
    if (FAILED(hr) || ds == nullptr) {
        auto create = m_create;
        if (create == nullptr)
            return E_FAIL;
        hr = create(device, &ds, nullptr);
        if (FAILED(hr))
            return hr;
        if (ds == nullptr)
            return E_FAIL;
    }
    // The priority level has to be set before the primary format, because DirectSound refuses
    // SetFormat at a lower level. Neither result is checked: a device that keeps its own mix
    // format is still returned.
    if (hwnd != nullptr)
        ds->SetCooperativeLevel(hwnd, DSSCL_PRIORITY);
    if (setPrimary)
        SetPrimaryFormat(ds, 44100, 2);
    *out = ds;
    return S_OK;
}

HRESULT CDSoundManager::SetPrimaryFormat(IDirectSound* device, DWORD rate, WORD channels) {
    if (device == nullptr)
        return E_POINTER;
    if (rate == 0 || channels == 0)
        return E_INVALIDARG;
    // A primary buffer is described without a size or format, as DirectSound demands; the format
    // is set on it afterwards.
    DSBUFFERDESC desc{};
    desc.dwSize = kDescSize;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    HRESULT hr = device->CreateSoundBuffer(&desc, &primary, nullptr);
    if (FAILED(hr)) {
        desc.dwSize = kDescSizeOld;
        hr = device->CreateSoundBuffer(&desc, &primary, nullptr);
        if (FAILED(hr))
            return hr;
    }
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 16;
    // Two bytes per 16-bit sample: the 44100 Hz stereo that CreateDevice asks for has 4-byte
    // blocks and 176400 bytes per second.
    f.nBlockAlign = static_cast<WORD>(2 * channels);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    hr = primary->SetFormat(&f);
    primary->Release();
    return hr;
}

HRESULT CDSoundManager::CreateSecondaryBuffer(IDirectSound* device, const WAVEFORMATEX* format, DWORD size,
                                              BOOL hardware, IDirectSoundBuffer** out) {
    if (device == nullptr || format == nullptr || out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (size < kMinBufferBytes)
        return E_INVALIDARG;
    DSBUFFERDESC desc{};
    // With hardware set, the location is left to the device rather than forced; without it,
    // software mixing is demanded.
    desc.dwFlags = kSecondaryFlags | (hardware ? 0 : DSBCAPS_LOCSOFTWARE);
    desc.dwBufferBytes = size;
    desc.lpwfxFormat = const_cast<LPWAVEFORMATEX>(format);
    HRESULT hr = CreateBufferOn(device, desc, out);
    // A device may refuse a plain header yet accept the same samples described with a channel mask
    // and subformat. A format that is already extensible has nothing to gain from this, so its
    // first error stands.
    if (FAILED(hr) && format->wFormatTag != WAVE_FORMAT_EXTENSIBLE) {
        WAVEFORMATEXTENSIBLE x = MakeExtensibleFormat(format);
        desc.lpwfxFormat = &x.Format;
        hr = CreateBufferOn(device, desc, out);
    }
    return hr;
}

// ---- CDSoundRender ----

void CDSoundRender::FinalRelease() {
    if (m_buffer)
        m_buffer->Release();
    if (m_device)
        m_device->Release();
    m_buffer = nullptr;
    m_device = nullptr;
}

HRESULT CDSoundRender::Attach(IDirectSound* device, IDirectSoundBuffer* buffer, DWORD size, DWORD reserve) {
    ObjectLock lock(this);
    DSBCAPS caps{};
    caps.dwSize = sizeof(DSBCAPS);
    HRESULT hr = buffer->GetCaps(&caps);
    if (FAILED(hr))
        return hr;
    // 40 bytes hold a whole WAVEFORMATEXTENSIBLE, the largest form CreateSecondaryBuffer builds
    // itself.
    alignas(8) BYTE formatBytes[40] = {};
    hr = buffer->GetFormat(reinterpret_cast<WAVEFORMATEX*>(formatBytes), sizeof(formatBytes), nullptr);
    if (FAILED(hr))
        return hr;
    const WAVEFORMATEX* format = reinterpret_cast<WAVEFORMATEX*>(formatBytes);
    // 8-bit PCM is unsigned with its midpoint at 0x80, while the wider formats rest at 0.
    m_silence = format->wBitsPerSample == 8 ? 0x80 : 0;
    // Kept at 1 or more because SetWakeEvent divides by it.
    m_blockAlign = format->nBlockAlign ? format->nBlockAlign : 1;
    // The new references are taken before the old ones are dropped, so attaching the same device
    // or buffer again cannot destroy it in between.
    device->AddRef();
    buffer->AddRef();
    FinalRelease();
    m_device = device;
    m_buffer = buffer;
    m_size = size;
    m_reserve = reserve;
    m_lastPlay = 0;
    m_lastPlayed = 0;
    m_written = 0;
    return FillSilence();
}

// Overwrites the whole ring, which may come back from Lock in two parts. The counters must be set
// beforehand, since the offset comes from m_written. A lost buffer is restored and locked once
// more; a second failure goes to the caller.
HRESULT CDSoundRender::FillSilence() {
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    const DWORD offset = m_size ? m_written % m_size : 0;
    HRESULT hr = m_buffer->Lock(offset, m_size, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER);
    if (hr == DSERR_BUFFERLOST) {
        m_buffer->Restore();
        hr = m_buffer->Lock(offset, m_size, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER);
    }
    if (FAILED(hr))
        return hr;
    if (p1)
        std::memset(p1, m_silence, n1);
    if (p2)
        std::memset(p2, m_silence, n2);
    return m_buffer->Unlock(p1, n1, p2, n2);
}

// Returns true when the buffer was found lost, even if no Restore succeeded, since its contents
// are undefined from then on. It tries up to 100 times, 20 ms apart, so Reset can hold the object
// lock for about two seconds.
bool CDSoundRender::RestoreIfLost() {
    DWORD status = 0;
    if (FAILED(m_buffer->GetStatus(&status)) || !(status & DSBSTATUS_BUFFERLOST))
        return false;
    for (int i = 0; i < 100; ++i) {
        const HRESULT hr = m_buffer->Restore();
        if (hr != DSERR_BUFFERLOST)
            break;
        Sleep(20);
    }
    return true;
}

HRESULT CDSoundRender::GetDeviceType(SoundDeviceType* pType) {
    if (pType == nullptr)
        return E_POINTER;
    *pType = SOUND_DEVICE_DIRECTSOUND;
    return S_OK;
}

// Makes a second renderer on the same device with the same format, sizes, volume and balance.
// Queued sound and position are not carried over: the copy starts with silence and zeroed
// counters.
HRESULT CDSoundRender::Clone(ISoundRender** ppRender) {
    if (ppRender == nullptr)
        return E_POINTER;
    *ppRender = nullptr;
    ObjectLock lock(this);
    if (m_device == nullptr || m_buffer == nullptr)
        return E_UNEXPECTED;
    DSBCAPS caps{};
    caps.dwSize = sizeof(DSBCAPS);
    HRESULT hr = m_buffer->GetCaps(&caps);
    if (FAILED(hr))
        return hr;
    alignas(8) BYTE formatBytes[40] = {};
    auto* format = reinterpret_cast<WAVEFORMATEX*>(formatBytes);
    hr = m_buffer->GetFormat(format, sizeof(formatBytes), nullptr);
    if (FAILED(hr))
        return hr;
    CDSoundManager& manager = CDSoundManager::Get();
    IDirectSoundBuffer* buffer = nullptr;
    hr = manager.CreateSecondaryBuffer(m_device, format, m_size, (caps.dwFlags & DSBCAPS_LOCHARDWARE) != 0,
                                       &buffer);
    if (FAILED(hr))
        hr = manager.CreateSecondaryBuffer(m_device, format, m_size, FALSE, &buffer);
    if (FAILED(hr))
        return hr;
    CComObject<CDSoundRender>* render = nullptr;
    hr = CreateRenderObject(m_device, buffer, m_size, m_reserve, &render);
    // Attach took its own reference, so the local one is given up whether or not the renderer was
    // made.
    buffer->Release();
    if (FAILED(hr))
        return hr;
    render->SetVolume(m_volume);
    render->SetBalance(m_balance);
    *ppRender = render;
    return S_OK;
}

HRESULT CDSoundRender::Play() {
    ObjectLock lock(this);
    if (!m_buffer)
        return E_UNEXPECTED;
    // Looping makes the buffer a ring: the cursor wraps to the start instead of stopping at the
    // end, and goes on even when no new data is written.
    return m_buffer->Play(0, 0, DSBPLAY_LOOPING);
}

HRESULT CDSoundRender::Stop() {
    ObjectLock lock(this);
    if (!m_buffer)
        return E_UNEXPECTED;
    return m_buffer->Stop();
}

HRESULT CDSoundRender::Reset() {
    ObjectLock lock(this);
    if (!m_buffer)
        return E_UNEXPECTED;
    // The counters and the play cursor must return to zero together, because PlayedLocked combines
    // them. The refill below happens only after a loss; otherwise the old samples stay in the ring
    // until overwritten.
    m_written = 0;
    m_lastPlay = 0;
    m_lastPlayed = 0;
    m_buffer->SetCurrentPosition(0);
    if (RestoreIfLost())
        FillSilence();
    return S_OK;
}

HRESULT CDSoundRender::SetVolume(LONG nVolume) {
    ObjectLock lock(this);
    if (!m_buffer)
        return E_UNEXPECTED;
    // Remembered before the device is asked, so Clone passes the setting on even if the device
    // refused it. SetBalance does the same.
    m_volume = nVolume;
    return m_buffer->SetVolume(VolumeToAttenuation(nVolume));
}

HRESULT CDSoundRender::SetBalance(LONG nBalance) {
    ObjectLock lock(this);
    if (!m_buffer)
        return E_UNEXPECTED;
    m_balance = nBalance;
    return m_buffer->SetPan(BalanceToPan(nBalance));
}

HRESULT CDSoundRender::GetBufferSize(DWORD* pcbSize) {
    if (pcbSize == nullptr)
        return E_POINTER;
    // The reserve is left out, so a renderer made by CreateDSoundRender reports chunk * count.
    ObjectLock lock(this);
    *pcbSize = m_size - m_reserve;
    return S_OK;
}

// Turns a cursor offset into a running total. The caller holds the lock and has checked that
// m_size is not 0. With a ring of 1000 and 2300 bytes written, w is 300: a cursor at 100 is in the
// current lap and gives 2100, while one at 700 is still in the previous lap and gives 2700 - 1000
// = 1700. At 300, an earlier result of 2100 means all 2300 were played, but 1300 means the ring is
// full and the answer stays 1300.
DWORD CDSoundRender::PlayedLocked(DWORD play) {
    const DWORD w = m_written % m_size;
    DWORD played = m_written - w + play;
    // With the cursor on the write offset the ring is either full or played empty. The writer keeps
    // the reserve free, so it is empty once the cursor has left the previous lap (an underrun, or a
    // device that plays everything as soon as it is written).
    const bool caughtUp = play == w && m_written - m_lastPlayed < m_size;
    if (play >= w && m_written >= m_size && !caughtUp)
        played -= m_size;
    m_lastPlayed = played;
    return played;
}

HRESULT CDSoundRender::GetPosition(DWORD* pcbPlayed) {
    if (pcbPlayed == nullptr)
        return E_POINTER;
    ObjectLock lock(this);
    if (!m_buffer || m_size == 0) {
        *pcbPlayed = 0;
        return S_OK;
    }
    DWORD play = 0;
    // If the device cannot tell its cursor, the one last seen by GetEmpty stands in, so the caller
    // still gets a position.
    if (FAILED(m_buffer->GetCurrentPosition(&play, nullptr)))
        play = m_lastPlay;
    *pcbPlayed = PlayedLocked(play);
    return S_OK;
}

HRESULT CDSoundRender::GetEmpty(DWORD* pcbEmpty) {
    if (pcbEmpty == nullptr)
        return E_POINTER;
    *pcbEmpty = 0;  // a failure must not read as room: Write does not check it
    ObjectLock lock(this);
    if (!m_buffer || m_size == 0)
        return E_UNEXPECTED;
    DWORD status = 0;
    if (SUCCEEDED(m_buffer->GetStatus(&status)) && (status & DSBSTATUS_BUFFERLOST))
        m_buffer->Restore();
    DWORD play = 0;
    HRESULT hr = m_buffer->GetCurrentPosition(&play, nullptr);
    if (FAILED(hr))
        return hr;
    m_lastPlay = play;
    const DWORD w = m_written % m_size;
    // Must be worked out before PlayedLocked, which overwrites m_lastPlayed with the new position.
    const bool caughtUp = m_written - m_lastPlayed < m_size;
    PlayedLocked(play);
    DWORD room;
    // The room runs from the write offset forward to the cursor. With a ring of 1000, a reserve of
    // 200 and w at 300, a cursor at 700 leaves 400 and offers 200; one at 100 leaves 800 across
    // the wrap and offers 600. When both are equal on the first lap, as after Reset, the whole
    // ring is free and 800 is offered.
    if (play > w)
        room = play - w;
    else if (play < w)
        room = m_size - w + play;
    else
        room = m_written < m_size || caughtUp ? m_size : 0;
    // Room within the reserve counts as none: S_FALSE with 0 bytes tells the feeder to wait, and
    // the subtraction below cannot wrap.
    if (room <= m_reserve)
        return S_FALSE;
    *pcbEmpty = room - m_reserve;
    return S_OK;
}

// Does not compare cbData with the room, so the caller must stay within what GetEmpty reported or
// unplayed sound is overwritten.
HRESULT CDSoundRender::Write(const BYTE* pbData, DWORD cbData) {
    if (pbData == nullptr && cbData != 0)
        return E_POINTER;
    ObjectLock lock(this);
    if (!m_buffer || m_size == 0)
        return E_UNEXPECTED;
    const DWORD offset = m_written % m_size;
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    HRESULT hr = m_buffer->Lock(offset, cbData, &p1, &n1, &p2, &n2, 0);
    if (hr == DSERR_BUFFERLOST) {
        hr = m_buffer->Restore();
        if (FAILED(hr))
            return hr;
        hr = m_buffer->Lock(offset, cbData, &p1, &n1, &p2, &n2, 0);
    }
    if (FAILED(hr))
        return hr;
    // A write across the end of the ring comes back in two parts: 300 bytes at offset 900 of 1000
    // are split into 100 at the end and 200 at the start, and the second copy continues at pbData
    // + n1.
    if (p1)
        std::memcpy(p1, pbData, n1);
    if (p2)
        std::memcpy(p2, pbData + n1, n2);
    m_buffer->Unlock(p1, n1, p2, n2);
    // Advanced only after the copy, so a failed Lock leaves the total unchanged and the same data
    // can be written again.
    m_written += cbData;
    return S_OK;
}

HRESULT CDSoundRender::SetWakeEvent(HANDLE event, DWORD interval) {
    ObjectLock lock(this);
    if (!m_buffer || m_size == 0)
        return E_UNEXPECTED;
    IDirectSoundNotify* notify = nullptr;
    HRESULT hr = m_buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify));
    if (FAILED(hr) || notify == nullptr)
        return E_NOINTERFACE;
    // Rounded down to whole blocks, and at least one, so that each offset falls on a block start
    // and the loop below moves forward. With 4-byte blocks, 1002 becomes 1000, and a ring of 3500
    // gets offsets 0, 1000, 2000 and 3000, the last gap being shorter. The same event serves all
    // of them.
    interval = interval / m_blockAlign * m_blockAlign;
    if (interval == 0)
        interval = m_blockAlign;
    std::vector<DSBPOSITIONNOTIFY> positions;
    for (DWORD offset = 0; offset < m_size; offset += interval)
        positions.push_back({offset, event});
    hr = notify->SetNotificationPositions(static_cast<DWORD>(positions.size()), positions.data());
    notify->Release();
    return hr;
}

// ---- CreateDSoundRender ----

namespace {

// The byte sizes of a renderer's buffer: about 250 ms of reserve in whole chunks, then the ring.
HRESULT RenderSizes(const WAVEFORMATEX* format, DWORD chunk, DWORD count, DWORD* reserve, DWORD* size) {
    if (format == nullptr)
        return E_POINTER;
    if (chunk == 0 || count == 0 || format->nAvgBytesPerSec == 0)
        return E_INVALIDARG;
    // The result is in bytes despite the name: 176400 bytes per second give 44100. With a chunk of
    // 7348 that rounds up to 7 chunks, or 51436, and a count of 8 makes a ring of 110220.
    const int reserveMs = MulDiv(static_cast<int>(format->nAvgBytesPerSec), 250, 1000);
    const ULONGLONG reserveBytes = (static_cast<ULONGLONG>(reserveMs) + chunk - 1) / chunk * chunk;
    // Summed in 64 bits, so a large chunk * count is caught by the DSBSIZE_MAX test instead of
    // wrapping to a small size.
    const ULONGLONG sizeBytes = reserveBytes + static_cast<ULONGLONG>(chunk) * count;
    if (sizeBytes > DSBSIZE_MAX)
        return E_INVALIDARG;
    *reserve = static_cast<DWORD>(reserveBytes);
    *size = static_cast<DWORD>(sizeBytes);
    return S_OK;
}

// The default device and a secondary buffer of `size` bytes on it (a software one when the device
// refuses the other); both null on failure. With `setPrimary` the device's mix format is set too.
HRESULT OpenBuffer(HWND hwnd, const WAVEFORMATEX* format, DWORD size, BOOL setPrimary, IDirectSound** device,
                   IDirectSoundBuffer** buffer) {
    CDSoundManager& manager = CDSoundManager::Get();
    HRESULT hr = manager.CreateDevice(nullptr, hwnd, setPrimary, device);
    if (FAILED(hr))
        return hr;
    hr = manager.CreateSecondaryBuffer(*device, format, size, TRUE, buffer);
    if (FAILED(hr))
        hr = manager.CreateSecondaryBuffer(*device, format, size, FALSE, buffer);
    // The device is released here because the callers return at once on failure without releasing
    // anything.
    if (FAILED(hr)) {
        (*device)->Release();
        *device = nullptr;
    }
    return hr;
}

}  // namespace

HRESULT CreateDSoundRender(HWND hwnd, const WAVEFORMATEX* format, DWORD chunk, DWORD count,
                           ISoundRender** out) {
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    DWORD reserve = 0, size = 0;
    IDirectSound* device = nullptr;
    IDirectSoundBuffer* buffer = nullptr;
    HRESULT hr = RenderSizes(format, chunk, count, &reserve, &size);
    if (SUCCEEDED(hr))
        hr = OpenBuffer(hwnd, format, size, TRUE, &device, &buffer);
    if (FAILED(hr))
        return hr;
    CComObject<CDSoundRender>* render = nullptr;
    hr = CreateRenderObject(device, buffer, size, reserve, &render);
    if (SUCCEEDED(hr))
        *out = render;
    // The renderer holds its own references by now. If it could not be made, these releases free
    // the buffer and device.
    buffer->Release();
    device->Release();
    return hr;
}

HRESULT CheckDSoundRender(HWND hwnd, const WAVEFORMATEX* format, DWORD chunk, DWORD count) {
    DWORD reserve = 0, size = 0;
    IDirectSound* device = nullptr;
    IDirectSoundBuffer* buffer = nullptr;
    // Runs first because it also rejects a null format, which the block size test below would
    // otherwise read through.
    HRESULT hr = RenderSizes(format, chunk, count, &reserve, &size);
    // The device judges the format on a buffer of the smallest size: a whole ring is not filled. A
    // check sets no mix format: it plays nothing.
    if (SUCCEEDED(hr))
        hr = OpenBuffer(hwnd, format,
                        format->nBlockAlign > kMinBufferBytes ? format->nBlockAlign : kMinBufferBytes, FALSE,
                        &device, &buffer);
    if (FAILED(hr))
        return hr;
    buffer->Release();
    device->Release();
    return S_OK;
}
