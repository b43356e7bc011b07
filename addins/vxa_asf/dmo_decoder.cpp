#include "addins/vxa_asf/dmo_decoder.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "addins/vxa_asf/host_services.h"
#include "platform/com/objbase.h"
#include "platform/com/ocidl.h"
#include "platform/kernel/winver.h"
#include "playback/format_helpers.h"

namespace {

typedef HRESULT (*PFN_DllGetClassObject)(REFCLSID, REFIID, void**);
typedef HRESULT (*PFN_DllCanUnloadNow)();

std::mutex g_wmaLock;
std::u16string g_wmaName = VIREOLA_WMADMOD_LIBRARY;
HMODULE g_wmaLibrary = nullptr;  // stays loaded once a decoder object came from it

// Version 9.0 or later.
bool NewEnough(HMODULE module) {
    WCHAR path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return false;
    const DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    std::vector<BYTE> block(size);
    void* value = nullptr;
    UINT length = 0;
    if (size == 0 || !GetFileVersionInfoW(path, 0, size, block.data()) ||
        !VerQueryValueW(block.data(), u"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
        return false;
    return static_cast<const VS_FIXEDFILEINFO*>(value)->dwFileVersionMS > 0x8FFFF;
}

void Forget(HMODULE module) {
    auto canUnload = reinterpret_cast<PFN_DllCanUnloadNow>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
    if (!canUnload || canUnload() == S_OK)
        FreeLibrary(module);
}

// A decoder object straight from the Windows Media audio decoder's library, or null.
IMediaObject* CreateFromLibrary() {
    std::lock_guard<std::mutex> lock(g_wmaLock);
    if (!g_wmaLibrary) {
        HMODULE module = LoadLibraryW(g_wmaName.c_str());
        if (!module)
            return nullptr;
        if (!NewEnough(module)) {
            Forget(module);
            return nullptr;
        }
        g_wmaLibrary = module;
    }
    auto getClassObject = reinterpret_cast<PFN_DllGetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(g_wmaLibrary, "DllGetClassObject")));
    IMediaObject* object = nullptr;
    if (getClassObject) {
        IClassFactory* factory = nullptr;
        if (SUCCEEDED(getClassObject(CLSID_CWMADecMediaObject, IID_IClassFactory,
                                     reinterpret_cast<void**>(&factory))) &&
            factory) {
            factory->CreateInstance(nullptr, IID_IMediaObject, reinterpret_cast<void**>(&object));
            factory->Release();
        } else {
            getClassObject(CLSID_CWMADecMediaObject, IID_IMediaObject, reinterpret_cast<void**>(&object));
        }
    }
    if (!object) {
        Forget(g_wmaLibrary);
        g_wmaLibrary = nullptr;
    }
    return object;
}

// The first registered audio decoder object that takes the format, configured; or the failure.
HRESULT CreateFromRegistration(const WAVEFORMATEX* input, WAVEFORMATEX* output, IMediaObject** out) {
    const AsfHostServices& host = AsfHost();
    if (!host.dmoEnum)
        return E_NOTIMPL;
    GUID subtype;
    if (!GetMediaSubtype(input, &subtype))
        return E_INVALIDARG;
    const DMO_PARTIAL_MEDIATYPE inType{MEDIATYPE_Audio, subtype}, outType{MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
    IEnumDMO* found = nullptr;
    if (FAILED(host.dmoEnum(DMOCATEGORY_AUDIO_DECODER, 0, 1, &inType, 1, &outType, &found)) || !found)
        return E_NOINTERFACE;
    CLSID id;
    while (!*out && found->Next(1, &id, nullptr, nullptr) == S_OK) {
        IUnknown* unknown = nullptr;
        if (FAILED(CoCreateInstance(id, nullptr,
                                    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                                    IID_IUnknown, reinterpret_cast<void**>(&unknown))))
            continue;
        IMediaObject* object = nullptr;
        if (SUCCEEDED(unknown->QueryInterface(IID_IMediaObject, reinterpret_cast<void**>(&object)))) {
            if (SUCCEEDED(ConfigureMediaObject(object, input, output)))
                *out = object;
            else
                object->Release();
        }
        unknown->Release();
    }
    found->Release();
    return *out ? S_OK : E_NOINTERFACE;
}

bool IsPlainOutput(const WAVEFORMATEX* f) {
    if (f->wFormatTag == WAVE_FORMAT_PCM || f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
        return true;
    if (f->wFormatTag != WAVE_FORMAT_EXTENSIBLE || f->cbSize <= 21)
        return false;
    const GUID& sub = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f)->SubFormat;
    return sub == KSDATAFORMAT_SUBTYPE_PCM || sub == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
}

// Offers one built output format to the object.
HRESULT TryOutput(IMediaObject* object, const WAVEFORMATEXTENSIBLE& format, bool extensible) {
    const AsfHostServices& host = AsfHost();
    const DWORD size = extensible ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX);
    DMO_MEDIA_TYPE* type = nullptr;
    HRESULT hr = host.moCreateMediaType(&type, size);
    if (FAILED(hr))
        return hr;
    const bool isFloat = extensible ? format.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
                                    : format.Format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    type->majortype = MEDIATYPE_Audio;
    type->subtype = isFloat ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
    type->bFixedSizeSamples = TRUE;
    type->lSampleSize = format.Format.nBlockAlign;
    type->formattype = FORMAT_WaveFormatEx;
    std::memcpy(type->pbFormat, &format, size);
    hr = object->SetOutputType(0, type, 0);
    host.moDeleteMediaType(type);
    return hr;
}

}  // namespace

