/*
 * Plays DirectSound buffers: each secondary buffer is a ring whose cursor copies what it passes
 * into a Sink. The first Play fixes the buffer's sink and pace. At the realtime pace the cursor
 * follows the device, through the Pump thread, or a steady clock, through CatchUpLocked; at the
 * fast pace Play and Unlock consume written data at once; at the manual pace test::Advance moves
 * it. These ways meet in TakeLocked, which also fires notifications. Buffer state is guarded by
 * mutex_, which methods named Locked expect to be held; the registry's mutex is taken before it,
 * not after.
 */
#include "platform/dsound/dsound.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/base/debug_channel.h"
#include "platform/com/object.h"
#include "platform/dsound/dsound_test.h"
#include "platform/dsound/sink.h"
#include "platform/kernel/synch.h"

namespace vireola::dsound {
namespace {

// The process-wide choice of backend. loaded is set by whichever comes first, the environment or
// SetBackend, and keeps the environment from overriding anything later.
struct Config {
    std::mutex mutex;
    std::string spec;
    Pace pace = Pace::Realtime;
    bool loaded = false;
    std::function<std::unique_ptr<Sink>(const WAVEFORMATEX&)> sinkFactory;  // tests
};

Config& GetConfig() {
    static Config config;
    return config;
}

// The sink a buffer that starts playing now gets.
std::unique_ptr<Sink> OpenCurrentSink(const std::string& spec, Pace pace, const WAVEFORMATEX& format) {
    Config& c = GetConfig();
    std::function<std::unique_ptr<Sink>(const WAVEFORMATEX&)> factory;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        // Copied so that the factory runs without c.mutex and may itself use the configuration.
        factory = c.sinkFactory;
    }
    // The test factory stands in at the realtime pace only; the other paces still go by spec.
    if (factory && pace == Pace::Realtime)
        return factory(format);
    return OpenSink(spec, format);
}

// Reads the environment at first use. An unset or empty VIREOLA_AUDIO means "alsa".
// VIREOLA_AUDIO_PACE knows only "fast", so the manual pace can be reached through SetBackend
// alone.
void CurrentBackend(std::string& spec, Pace& pace) {
    Config& c = GetConfig();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.loaded) {
        const char* audio = std::getenv("VIREOLA_AUDIO");
        const char* p = std::getenv("VIREOLA_AUDIO_PACE");
        c.spec = audio != nullptr && *audio != 0 ? audio : "alsa";
        c.pace = p != nullptr && std::strcmp(p, "fast") == 0 ? Pace::Fast : Pace::Realtime;
        c.loaded = true;
    }
    spec = c.spec;
    pace = c.pace;
}

bool IsFloatFormat(const WAVEFORMATEX& f) {
    if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
        return true;
    return f.wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
           reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f).SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
}

// The formats a buffer accepts: integer PCM of 8 to 32 bits and 32-bit float, 1 to 8 channels, with
// consistent block and byte-rate fields.
HRESULT CheckFormat(const WAVEFORMATEX* f) {
    if (f == nullptr)
        return DSERR_INVALIDPARAM;
    bool pcm = f->wFormatTag == WAVE_FORMAT_PCM, fl = f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    if (f->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        // SubFormat sits in the 22 extension bytes, so a shorter extension is refused before it is
        // read.
        if (f->cbSize < 22)
            return DSERR_INVALIDPARAM;
        const GUID& sub = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f)->SubFormat;
        pcm = sub == KSDATAFORMAT_SUBTYPE_PCM;
        fl = sub == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    }
    if (!pcm && !fl)
        return DSERR_BADFORMAT;
    const WORD bits = f->wBitsPerSample;
    if (pcm && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return DSERR_BADFORMAT;
    if (fl && bits != 32)
        return DSERR_BADFORMAT;
    // The lower limits also protect the buffers' arithmetic, which divides by the rate and the
    // block size.
    if (f->nChannels < 1 || f->nChannels > 8 || f->nSamplesPerSec < 1000 || f->nSamplesPerSec > 384000)
        return DSERR_INVALIDPARAM;
    // Stereo of 24 bits at 48000 Hz needs a block of 6 and 288000 bytes per second. Positions and
    // times are computed from these fields, so they have to agree.
    if (f->nBlockAlign != f->nChannels * bits / 8 || f->nAvgBytesPerSec != f->nSamplesPerSec * f->nBlockAlign)
        return DSERR_INVALIDPARAM;
    return DS_OK;
}

// Turns hundredths of a decibel into an amplitude factor: 0 gives 1, -600 about 0.501, -2000 gives
// 0.1. The lowest setting is full silence instead of the tiny factor the formula would give.
float GainOf(LONG hundredthsDb) {
    if (hundredthsDb <= DSBVOLUME_MIN)
        return 0.0f;
    return static_cast<float>(std::pow(10.0, hundredthsDb / 2000.0));
}

