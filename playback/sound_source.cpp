/*
 * Turns a reader's stream into blocks of 64-bit float samples. Init must come first: it settles
 * the format and block sizes and makes the work buffers. ReadBlock then takes one block through
 * the reader, the decoder if there is one, the skip left by a seek, the conversion and the
 * equalizer. m_lock guards the equalizer alone, so SetEQ may run beside ReadBlock, but Init, Seek
 * and ReadBlock must not overlap.
 */
#include "playback/sound_source.h"

#include <cstring>
#include <new>

#include "platform/base/muldiv.h"
#include "platform/com/objbase.h"
#include "playback/sample_convert.h"
#include "playback/sound_buffer.h"

namespace {

const GUID* ExtensibleSubFormat(const WAVEFORMATEX* f) {
    // WAVEFORMATEXTENSIBLE adds 22 bytes to WAVEFORMATEX; with a smaller cbSize, SubFormat is not
    // there to read.
    if (f->wFormatTag != WAVE_FORMAT_EXTENSIBLE || f->cbSize < 22)
        return nullptr;
    return &reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f)->SubFormat;
}

bool IsPcmFormat(const WAVEFORMATEX* f) {
    const GUID* sub = ExtensibleSubFormat(f);
    return f->wFormatTag == WAVE_FORMAT_PCM || (sub && *sub == KSDATAFORMAT_SUBTYPE_PCM);
}

bool IsFloatFormat(const WAVEFORMATEX* f) {
    const GUID* sub = ExtensibleSubFormat(f);
    return f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT || (sub && *sub == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
}

void CopyFormat(const WAVEFORMATEX* f, std::vector<BYTE>& out) {
    // For plain PCM cbSize carries no meaning and is ignored. Short formats are padded with zeros,
    // so the copy can be read as either structure.
    const size_t n = sizeof(WAVEFORMATEX) + (f->wFormatTag == WAVE_FORMAT_PCM ? 0 : f->cbSize);
    out.assign(reinterpret_cast<const BYTE*>(f), reinterpret_cast<const BYTE*>(f) + n);
    if (out.size() < sizeof(WAVEFORMATEXTENSIBLE))
        out.resize(sizeof(WAVEFORMATEXTENSIBLE), 0);
}

// The sample frames a reader that knows its landing point asks to drop after a seek.
bool ExactSeekSkip(ISoundReader* reader, ULONGLONG* frames) {
    ISoundSeekSkip* skip = nullptr;
    if (FAILED(reader->QueryInterface(__uuidof(ISoundSeekSkip), reinterpret_cast<void**>(&skip))) || !skip)
        return false;
    // Only S_OK counts; after any other answer Seek works out the skip from the time.
    const bool known = skip->GetSeekSkip(frames) == S_OK;
    skip->Release();
    return known;
}

template <class T>
void SafeRelease(T*& p) {
    if (p)
        p->Release();
    p = nullptr;
}

}  // namespace

CSoundSource::~CSoundSource() {
    Release();
}

// Init calls this too, so a source can be set up again. Each pointer is nulled, which makes a
// second call harmless.
void CSoundSource::Release() {
    SafeRelease(m_input);
    SafeRelease(m_conversion);
    SafeRelease(m_decoder);
    SafeRelease(m_reader);
    SafeRelease(m_stream);
}