void SetWmaDecoderLibrary(LPCWSTR name) {
    std::lock_guard<std::mutex> lock(g_wmaLock);
    g_wmaName = name ? std::u16string(name) : std::u16string(VIREOLA_WMADMOD_LIBRARY);
    g_wmaLibrary = nullptr;
}

HRESULT ConfigureMediaObject(IMediaObject* object, const WAVEFORMATEX* input, WAVEFORMATEX* output) {
    const AsfHostServices& host = AsfHost();
    if (!object || !input || !output)
        return E_POINTER;
    if (!host.moCreateMediaType || !host.moDeleteMediaType || !host.moFreeMediaType)
        return E_FAIL;
    GUID subtype;
    if (!GetMediaSubtype(input, &subtype))
        return E_INVALIDARG;

    // The input type: the format as the reader gives it.
    DMO_MEDIA_TYPE* in = nullptr;
    HRESULT hr = host.moCreateMediaType(&in, sizeof(WAVEFORMATEX) + input->cbSize);
    if (FAILED(hr))
        return hr;
    in->majortype = MEDIATYPE_Audio;
    in->subtype = subtype;
    in->formattype = FORMAT_WaveFormatEx;
    std::memcpy(in->pbFormat, input, sizeof(WAVEFORMATEX) + input->cbSize);
    hr = object->SetInputType(0, in, 0);
    host.moDeleteMediaType(in);
    if (FAILED(hr))
        return hr;

    IPropertyBag* bag = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
        VARIANT on;
        on.vt = VT_BOOL;
        on.boolVal = VARIANT_TRUE;
        bag->Write(u"_HIRESOUTPUT", &on);
        bag->Release();
    }

    // The object's own first proposal, when it fits the room and is PCM or float.
    const DWORD room = sizeof(WAVEFORMATEX) + output->cbSize;
    DMO_MEDIA_TYPE proposal{};
    if (SUCCEEDED(object->GetOutputType(0, 0, &proposal))) {
        const auto* offered = reinterpret_cast<const WAVEFORMATEX*>(proposal.pbFormat);
        if (proposal.formattype == FORMAT_WaveFormatEx && offered &&
            proposal.cbFormat >= sizeof(WAVEFORMATEX) && proposal.cbFormat <= room &&
            sizeof(WAVEFORMATEX) + offered->cbSize <= proposal.cbFormat && IsPlainOutput(offered)) {
            hr = object->SetOutputType(0, &proposal, 0);
            if (SUCCEEDED(hr))
                std::memcpy(output, proposal.pbFormat, proposal.cbFormat);
            host.moFreeMediaType(&proposal);
            return hr;
        }
        host.moFreeMediaType(&proposal);
    }

    // Otherwise a format of our own: extensible, then plain; float falls back to PCM, and PCM of
    // another width to 16 bits.
    WORD bits = input->wBitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        bits = 16;
    bool wantFloat = output->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    WAVEFORMATEXTENSIBLE built{};
    bool extensible = false;
    for (;;) {
        const WORD width = wantFloat ? 64 : bits;
        built = WAVEFORMATEXTENSIBLE{};
        built.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        built.Format.nChannels = input->nChannels;
        built.Format.nSamplesPerSec = input->nSamplesPerSec;
        built.Format.wBitsPerSample = width;
        built.Format.nBlockAlign = static_cast<WORD>(input->nChannels * width / 8);
        built.Format.nAvgBytesPerSec = built.Format.nBlockAlign * input->nSamplesPerSec;
        built.Format.cbSize = 22;
        built.dwChannelMask = vireola::StandardChannelMask(input->nChannels);
        built.SubFormat = wantFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
        hr = TryOutput(object, built, true);
        extensible = SUCCEEDED(hr);
        if (!extensible) {
            built.Format.wFormatTag = wantFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
            built.Format.cbSize = 0;
            hr = TryOutput(object, built, false);
        }
        if (SUCCEEDED(hr))
            break;
        if (wantFloat)
            wantFloat = false;
        else if (bits != 16)
            bits = 16;
        else
            return hr;
    }
    if (output->cbSize < built.Format.cbSize)
        return E_FAIL;
    std::memcpy(output, &built, sizeof(WAVEFORMATEX) + built.Format.cbSize);
    return S_OK;
}

CDmoDecoder::~CDmoDecoder() {
    if (m_intermediate)
        m_intermediate->Release();
    if (m_object) {
        if (m_streaming)
            m_object->FreeStreamingResources();
        m_object->Release();
    }
}