// Scales whole frames in place; channel 0 is left, channel 1 right.
void ApplyGain(BYTE* data, size_t bytes, const WAVEFORMATEX& f, float left, float right) {
    const int channels = f.nChannels;
    const size_t sampleBytes = f.wBitsPerSample / 8;
    const size_t samples = bytes / sampleBytes;
    const bool isFloat = IsFloatFormat(f);
    for (size_t i = 0; i < samples; ++i) {
        const int ch = static_cast<int>(i % channels);
        const float g = channels == 1 ? left : ch == 0 ? left : ch == 1 ? right : std::min(left, right);
        BYTE* p = data + i * sampleBytes;
        switch (sampleBytes) {
            case 1: {
                // 8-bit samples are unsigned around 128, so they are centred, scaled and moved
                // back: 228 at gain 0.5 becomes 50 + 128 = 178.
                int v = static_cast<int>(std::lround((p[0] - 128) * g));
                p[0] = static_cast<BYTE>(std::clamp(v, -128, 127) + 128);
                break;
            }
            case 2: {
                int16_t v;
                std::memcpy(&v, p, 2);
                // Volume and pan only attenuate, so the gain does not exceed 1 and the product
                // fits.
                v = static_cast<int16_t>(std::lround(v * g));
                std::memcpy(p, &v, 2);
                break;
            }
            case 3: {
                // Loads the three bytes into the top of the word and shifts back down to spread
                // the sign: 00 00 80 becomes -8388608.
                int32_t v = static_cast<int32_t>((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) |
                                                 (uint32_t(p[2]) << 24)) >>
                            8;
                v = static_cast<int32_t>(std::lround(v * static_cast<double>(g)));
                p[0] = static_cast<BYTE>(v);
                p[1] = static_cast<BYTE>(v >> 8);
                p[2] = static_cast<BYTE>(v >> 16);
                break;
            }
            case 4: {
                if (isFloat) {
                    float v;
                    std::memcpy(&v, p, 4);
                    v *= g;
                    std::memcpy(p, &v, 4);
                } else {
                    int32_t v;
                    std::memcpy(&v, p, 4);
                    v = static_cast<int32_t>(std::llround(v * static_cast<double>(g)));
                    std::memcpy(p, &v, 4);
                }
                break;
            }
        }
    }
}

class SoundBuffer;

// The sum over all buffers; atomic because each buffer adds to it under its own mutex.
std::atomic<ULONGLONG> g_underrunBytes{0};

// Every secondary buffer alive, so that the manual clock can reach the playing ones.
struct Registry {
    std::mutex mutex;
    std::set<SoundBuffer*> buffers;
};
Registry& GetRegistry() {
    static Registry* r = new Registry;  // outlives buffers released during static destruction
    return *r;
}