HRESULT CSoundSource::Init(IStream* stream, ISoundReader* reader, ISoundDecoder* decoder,
                           const WAVEFORMATEX* outputFormat) {
    if (reader == nullptr || outputFormat == nullptr)
        return E_POINTER;
    // The new references are taken before Release drops the old ones, so the same objects may be
    // passed in again.
    reader->AddRef();
    if (decoder)
        decoder->AddRef();
    if (stream)
        stream->AddRef();
    Release();
    m_reader = reader;
    m_decoder = decoder;
    m_stream = stream;
    CopyFormat(outputFormat, m_format);
    m_converter = Converter::None;
    m_skip = 0;
    m_drained = false;

    // The reader allocates this format and the caller owns it, so the failure path below must free
    // it as well.
    WAVEFORMATEX* streamFormat = nullptr;
    HRESULT hr = reader->GetFormat(&streamFormat);
    if (FAILED(hr))
        return hr;
    if (streamFormat == nullptr)
        return E_FAIL;
    DWORD readSize = 0;
    hr = reader->GetReadSize(&readSize);
    if (FAILED(hr)) {
        CoTaskMemFree(streamFormat);
        return hr;
    }
    m_readSize = readSize;
    const bool plain = IsPcmFormat(streamFormat) || IsFloatFormat(streamFormat);
    // An uncompressed stream brings its own format; outputFormat counts only when a decoder is
    // needed.
    if (plain) {
        CopyFormat(streamFormat, m_format);
        m_decodedBlock = m_readSize;
    }
    CoTaskMemFree(streamFormat);

    const WAVEFORMATEX& f = DecodeFormat();
    const WORD bits = f.wBitsPerSample;
    const bool pcm = IsPcmFormat(&f), flt = IsFloatFormat(&f);
    // Nothing can be converted or timed without these; refuse rather than divide by zero later.
    if (f.nChannels == 0 || f.nSamplesPerSec == 0 || f.nBlockAlign == 0 || f.nAvgBytesPerSec == 0)
        return E_FAIL;
    if (!(pcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) &&
        !(flt && (bits == 32 || bits == 64)))
        return E_FAIL;

    if (plain) {
        // A whole number of frames per read, at least one.
        m_readSize = m_readSize < f.nBlockAlign ? f.nBlockAlign : m_readSize / f.nBlockAlign * f.nBlockAlign;
        // With 4-byte frames, a read size of 1003 has become 1000 and one of 2 has become 4.
        m_decodedBlock = m_readSize;
    } else {
        if (decoder == nullptr)
            return E_FAIL;
        DWORD inputSize = 0, outputSize = 0;
        hr = decoder->GetBufferSizes(&inputSize, &outputSize);
        if (FAILED(hr))
            return hr;
        m_decodedBlock = outputSize;
        // Rounded up here, so that the decoder's whole output still fits: 4609 bytes with 4-byte
        // frames become 4612.
        if (f.nBlockAlign > 1)
            m_decodedBlock = (m_decodedBlock + f.nBlockAlign - 1) / f.nBlockAlign * f.nBlockAlign;
        if (m_decodedBlock == 0)
            return E_FAIL;
        if (inputSize > m_readSize)
            m_readSize = inputSize;
        hr = CreateMediaBuffer(&m_input, nullptr, m_readSize);
        if (FAILED(hr))
            return hr;
    }

    // 64-bit float is already the output form, so such sound goes straight into the caller's
    // buffer.
    m_convert = !(flt && bits == 64);
    if (m_convert) {
        hr = CreateMediaBuffer(&m_conversion, nullptr, m_decodedBlock);
        if (FAILED(hr))
            return hr;
        m_converter = pcm ? Converter::Pcm : Converter::Float;
        // Every sample grows to 8 bytes: 4608 bytes of 16-bit sound become 18432.
        m_convertedBlock = m_decodedBlock / (bits / 8) * 8;
    } else {
        m_convertedBlock = m_decodedBlock;
    }
    return S_OK;
}

// Makes at most one read and one decoder output per call, so a successful call may leave the block
// empty without the stream being at its end.
HRESULT CSoundSource::ReadBlock(IMediaBuffer* media) {
    if (media == nullptr)
        return E_POINTER;
    if (m_reader == nullptr)
        return E_UNEXPECTED;
    IMediaBuffer* target = m_convert ? m_conversion : media;
    // A decoder may take input without giving output; an old block must not be converted again.
    if (m_convert)
        m_conversion->SetLength(0);
    media->SetLength(0);

    HRESULT hr = S_OK;
    // A full decoder gets no new input; this call only fetches its output.
    if (m_decoder == nullptr || !m_decoder->IsFull()) {
        if (m_decoder == nullptr) {
            hr = m_reader->Read(target);
            if (hr != S_OK)
                return hr;
        } else {
            hr = m_reader->Read(m_input);
            // At the end the decoder gets one empty input: its cue to hand out what it still holds.
            if (hr == S_FALSE && !m_drained) {
                // SetLength's S_OK replaces S_FALSE, so the empty buffer goes on to ProcessInput.
                // The flag allows this once; the next S_FALSE is returned as the end, and Seek
                // clears the flag.
                m_drained = true;
                hr = m_input->SetLength(0);
            }
            if (hr != S_OK)
                return hr;
            hr = m_decoder->ProcessInput(m_input);
        }
    }
    if (m_decoder != nullptr && !m_decoder->NeedsInput())
        hr = m_decoder->ProcessOutput(target);
    if (FAILED(hr))
        return hr;

    BYTE* data = nullptr;
    DWORD length = 0;
    // The skip counts bytes of the decoded format, so it is applied before conversion, and it may
    // span blocks: of 10000 bytes with 4096-byte blocks, two blocks go whole and 1808 bytes of the
    // third.
    if (m_skip != 0 && SUCCEEDED(target->GetBufferAndLength(&data, &length)) && data) {
        const DWORD n = m_skip < length ? m_skip : length;
        std::memmove(data, data + n, length - n);
        m_skip -= n;
        target->SetLength(length - n);
    }

    BYTE* out = nullptr;
    DWORD outMax = 0;
    media->GetBufferAndLength(&out, nullptr);
    media->GetMaxLength(&outMax);
    if (!m_convert) {
        media->GetBufferAndLength(nullptr, &length);
        if (length > 0) {
            const int samples = ApplyEQ(reinterpret_cast<double*>(out), static_cast<int>(length / 8));
            media->SetLength(static_cast<DWORD>(samples) * 8);
        }
        return hr;
    }
    m_conversion->GetBufferAndLength(&data, &length);
    if (length == 0)
        return hr;
    const WORD bits = DecodeFormat().wBitsPerSample;
    const DWORD width = bits / 8;
    // Never more than the media buffer holds, whatever the reader or decoder put in.
    if (length / width * 8 > outMax)
        length = outMax / 8 * width;
    auto* samples = reinterpret_cast<double*>(out);
    const DWORD written = m_converter == Converter::Pcm ? PcmToDouble(data, samples, length, bits)
                                                        : FloatToDouble(data, samples, length);
    const int kept = ApplyEQ(samples, static_cast<int>(written / 8));
    media->SetLength(static_cast<DWORD>(kept) * 8);
    return hr;
}

