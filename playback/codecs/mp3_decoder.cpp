#include "playback/codecs/mp3_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "playback/format_helpers.h"

namespace {

constexpr DWORD kMinInputBlock = 4096;
constexpr DWORD kLongestFrameSamples = 1152;
// The first store holds a second of input; a format claiming more than any MPEG stream carries
// does not make it larger than this (it still grows to what is fed).
constexpr DWORD kMaxInitialStore = 1 << 20;

bool IsTagSubtype(const GUID& subtype, DWORD tag) {
    GUID expected = KSDATAFORMAT_SUBTYPE_PCM;
    expected.Data1 = tag;
    return subtype == expected;
}

}  // namespace

HRESULT CMP3DecoderCreator::CreateInstance(ISoundDecoder** decoder) {
    return CreateCodecObject<CMP3Decoder>(decoder);
}

HRESULT CMP3DecoderCreator::GetName(LPWSTR* name) {
    return HandOutText(u"MPEG Audio Decoder (mpg123)", name);
}

HRESULT CMP3DecoderCreator::CheckSubtype(const GUID* subtype) {
    if (!subtype) {
        return E_POINTER;
    }
    return IsTagSubtype(*subtype, WAVE_FORMAT_MPEGLAYER3) || IsTagSubtype(*subtype, WAVE_FORMAT_MPEG)
               ? S_OK
               : E_INVALIDARG;
}

HRESULT CMP3Decoder::Open(const WAVEFORMATEX* input, WAVEFORMATEX* output) {
    if (!input || !output) {
        return E_POINTER;
    }
    GUID subtype;
    CMP3DecoderCreator* creator = new (std::nothrow) CMP3DecoderCreator;
    if (!creator) {
        return E_OUTOFMEMORY;
    }
    const bool accepted = (input->nChannels == 1 || input->nChannels == 2) && input->nSamplesPerSec != 0 &&
                          GetMediaSubtype(input, &subtype) && creator->CheckSubtype(&subtype) == S_OK;
    creator->Release();
    if (!accepted) {
        return E_INVALIDARG;
    }
    // The libmpg123 handle and the store are made with the first input: a decoder opened only for
    // what it would output (a song's record) costs neither.
    m_core.reset();
    m_channels = input->nChannels;
    const DWORD blockAlign = 8 * input->nChannels;
    m_inputSize = std::max(input->nAvgBytesPerSec / 16, kMinInputBlock);
    m_outputRoom = kLongestFrameSamples * blockAlign;
    m_accepting = true;
    m_pending = false;
    m_read = m_held = 0;
    m_store.reset();
    m_capacity = 0;
    m_firstCapacity = std::min(std::max<DWORD>(input->nAvgBytesPerSec, kMinInputBlock), kMaxInitialStore);
    WAVEFORMATEX out{};
    out.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    out.nChannels = input->nChannels;
    out.nSamplesPerSec = input->nSamplesPerSec;
    out.nBlockAlign = static_cast<WORD>(blockAlign);
    out.nAvgBytesPerSec = blockAlign * input->nSamplesPerSec;
    out.wBitsPerSample = 64;
    out.cbSize = 0;
    std::memcpy(output, &out, sizeof(out));
    return S_OK;
}

HRESULT CMP3Decoder::GetBufferSizes(DWORD* input, DWORD* output) {
    if (input) {
        *input = m_inputSize;
    }
    if (output) {
        *output = m_outputRoom;
    }
    return S_OK;
}

void CMP3Decoder::DropInput() {
    m_read = m_held = 0;
    m_accepting = true;
    m_pending = false;
}

HRESULT CMP3Decoder::ProcessInput(IMediaBuffer* buffer) {
    if (!buffer) {
        return E_POINTER;
    }
    BYTE* data = nullptr;
    DWORD length = 0;
    HRESULT hr = buffer->GetBufferAndLength(&data, &length);
    if (FAILED(hr)) {
        return hr;
    }
    if (m_channels == 0) {
        return E_UNEXPECTED;
    }
    if (!m_core) {
        m_core = CMpegDecoderCore::Create(m_channels);
        if (!m_core) {
            return E_OUTOFMEMORY;
        }
    }
    if (m_read > 0) {
        std::memmove(m_store.get(), m_store.get() + m_read, m_held);
        m_read = 0;
    }
    if (m_held + length > m_capacity) {
        const size_t size = m_store ? m_held + length : std::max<size_t>(m_firstCapacity, length);
        std::unique_ptr<BYTE[]> grown(new (std::nothrow) BYTE[size]);
        if (!grown) {
            m_store.reset();
            m_capacity = 0;
            DropInput();
            return E_OUTOFMEMORY;
        }
        if (m_held) {
            std::memcpy(grown.get(), m_store.get(), m_held);
        }
        m_store = std::move(grown);
        m_capacity = size;
    }
    if (length) {
        std::memcpy(m_store.get() + m_held, data, length);
    }
    m_held += length;
    m_accepting = false;
    m_pending = true;
    return S_OK;
}

HRESULT CMP3Decoder::ProcessOutput(IMediaBuffer* buffer) {
    if (!buffer) {
        return E_POINTER;
    }
    BYTE* out = nullptr;
    DWORD room = 0;
    const HRESULT hr = GetBufferRoom(buffer, &out, &room);
    if (FAILED(hr)) {
        return hr;
    }
    if (m_held == 0 || !m_core) {
        DropInput();
        return buffer->SetLength(0);
    }
    DWORD consumed = 0;
    DWORD produced = 0;
    const int status = m_core->DecodeFrames(m_store.get() + m_read, static_cast<DWORD>(m_held), out, room,
                                            &consumed, &produced);
    m_read += consumed;
    m_held -= consumed;
    if (status == kMpegNeedInput) {
        // Moved only now, not after every frame.
        if (m_held) {
            std::memmove(m_store.get(), m_store.get() + m_read, m_held);
        }
        m_read = 0;
        m_accepting = true;
        m_pending = false;
    }
    return buffer->SetLength(produced);
}

HRESULT CMP3Decoder::Flush() {
    DropInput();
    if (m_core) {
        m_core->Reset();
    }
    return S_OK;
}