// A primary buffer has no ring and makes no sound: it only remembers a format. In a secondary
// buffer ring_ and valid_ run in parallel: Unlock marks a byte valid, and the cursor unmarks it in
// passing. COM calls, the Pump thread and the test controls share this state under mutex_.
class SoundBuffer final : public com::Counted<com::Implements<IDirectSoundBuffer, IDirectSoundNotify>,
                                              IDirectSoundBuffer, IDirectSoundNotify> {
public:
    SoundBuffer(bool primary, DWORD flags, DWORD bytes, const WAVEFORMATEX* format)
        : primary_(primary), flags_(flags) {
        if (format != nullptr)
            SetFormatBytes(format);
        // Registered last, with the ring in place, as Advance may reach the buffer from another
        // thread at once.
        if (!primary) {
            ring_.assign(bytes, 0);
            valid_.assign(bytes, 0);
            std::lock_guard<std::mutex> lock(GetRegistry().mutex);
            GetRegistry().buffers.insert(this);
        }
    }

    // Leaves the registry first, so Advance can no longer reach the buffer. Then quit_ is set
    // under the lock, the sink interrupted and the thread woken. The join must come after the lock
    // is released, because Pump needs mutex_ to see quit_.
    ~SoundBuffer() {
        if (!primary_) {
            std::lock_guard<std::mutex> lock(GetRegistry().mutex);
            GetRegistry().buffers.erase(this);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            CatchUpLocked();
            quit_ = true;
            if (sink_ != nullptr)
                sink_->Interrupt();  // a stalled device must not hold the release
        }
        wake_.notify_all();
        if (pump_.joinable())
            pump_.join();
    }

    // Position notices only on a secondary buffer made for them.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv != nullptr && riid == __uuidof(IDirectSoundNotify) &&
            (primary_ || !(flags_ & DSBCAPS_CTRLPOSITIONNOTIFY))) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return Counted::QueryInterface(riid, ppv);
    }

    // IDirectSoundBuffer
    HRESULT GetCaps(LPDSBCAPS caps) override {
        if (caps == nullptr || caps->dwSize < sizeof(DSBCAPS))
            return DSERR_INVALIDPARAM;
        caps->dwFlags = (flags_ & ~DSBCAPS_LOCHARDWARE) | DSBCAPS_LOCSOFTWARE;
        caps->dwBufferBytes = static_cast<DWORD>(ring_.size());
        caps->dwUnlockTransferRate = 0;
        caps->dwPlayCpuOverhead = 0;
        return DS_OK;
    }

    HRESULT GetCurrentPosition(LPDWORD play, LPDWORD write) override {
        if (primary_)
            return DSERR_INVALIDCALL;
        std::lock_guard<std::mutex> lock(mutex_);
        // With a clock-paced sink the cursor is stale until this brings it up to the present.
        CatchUpLocked();
        PositionsLocked(play, write);
        return DS_OK;
    }

    // Works in two steps: a null `out` asks for the size in *written, a second call fetches that
    // many bytes. A smaller block is refused, not filled in part.
    HRESULT GetFormat(LPWAVEFORMATEX out, DWORD allocated, LPDWORD written) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const DWORD need = static_cast<DWORD>(formatBytes_.size());
        if (out == nullptr) {
            if (written == nullptr)
                return DSERR_INVALIDPARAM;
            *written = need;
            return DS_OK;
        }
        if (allocated < need)
            return DSERR_INVALIDPARAM;
        std::memcpy(out, formatBytes_.data(), need);
        if (written != nullptr)
            *written = need;
        return DS_OK;
    }

    HRESULT GetVolume(LPLONG v) override {
        if (v == nullptr)
            return DSERR_INVALIDPARAM;
        if (!(flags_ & DSBCAPS_CTRLVOLUME))
            return DSERR_CONTROLUNAVAIL;
        *v = volume_;
        return DS_OK;
    }
    HRESULT GetPan(LPLONG v) override {
        if (v == nullptr)
            return DSERR_INVALIDPARAM;
        if (!(flags_ & DSBCAPS_CTRLPAN))
            return DSERR_CONTROLUNAVAIL;
        *v = pan_;
        return DS_OK;
    }
    HRESULT GetFrequency(LPDWORD f) override {
        if (f == nullptr)
            return DSERR_INVALIDPARAM;
        *f = format_.nSamplesPerSec;
        return DS_OK;
    }

    HRESULT GetStatus(LPDWORD status) override {
        if (status == nullptr)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(mutex_);
        // A buffer that does not loop may have reached its end on the clock since the last call;
        // this notices it and clears playing_.
        CatchUpLocked();
        DWORD s = 0;
        if (lost_) {
            s |= DSBSTATUS_BUFFERLOST;
        } else if (playing_) {
            s |= DSBSTATUS_PLAYING;
            if (looping_)
                s |= DSBSTATUS_LOOPING;
        }
        *status = s;
        return DS_OK;
    }

    HRESULT Initialize(IDirectSound*, LPCDSBUFFERDESC) override { return DSERR_ALREADYINITIALIZED; }

    // Gives direct pointers into ring_ and does not keep mutex_ after returning; the bytes count
    // as written only at Unlock. A range that runs past the end is split: 300 bytes at offset 900
    // in a ring of 1000 give 100 bytes at 900 and 200 at the start.
    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* p1, LPDWORD n1, LPVOID* p2, LPDWORD n2,
                 DWORD flags) override {
        if (primary_)
            return DSERR_INVALIDCALL;
        if (p1 == nullptr || n1 == nullptr)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(mutex_);
        if (lost_)
            return DSERR_BUFFERLOST;
        CatchUpLocked();  // data written after its time has come is too late, as on a device
        const size_t size = ring_.size();
        // The write cursor replaces the caller's offset. DSBLOCK_ENTIREBUFFER replaces only the
        // length, so the offset still sets where the range begins.
        if (flags & DSBLOCK_FROMWRITECURSOR)
            PositionsLocked(nullptr, &offset);
        if (flags & DSBLOCK_ENTIREBUFFER)
            bytes = static_cast<DWORD>(size);
        if (offset >= size || bytes == 0 || bytes > size)
            return DSERR_INVALIDPARAM;
        const DWORD first = static_cast<DWORD>(std::min<size_t>(bytes, size - offset));
        *p1 = ring_.data() + offset;
        *n1 = first;
        if (p2 != nullptr)
            *p2 = bytes > first ? ring_.data() : nullptr;
        // A caller that leaves no place for the second length may only lock a range that does not
        // wrap.
        if (n2 != nullptr)
            *n2 = bytes - first;
        else if (bytes > first)
            return DSERR_INVALIDPARAM;
        return DS_OK;
    }

    // The first call picks the backend, which this buffer then keeps, and starts Pump at the
    // realtime pace. On a buffer already playing, a further call updates looping_ and leaves the
    // clock running.
    HRESULT Play(DWORD, DWORD, DWORD flags) override {
        if (primary_)
            return DS_OK;
        std::string spec;
        Pace pace;
        CurrentBackend(spec, pace);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (lost_)
                return DSERR_BUFFERLOST;
            looping_ = (flags & DSBPLAY_LOOPING) != 0;
            if (sink_ == nullptr) {
                // The device opens at the first Play.
                pace_ = pace;
                sink_ = OpenCurrentSink(spec, pace, format_);
                if (pace_ == Pace::Realtime)
                    pump_ = std::thread([this] { Pump(); });
            }
            // The clock starts anew at the cursor's present place, so time spent stopped is not
            // counted as due sound.
            if (!playing_) {
                playing_ = true;
                paceStart_ = std::chrono::steady_clock::now();
                paceDone_ = 0;
            }
        }
        wake_.notify_all();
        // Placed after the lock's scope, because ConsumeWritten takes mutex_ itself.
        if (pace_ == Pace::Fast)
            ConsumeWritten();
        return DS_OK;
    }

    HRESULT SetCurrentPosition(DWORD position) override {
        if (primary_)
            return DSERR_INVALIDCALL;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (position >= ring_.size())
                return DSERR_INVALIDPARAM;
            // Sound due from the old place is taken before the cursor leaves it.
            CatchUpLocked();
            const size_t align = format_.nBlockAlign ? format_.nBlockAlign : 1;
            // Down to a whole frame: 1003 becomes 1000 with blocks of 4.
            cursor_ = position / align * align;
            // Nothing counts as pending at the new place until the next Unlock; ConsumeWritten
            // goes by this.
            writeEnd_ = cursor_;
            paceStart_ = std::chrono::steady_clock::now();
            paceDone_ = 0;
        }
        wake_.notify_all();  // the next notification is due at another time
        return DS_OK;
    }

    // Only stores the format for GetFormat; no sound is converted to it.
    HRESULT SetFormat(const WAVEFORMATEX* f) override {
        if (!primary_)
            return DSERR_INVALIDCALL;
        HRESULT hr = CheckFormat(f);
        if (FAILED(hr))
            return hr;
        std::lock_guard<std::mutex> lock(mutex_);
        SetFormatBytes(f);
        return DS_OK;
    }

    HRESULT SetVolume(LONG v) override {
        if (!(flags_ & DSBCAPS_CTRLVOLUME))
            return DSERR_CONTROLUNAVAIL;
        if (v < DSBVOLUME_MIN || v > DSBVOLUME_MAX)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(mutex_);
        CatchUpLocked();  // what played so far had the old volume
        volume_ = v;
        return DS_OK;
    }

    HRESULT SetPan(LONG v) override {
        if (!(flags_ & DSBCAPS_CTRLPAN))
            return DSERR_CONTROLUNAVAIL;
        if (v < DSBPAN_LEFT || v > DSBPAN_RIGHT)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(mutex_);
        CatchUpLocked();
        pan_ = v;
        return DS_OK;
    }

    HRESULT SetFrequency(DWORD) override { return DSERR_CONTROLUNAVAIL; }

    // Keeps the cursor, so a later Play goes on from there. If the catch-up reached the end of the
    // buffer, TakeLocked has already cleared playing_ and sent the stop notice, and it is not sent
    // twice.
    HRESULT Stop() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            CatchUpLocked();
            if (playing_)
                NotifyStopLocked();
            playing_ = false;
        }
        wake_.notify_all();
        return DS_OK;
    }

    // Turns locked bytes into playable ones. The end of the write is taken from the second part
    // when there is one, since that comes later in ring order. A write that ends with the ring's
    // last byte gives 0 through the modulo.
    HRESULT Unlock(LPVOID a1, DWORD n1, LPVOID a2, DWORD n2) override {
        if (primary_)
            return DSERR_INVALIDCALL;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!MarkValid(a1, n1) || !MarkValid(a2, n2))
                return DSERR_INVALIDPARAM;
            if (a2 != nullptr && n2 != 0)
                writeEnd_ = (static_cast<const BYTE*>(a2) - ring_.data() + n2) % ring_.size();
            else if (a1 != nullptr && n1 != 0)
                writeEnd_ = (static_cast<const BYTE*>(a1) - ring_.data() + n1) % ring_.size();
        }
        if (pace_ == Pace::Fast)
            ConsumeWritten();
        return DS_OK;
    }

    // Clears only the lost state: content and cursor remain, and Play is needed to start again.
    HRESULT Restore() override {
        std::lock_guard<std::mutex> lock(mutex_);
        lost_ = false;
        return DS_OK;
    }

    // IDirectSoundNotify
    HRESULT SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) override {
        if (count > 0 && positions == nullptr)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(mutex_);
        if (playing_)
            return DSERR_INVALIDCALL;
        // The whole list is checked before it replaces the old one, so a bad entry changes
        // nothing. The event handles are stored as given and must stay open while they are set
        // here. A count of 0 removes the old list.
        for (DWORD i = 0; i < count; ++i) {
            const DWORD offset = positions[i].dwOffset;
            if (positions[i].hEventNotify == nullptr ||
                (offset != DSBPN_OFFSETSTOP && offset >= ring_.size()))
                return DSERR_INVALIDPARAM;
        }
        notify_.assign(positions, positions + count);
        return DS_OK;
    }

    // Test controls.
    void Lose() {
        std::lock_guard<std::mutex> lock(mutex_);
        CatchUpLocked();
        lost_ = true;
        if (playing_)
            NotifyStopLocked();
        playing_ = false;
    }
    ULONGLONG Underrun() {
        std::lock_guard<std::mutex> lock(mutex_);
        return underrun_;
    }
    // Moves the cursor by whole frames: 10 ms at 44100 Hz with blocks of 4 is 441 frames, or 1764
    // bytes; a fraction of a frame is dropped at each call. The write happens without mutex_,
    // while Advance holds the registry's mutex and so keeps the buffer and its sink alive.
    void AdvanceManual(DWORD ms) {
        std::vector<BYTE> out;
        Sink* sink = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!playing_ || pace_ != Pace::Manual || sink_ == nullptr)
                return;
            const size_t align = format_.nBlockAlign;
            const size_t bytes = static_cast<size_t>(uint64_t(format_.nSamplesPerSec) * ms / 1000) * align;
            TakeLocked(bytes, false, sink_->Discards() ? nullptr : &out);
            sink = sink_.get();
        }
        if (!out.empty())
            sink->Write(out.data(), out.size());
    }
    bool ManualPaced() {
        std::lock_guard<std::mutex> lock(mutex_);
        return pace_ == Pace::Manual;
    }