int CSoundSource::ApplyEQ(double* samples, int count) {
    // Held for the whole block, so that SetEQ cannot delete the equalizer while it works.
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_eq)
        return count;
    m_eq->Process(samples, count);
    int out = count;
    m_eq->GetOutput(samples, &out);
    return out;
}

HRESULT CSoundSource::Seek(DWORD ms) {
    if (m_reader == nullptr)
        return E_UNEXPECTED;
    // The reader overwrites this with the place it landed on, which may lie before the one asked
    // for; ReadBlock then drops the sound in between.
    DWORD position = ms;
    const HRESULT hr = m_reader->Seek(&position);
    m_skip = 0;
    m_drained = false;
    const WAVEFORMATEX& f = DecodeFormat();
    ULONGLONG frames = 0;
    if (SUCCEEDED(hr) && ExactSeekSkip(m_reader, &frames)) {
        const ULONGLONG bytes = frames * (f.nBlockAlign ? f.nBlockAlign : 1);
        m_skip = bytes < 0xFFFFFFFF ? static_cast<DWORD>(bytes) : 0xFFFFFFFF;
    } else if (SUCCEEDED(hr) && position < ms) {
        // Landing 50 ms early at 176400 bytes per second gives 8820 bytes.
        const int bytes = MulDiv(static_cast<int>(ms - position), static_cast<int>(f.nAvgBytesPerSec), 1000);
        m_skip = bytes > 0 ? static_cast<DWORD>(bytes) : 0;
        // A cut inside a frame would shift the samples to the wrong channels.
        if (f.nBlockAlign != 0)
            m_skip = m_skip / f.nBlockAlign * f.nBlockAlign;
    }
    // Sound held from the old position must not come out after the jump, so the decoder and the
    // equalizer are both emptied.
    if (m_decoder)
        m_decoder->Flush();
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_eq)
        m_eq->Reset();
    return hr;
}

// Needs the format from Init for the sample rate and channel count. Disabling deletes the
// equalizer, so enabling it later starts afresh; with a null eq no parameters are set.
HRESULT CSoundSource::SetEQ(BOOL enable, const EQ_DATA* eq) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_format.empty())
        return E_UNEXPECTED;
    if (!enable) {
        m_eq.reset();
        return S_OK;
    }
    if (!m_eq) {
        m_eq.reset(new (std::nothrow) CEqualizer_FIR());
        if (!m_eq)
            return E_OUTOFMEMORY;
    }
    const WAVEFORMATEX& f = DecodeFormat();
    if (m_eq->Init(static_cast<int>(f.nSamplesPerSec), f.nChannels) && eq != nullptr)
        m_eq->SetParams(*eq);
    return S_OK;
}

DWORD CSoundSource::GetDuration() {
    // This value stands when there is no reader.
    DWORD ms = 0xFFFFFFFF;
    if (m_reader)
        m_reader->GetDuration(&ms);
    return ms;
}

DWORD CSoundSource::GetAccess() {
    DWORD flags = 0;
    if (m_reader)
        m_reader->GetAccess(&flags);
    return flags;
}