HRESULT CDmoDecoder::Open(const WAVEFORMATEX* input, WAVEFORMATEX* output) {
    if (!input || !output)
        return E_POINTER;
    if (m_object)
        return E_UNEXPECTED;
    if (IMediaObject* object = CreateFromLibrary()) {
        const HRESULT hr = OpenOn(object, input, output);
        object->Release();
        if (SUCCEEDED(hr))
            return hr;
    }
    IMediaObject* object = nullptr;
    const HRESULT hr = CreateFromRegistration(input, output, &object);
    if (FAILED(hr))
        return hr;
    Use(object, output);
    object->Release();
    return S_OK;
}

HRESULT CDmoDecoder::OpenOn(IMediaObject* object, const WAVEFORMATEX* input, WAVEFORMATEX* output) {
    if (!object || !input || !output)
        return E_POINTER;
    if (m_object)
        return E_UNEXPECTED;
    const HRESULT hr = ConfigureMediaObject(object, input, output);
    return FAILED(hr) ? hr : Use(object, output);
}

HRESULT CDmoDecoder::Use(IMediaObject* object, const WAVEFORMATEX* output) {
    object->AddRef();
    m_object = object;
    DWORD lookahead = 0, alignment = 0;
    m_object->GetInputSizeInfo(0, &m_inputSize, &lookahead, &alignment);
    m_object->GetOutputSizeInfo(0, &m_outputSize, &alignment);
    m_blockAlign = output->nBlockAlign;
    m_readOffset = 0;
    m_pending = false;
    m_streaming = SUCCEEDED(m_object->AllocateStreamingResources());
    const PFN_CreateSoundBuffer createBuffer = AsfHost().createSoundBuffer;
    if (m_outputSize > DWORD(m_blockAlign) * 2048 && createBuffer &&
        FAILED(createBuffer(&m_intermediate, m_outputSize)))
        m_intermediate = nullptr;
    return S_OK;
}

HRESULT CDmoDecoder::GetBufferSizes(DWORD* input, DWORD* output) {
    if (input)
        *input = m_inputSize;
    if (output)
        *output = m_intermediate ? DWORD(m_blockAlign) * 1024 : m_outputSize;
    return S_OK;
}

BOOL CDmoDecoder::IsFull() {
    DWORD flags = 0;
    if (m_object)
        m_object->GetInputStatus(0, &flags);
    return !(flags & DMO_INPUT_STATUSF_ACCEPT_DATA);
}

BOOL CDmoDecoder::NeedsInput() {
    return !m_pending;
}

HRESULT CDmoDecoder::ProcessInput(IMediaBuffer* buffer) {
    if (!buffer)
        return E_POINTER;
    if (!m_object)
        return E_UNEXPECTED;
    DWORD length = 0;
    HRESULT hr = buffer->GetBufferAndLength(nullptr, &length);
    if (FAILED(hr))
        return hr;
    try {
        // An empty input ends the stream: the object is told so and hands out what it holds.
        hr = length ? m_object->ProcessInput(0, buffer, DMO_INPUT_DATA_BUFFERF_SYNCPOINT, 0, 0)
                    : m_object->Discontinuity(0);
    } catch (...) {
        hr = E_FAIL;
    }
    m_pending = SUCCEEDED(hr);
    return SUCCEEDED(hr) ? S_OK : hr;
}

DWORD CDmoDecoder::CopyIntermediate(IMediaBuffer* buffer) {
    BYTE *from = nullptr, *to = nullptr;
    DWORD length = 0, room = 0;
    if (FAILED(m_intermediate->GetBufferAndLength(&from, &length)) ||
        FAILED(GetBufferRoom(buffer, &to, &room)) || m_readOffset >= length) {
        buffer->SetLength(0);
        return 0;
    }
    const DWORD n = std::min(length - m_readOffset, room);
    std::memcpy(to, from + m_readOffset, n);
    m_readOffset += n;
    buffer->SetLength(n);
    return n;
}

HRESULT CDmoDecoder::ProcessOutput(IMediaBuffer* buffer) {
    if (!m_object)
        return E_UNEXPECTED;
    if (!buffer)
        return E_POINTER;
    if (m_intermediate && CopyIntermediate(buffer) > 0)
        return S_OK;
    IMediaBuffer* target = m_intermediate ? m_intermediate : buffer;
    target->SetLength(0);
    DMO_OUTPUT_DATA_BUFFER out{target, 0, 0, 0};
    DWORD status = 0;
    HRESULT hr;
    try {
        hr = m_object->ProcessOutput(0, 1, &out, &status);
    } catch (...) {
        hr = E_FAIL;
    }
    if (FAILED(hr)) {
        m_pending = false;
        buffer->SetLength(0);
        return hr;
    }
    m_pending = out.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;
    m_readOffset = 0;
    if (m_intermediate)
        CopyIntermediate(buffer);
    return S_OK;
}

HRESULT CDmoDecoder::Flush() {
    if (m_intermediate)
        m_intermediate->SetLength(0);
    m_pending = false;
    m_readOffset = 0;
    return m_object ? m_object->Flush() : E_UNEXPECTED;
}