private:
    // The cursor marks what the sink has been given; the play position lies latency_ bytes behind
    // it, the part the device still holds. In a ring of 1000, cursor 100 and latency 400 give 700.
    // Limiting the latency to the ring size keeps the unsigned subtraction from wrapping.
    void PositionsLocked(LPDWORD play, LPDWORD write) {
        const size_t size = ring_.size();
        const size_t latency = std::min(latency_, size);
        const size_t align = format_.nBlockAlign ? format_.nBlockAlign : 1;
        if (play != nullptr)
            *play = static_cast<DWORD>((cursor_ + size - latency) % size / align * align);
        // At 176400 bytes per second the lead is 2646 bytes, cut to 2644 for blocks of 4. It is at
        // least one block and at most the ring.
        if (write != nullptr) {
            // The write cursor leads the play cursor by about 15 ms, as a device's does.
            const size_t lead =
                std::min(size, std::max<size_t>(align, format_.nAvgBytesPerSec * 15 / 1000 / align * align));
            *write = static_cast<DWORD>((cursor_ + lead) % size);
        }
    }

    // The cbSize of a plain PCM format need not mean anything, so the length is fixed for it and
    // the stored field set to 0.
    void SetFormatBytes(const WAVEFORMATEX* f) {
        const size_t n =
            f->wFormatTag == WAVE_FORMAT_PCM ? sizeof(WAVEFORMATEX) : sizeof(WAVEFORMATEX) + f->cbSize;
        formatBytes_.assign(reinterpret_cast<const BYTE*>(f), reinterpret_cast<const BYTE*>(f) + n);
        if (f->wFormatTag == WAVE_FORMAT_PCM)
            reinterpret_cast<WAVEFORMATEX*>(formatBytes_.data())->cbSize = 0;
        std::memcpy(&format_, formatBytes_.data(), sizeof(WAVEFORMATEX));
    }

    // An empty range counts as fine, since Unlock gets one for a write that did not wrap. A range
    // outside ring_ marks nothing.
    bool MarkValid(LPVOID p, DWORD n) {
        if (p == nullptr || n == 0)
            return true;
        const BYTE* b = static_cast<const BYTE*>(p);
        if (b < ring_.data() || b + n > ring_.data() + ring_.size())
            return false;
        std::memset(valid_.data() + (b - ring_.data()), 1, n);
        return true;
    }

    // Moves the cursor by up to `bytes`, copying what it passes into `out` (when given) with volume
    // and pan applied. Bytes never written since the cursor last passed them come out as silence.
    // With `onlyWritten` the cursor stops at the first such byte instead.
    void TakeLocked(size_t bytes, bool onlyWritten, std::vector<BYTE>* out) {
        const size_t size = ring_.size();
        const BYTE silence = format_.wBitsPerSample == 8 ? 0x80 : 0;
        const size_t from = cursor_;
        size_t moved = 0;
        if (out != nullptr) {
            out->clear();
            out->reserve(bytes);
        }
        // Each round covers one stretch, up to the ring's end or the requested count, and the
        // inner loop alternates between written runs and gaps. In a ring of 1000, 300 bytes from
        // cursor 900 make a round of 100 and one of 200.
        while (moved < bytes) {
            const size_t run = std::min(bytes - moved, size - cursor_);
            // Whole stretches at a time: written bytes are copied, unwritten ones become silence.
            const BYTE* valid = valid_.data() + cursor_;
            size_t i = 0;
            while (i < run) {
                const void* gap = std::memchr(valid + i, 0, run - i);
                const size_t written = gap ? static_cast<const BYTE*>(gap) - valid : run;
                if (out != nullptr)
                    out->insert(out->end(), ring_.begin() + cursor_ + i, ring_.begin() + cursor_ + written);
                // Clearing the marks makes a byte playable once per write.
                std::memset(valid_.data() + cursor_ + i, 0, written - i);
                i = written;
                if (i == run || onlyWritten)
                    break;
                size_t unwritten = i;
                while (unwritten < run && valid[unwritten] == 0)
                    ++unwritten;
                if (out != nullptr)
                    out->insert(out->end(), unwritten - i, silence);
                underrun_ += unwritten - i;
                g_underrunBytes += unwritten - i;
                i = unwritten;
            }
            cursor_ = (cursor_ + i) % size;
            moved += i;
            if (i < run)
                break;
            // The end of a buffer that does not loop: the cursor is back at 0 and playing stops,
            // whatever is left of the request. Offsets are announced before the stop, and moved is
            // zeroed so that the call after the loop does not announce them again.
            if (cursor_ == 0 && !looping_) {
                NotifyPassedLocked(from, moved);
                NotifyStopLocked();
                playing_ = false;
                moved = 0;
                break;
            }
        }
        NotifyPassedLocked(from, moved);
        // Pan attenuates the far side only: a pan_ of -1000 keeps the left at 1 and puts the right
        // at about 0.316, each multiplied by the volume's gain.
        if (out != nullptr && (volume_ != 0 || pan_ != 0)) {
            const float g = GainOf(volume_);
            ApplyGain(out->data(), out->size(), format_, g * GainOf(std::min<LONG>(0, -pan_)),
                      g * GainOf(std::min<LONG>(0, pan_)));
        }
    }

    // Sets the events of the offsets that the cursor reached moving `moved` bytes on from `from`.
    void NotifyPassedLocked(size_t from, size_t moved) {
        if (moved == 0)
            return;
        const size_t size = ring_.size();
        for (const DSBPOSITIONNOTIFY& n : notify_) {
            if (n.dwOffset == DSBPN_OFFSETSTOP)
                continue;
            // The distance from the start of the move to the offset. An offset at the start itself
            // counts as a full lap away, since the move that ended there has announced it: in a
            // ring of 1000, going 100 on from 900 announces offset 0, and the next move from 0
            // does so only after a whole lap.
            const size_t ahead = (n.dwOffset + size - from) % size;
            if ((ahead == 0 ? size : ahead) <= moved)
                SetEvent(n.hEventNotify);
        }
    }
    void NotifyStopLocked() {
        for (const DSBPOSITIONNOTIFY& n : notify_)
            if (n.dwOffset == DSBPN_OFFSETSTOP)
                SetEvent(n.hEventNotify);
    }

    // Hands what was written to the sink at once, on the caller's thread and outside mutex_.
    void ConsumeWritten() {
        std::vector<BYTE> out;
        Sink* sink = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!playing_ || sink_ == nullptr)
                return;
            // Up to the end of the latest write: older data further on (a silence fill, or what lay
            // beyond a new position) is not played.
            const size_t pending = (writeEnd_ + ring_.size() - cursor_) % ring_.size();
            // In a ring of 1000, cursor 900 and writeEnd_ 200 make 300 bytes pending; an unwritten
            // byte on the way still ends the take earlier.
            TakeLocked(pending, true, sink_->Discards() ? nullptr : &out);
            sink = sink_.get();
        }
        if (!out.empty())
            sink->Write(out.data(), out.size());
    }

    // Realtime consumption with the buffer's own clock (null, WAV): the cursor is where the clock
    // says, brought up to date whenever the buffer is used and when a notification is due, so
    // nothing wakes up just to move it. What it passes goes to the sink at that moment.
    bool ClockPacedLocked() const {
        return pace_ == Pace::Realtime && sink_ != nullptr && !sink_->SelfPaced();
    }
    void CatchUpLocked() {
        if (!playing_ || !ClockPacedLocked())
            return;
        const auto elapsed = std::chrono::steady_clock::now() - paceStart_;
        const uint64_t us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
        // Counted from paceStart_ each time, so rounding down to whole frames does not add up. 10
        // ms at 44100 Hz is 441 frames, 1764 bytes with blocks of 4, and what paceDone_ already
        // covers is taken off.
        const uint64_t due = us * format_.nSamplesPerSec / 1000000 * format_.nBlockAlign;
        if (due <= paceDone_)
            return;
        const size_t bytes = static_cast<size_t>(due - paceDone_);
        paceDone_ = due;
        const bool discards = sink_->Discards();
        // scratch_ can be shared between calls because this runs under mutex_, the write included.
        TakeLocked(bytes, false, discards ? nullptr : &scratch_);
        if (!discards && !scratch_.empty())
            sink_->Write(scratch_.data(), scratch_.size());
    }
    // When the clock brings the cursor to the nearest notification offset; false without one.
    bool NextNotificationLocked(std::chrono::steady_clock::time_point& when) const {
        const size_t size = ring_.size();
        size_t nearest = 0;
        for (const DSBPOSITIONNOTIFY& n : notify_) {
            if (n.dwOffset == DSBPN_OFFSETSTOP)
                continue;
            const size_t ahead = (n.dwOffset + size - cursor_) % size;
            // The same rule as in NotifyPassedLocked: an offset just announced is due again a full
            // lap later.
            const size_t distance = ahead == 0 ? size : ahead;
            if (nearest == 0 || distance < nearest)
                nearest = distance;
        }
        if (nearest == 0)
            return false;
        // With paceDone_ 1764, an offset 1000 bytes ahead and blocks of 4 this gives 691 frames.
        // At 44100 Hz that is 15669 microseconds, so the wake comes 16669 microseconds after
        // paceStart_.
        const uint64_t frames = (paceDone_ + nearest + format_.nBlockAlign - 1) / format_.nBlockAlign;
        // Rounded up, plus a millisecond, so the cursor has surely passed the offset on waking.
        when =
            paceStart_ + std::chrono::microseconds(
                             (frames * 1000000 + format_.nSamplesPerSec - 1) / format_.nSamplesPerSec + 1000);
        return true;
    }

    // Realtime consumption: a device pulls data at the format's rate whether or not it was written.
    // A self-paced sink (ALSA) wakes the pump when the device has room for a period; with the
    // buffer's own clock the pump wakes only when a notification is due.
    void Pump() {
        std::vector<BYTE> out;
        std::unique_lock<std::mutex> lock(mutex_);
        const size_t align = format_.nBlockAlign;
        while (!quit_) {
            // Play, Stop, SetCurrentPosition and the destructor notify wake_ after changing the
            // state, and the loop then looks at it again.
            if (!playing_) {
                wake_.wait(lock);
                continue;
            }
            // Asked in every round, as a failed device is replaced further down by another sink.
            if (ClockPacedLocked()) {
                std::chrono::steady_clock::time_point when;
                if (NextNotificationLocked(when))
                    wake_.wait_until(lock, when);
                else
                    wake_.wait(lock);
                CatchUpLocked();
                continue;
            }
            Sink* sink = sink_.get();
            // Whole frames, and at least one even if the sink names a smaller period.
            const size_t period = std::max(align, sink->PeriodBytes() / align * align);
            // A device that takes data faster than it plays (one that throws it away) is held to the
            // clock, a few periods ahead at most, so the pump never spins.
            const auto due =
                paceStart_ + std::chrono::microseconds(paceDone_ / align * 1000000 / format_.nSamplesPerSec);
            // Four periods: at 176400 bytes per second, periods of 1764 bytes make 40 ms.
            const auto slack =
                std::chrono::microseconds(uint64_t(4) * period / align * 1000000 / format_.nSamplesPerSec);
            if (due - std::chrono::steady_clock::now() > slack) {
                wake_.wait_until(lock, due - slack);
                continue;
            }
            TakeLocked(period, false, &out);
            paceDone_ += period;
            // Write may block until the device has room, and position queries and Lock must not
            // wait for that. The pointer stays good meanwhile: once Play has opened the sink only
            // this thread replaces it, and the destructor joins the thread before the members go.
            lock.unlock();
            const Sink::Result result = sink->Write(out.data(), out.size());
            const size_t latency = result == Sink::Result::Done ? sink->LatencyBytes() : 0;
            lock.lock();
            latency_ = latency;
            if (result == Sink::Result::Gone) {
                // The device went away: the sound goes on silently on the clock, so players move on.
                VIREOLA_SAY_ONCE(vireola::debug::Area::sound, "the sound device failed; playing silently");
                sink_ = OpenSink("null", format_);
                // The old count belongs to the failed device, so the clock starts again at zero
                // from here.
                paceStart_ = std::chrono::steady_clock::now();
                paceDone_ = 0;
            }
        }
    }

    const bool primary_;
    const DWORD flags_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<BYTE> formatBytes_;
    WAVEFORMATEX format_{};
    std::vector<BYTE> ring_;
    std::vector<BYTE> valid_;  // 1 where written and not yet played
    std::vector<BYTE> scratch_;
    std::vector<DSBPOSITIONNOTIFY> notify_;
    // Ring offset of the next byte to take, ahead of what is heard by latency_.
    size_t cursor_ = 0;
    size_t writeEnd_ = 0;  // ring offset just past the latest unlocked write
    // Bytes the sink reported as still unplayed after the last write in Pump; 0 when the buffer
    // runs on its own clock.
    size_t latency_ = 0;
    bool playing_ = false;
    bool looping_ = false;
    bool lost_ = false;
    bool quit_ = false;
    LONG volume_ = 0;
    LONG pan_ = 0;
    ULONGLONG underrun_ = 0;
    // Set by the first Play together with sink_, then fixed.
    Pace pace_ = Pace::Realtime;
    std::unique_ptr<Sink> sink_;
    std::thread pump_;
    std::chrono::steady_clock::time_point paceStart_;
    // Bytes accounted for since paceStart_; the two are reset together.
    uint64_t paceDone_ = 0;
};

