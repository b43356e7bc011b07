// A reader of 16-bit PCM held in memory, for tests of the source and the core. Seeks land on the
// 100 ms boundary at or before the target (as a reader with a coarse index does), and reads can be
// told to report "not yet" (E_PENDING) a number of times at a given frame.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "interfaces/sound_addin.h"
#include "platform/com/objbase.h"
#include "platform/com/object.h"

// 16-bit PCM format.
inline WAVEFORMATEX Pcm16Format(WORD channels, DWORD rate) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = static_cast<WORD>(channels * 2);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

// Stereo frames whose left sample counts up and whose right sample carries the high bits, so any
// frame of the output tells where in the stream it came from.
inline std::vector<int16_t> StereoRamp(size_t frames) {
    std::vector<int16_t> s(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        s[2 * i] = static_cast<int16_t>(i & 0x7FFF);
        s[2 * i + 1] = static_cast<int16_t>(i >> 15);
    }
    return s;
}

class PcmReader : public vireola::com::Object<ISoundReader> {
public:
    PcmReader(std::vector<int16_t> samples, WORD channels, DWORD rate)
        : samples(std::move(samples)), channels(channels), rate(rate) {}
    ~PcmReader() override = default;

    std::vector<int16_t> samples;
    WORD channels;
    DWORD rate;
    DWORD access = SOUND_ACCESS_SEEKABLE;
    bool knowsDuration = true;
    DWORD failSeeksFrom = 0xFFFFFFFF;  // seeks to this time or later fail
    DWORD pendingAtFrame = 0;          // with pendingCount > 0: reads at or past this frame answer E_PENDING
    std::atomic<int> pendingCount{0};
    std::atomic<int> stops{0};
    size_t frame = 0;

    DWORD BlockAlign() const { return channels * 2; }
    DWORD Frames() const { return static_cast<DWORD>(samples.size() / channels); }

    HRESULT Open(IStream*, DWORD) override { return S_OK; }
    HRESULT GetAccess(DWORD* flags) override {
        *flags = access;
        return S_OK;
    }
    HRESULT GetDuration(DWORD* ms) override {
        if (knowsDuration)
            *ms = static_cast<DWORD>(static_cast<ULONGLONG>(Frames()) * 1000 / rate);
        return S_OK;
    }
    HRESULT GetFormat(WAVEFORMATEX** format) override {
        auto* f = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
        *f = Pcm16Format(channels, rate);
        *format = f;
        return S_OK;
    }
    HRESULT GetReadSize(DWORD* bytes) override {
        *bytes = rate * BlockAlign() / 24;
        return S_OK;
    }
    HRESULT GetCodecName(LPWSTR* name) override {
        *name = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetBitrate(DWORD* bits) override {
        *bits = rate * BlockAlign() * 8;
        return S_OK;
    }
    HRESULT GetBitsPerSample(WORD* bits) override {
        *bits = 16;
        return S_OK;
    }
    HRESULT OnPlay(LONG) override { return S_OK; }
    HRESULT OnPause() override { return S_OK; }
    HRESULT OnStop() override {
        ++stops;
        return S_OK;
    }
    HRESULT Read(IMediaBuffer* buffer) override {
        if (pendingCount > 0 && frame >= pendingAtFrame) {
            --pendingCount;
            buffer->SetLength(0);
            return E_PENDING;
        }
        BYTE* data = nullptr;
        DWORD room = 0;
        buffer->GetBufferAndLength(&data, nullptr);
        buffer->GetMaxLength(&room);
        const size_t frames = std::min<size_t>(room / BlockAlign(), Frames() - frame);
        std::memcpy(data, samples.data() + frame * channels, frames * BlockAlign());
        frame += frames;
        buffer->SetLength(static_cast<DWORD>(frames * BlockAlign()));
        return frames > 0 ? S_OK : S_FALSE;
    }
    HRESULT Seek(DWORD* ms) override {
        const ULONGLONG wanted = static_cast<ULONGLONG>(*ms) * rate / 1000;
        if (wanted >= Frames() || *ms >= failSeeksFrom)
            return E_INVALIDARG;
        *ms = *ms / 100 * 100;
        frame = static_cast<size_t>(static_cast<ULONGLONG>(*ms) * rate / 1000);
        return S_OK;
    }
};