// Makes buffers and answers queries. It opens no sound device and keeps no list of buffers, as
// each secondary buffer opens a sink of its own.
class SoundDevice final : public com::Counted<com::Implements<IDirectSound8>, IDirectSound8, IDirectSound> {
public:
    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, IDirectSoundBuffer** out, IUnknown* outer) override {
        if (out == nullptr || desc == nullptr)
            return DSERR_INVALIDPARAM;
        *out = nullptr;
        if (outer != nullptr)
            return DSERR_NOAGGREGATION;
        const DWORD size = desc->dwSize;
        if (size != DSBUFFERDESC_SIZE_V8 && size != DSBUFFERDESC_SIZE_V1 && size != 36 && size != 20)
            return DSERR_INVALIDPARAM;
        // A primary buffer may not bring a size or format; it starts as 16-bit stereo at 22050 Hz,
        // 88200 bytes per second, until SetFormat changes that.
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
            if (desc->dwBufferBytes != 0 || desc->lpwfxFormat != nullptr)
                return DSERR_INVALIDPARAM;
            WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 22050, 22050 * 4, 4, 16, 0};
            *out = new SoundBuffer(true, desc->dwFlags, 0, &f);
            return DS_OK;
        }
        HRESULT hr = CheckFormat(desc->lpwfxFormat);
        if (FAILED(hr))
            return hr;
        if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX)
            return DSERR_INVALIDPARAM;
        *out = new SoundBuffer(false, desc->dwFlags, desc->dwBufferBytes, desc->lpwfxFormat);
        return DS_OK;
    }

    HRESULT GetCaps(LPDSCAPS caps) override {
        if (caps == nullptr || caps->dwSize != sizeof(DSCAPS))
            return DSERR_INVALIDPARAM;
        const DWORD size = caps->dwSize;
        std::memset(caps, 0, sizeof(DSCAPS));
        caps->dwSize = size;
        // The same limits as in CheckFormat, so the two have to change together. Fields left at
        // zero claim no hardware buffers or memory.
        caps->dwMinSecondarySampleRate = 1000;
        caps->dwMaxSecondarySampleRate = 384000;
        caps->dwPrimaryBuffers = 1;
        return DS_OK;
    }

    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer*, IDirectSoundBuffer** out) override {
        if (out != nullptr)
            *out = nullptr;
        VIREOLA_TRACE_ONCE(vireola::debug::Area::sound, "not implemented: DuplicateSoundBuffer");
        return DSERR_UNSUPPORTED;
    }
    // The level is checked for its range but changes nothing.
    HRESULT SetCooperativeLevel(HWND, DWORD level) override {
        return level >= DSSCL_NORMAL && level <= DSSCL_WRITEPRIMARY ? DS_OK : DSERR_INVALIDPARAM;
    }
    HRESULT Compact() override { return DS_OK; }
    HRESULT GetSpeakerConfig(LPDWORD config) override {
        if (config == nullptr)
            return DSERR_INVALIDPARAM;
        *config = 4;  // stereo
        return DS_OK;
    }
    HRESULT SetSpeakerConfig(DWORD) override { return DS_OK; }
    HRESULT Initialize(LPCGUID) override { return DSERR_ALREADYINITIALIZED; }
    HRESULT VerifyCertification(LPDWORD certified) override {
        if (certified == nullptr)
            return DSERR_INVALIDPARAM;
        *certified = 1;
        return DS_OK;
    }
};

// No GUID, the null GUID and both default aliases lead to the same device; DirectSoundCreate8
// refuses others with DSERR_NODRIVER.
bool IsDefaultDevice(LPCGUID g) {
    return g == nullptr || *g == GUID_NULL || *g == DSDEVID_DefaultPlayback ||
           *g == DSDEVID_DefaultVoicePlayback;
}

}  // namespace

// Applies to buffers that have not played yet; those with an open sink keep it.
void SetBackend(const std::string& spec, Pace pace) {
    Config& c = GetConfig();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.spec = spec;
    c.pace = pace;
    c.loaded = true;
}

namespace test {
void Advance(DWORD ms) {
    std::vector<SoundBuffer*> playing;
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);  // buffers cannot go away while they are advanced
    for (SoundBuffer* b : r.buffers)
        b->AdvanceManual(ms);
}
// The pointer must come from CreateSoundBuffer, as the cast is not checked.
void LoseBuffer(IDirectSoundBuffer* buffer) {
    static_cast<SoundBuffer*>(buffer)->Lose();
}
// Counts up to the cursor's last move and does not bring the clock up to date first.
ULONGLONG UnderrunBytes(IDirectSoundBuffer* buffer) {
    return static_cast<SoundBuffer*>(buffer)->Underrun();
}
ULONGLONG TotalUnderrunBytes() {
    return g_underrunBytes;
}
void SetSinkFactory(std::function<std::unique_ptr<Sink>(const WAVEFORMATEX&)> factory) {
    Config& c = GetConfig();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.sinkFactory = std::move(factory);
}
}  // namespace test

}  // namespace vireola::dsound

using vireola::dsound::IsDefaultDevice;
using vireola::dsound::SoundDevice;

extern "C" HRESULT DirectSoundCreate8(LPCGUID device, LPDIRECTSOUND8* out, LPUNKNOWN outer) {
    if (out == nullptr)
        return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (outer != nullptr)
        return DSERR_NOAGGREGATION;
    if (!IsDefaultDevice(device))
        return DSERR_NODRIVER;
    *out = new SoundDevice;
    return DS_OK;
}

extern "C" HRESULT DirectSoundCreate(LPCGUID device, LPDIRECTSOUND* out, LPUNKNOWN outer) {
    if (out == nullptr)
        return DSERR_INVALIDPARAM;
    // Stays null when creation fails, so *out is null then too.
    LPDIRECTSOUND8 ds8 = nullptr;
    HRESULT hr = DirectSoundCreate8(device, &ds8, outer);
    *out = ds8;
    return hr;
}

extern "C" HRESULT DirectSoundEnumerateW(LPDSENUMCALLBACKW callback, LPVOID context) {
    if (callback == nullptr)
        return DSERR_INVALIDPARAM;
    // One device under a null GUID, which IsDefaultDevice accepts. The callback's answer is not
    // needed, as no entry follows.
    callback(nullptr, u"Default device", u"", context);
    return DS_OK;
}
