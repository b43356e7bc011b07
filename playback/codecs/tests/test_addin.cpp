// Audio add-ins for the registry's tests, one source built several times. TEST_ADDIN_KIND picks:
//   1 good: a reader of "TEST" files (*.tst), an object of an unknown kind, a decoder of DTS (0x2001)
//   2 without the export
//   3 whose list fails at index 0
//   4 with only an object of an unknown kind
//   5 a catch-all reader (no patterns in its filter) of "ANY!" files, then the list ends
#include <atomic>
#include <cstring>
#include <string>

#include "interfaces/sound_addin.h"
#include "platform/com/objbase.h"
#include "platform/com/object.h"

namespace {

LPWSTR Dup(const char16_t* text) {
    const size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (copy)
        std::memcpy(copy, text, bytes);
    return copy;
}

using vireola::com::Object;

class Reader : public Object<ISoundReader> {
public:
    explicit Reader(const char* magic, const char16_t* codec) : m_magic(magic), m_codec(codec) {}
    HRESULT Open(IStream* stream, DWORD) override {
        if (!stream)
            return E_POINTER;
        char head[4] = {};
        ULONG got = 0;
        LARGE_INTEGER zero{};
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        stream->Read(head, 4, &got);
        return got == 4 && std::memcmp(head, m_magic, 4) == 0 ? S_OK : E_FAIL;
    }
    HRESULT GetAccess(DWORD* f) override { return f ? (*f = 0, S_OK) : E_POINTER; }
    HRESULT GetDuration(DWORD* ms) override { return ms ? S_OK : E_POINTER; }
    HRESULT GetFormat(WAVEFORMATEX** format) override {
        if (!format)
            return E_POINTER;
        *format = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
        if (!*format)
            return E_OUTOFMEMORY;
        **format = WAVEFORMATEX{1, 2, 44100, 176400, 4, 16, 0};
        return S_OK;
    }
    HRESULT GetReadSize(DWORD* n) override { return n ? (*n = 4096, S_OK) : E_POINTER; }
    HRESULT GetCodecName(LPWSTR* name) override { return name && (*name = Dup(m_codec)) ? S_OK : E_POINTER; }
    HRESULT GetBitrate(DWORD* b) override { return b ? (*b = 1411200, S_OK) : E_POINTER; }
    HRESULT GetBitsPerSample(WORD* b) override { return b ? (*b = 16, S_OK) : E_POINTER; }
    HRESULT OnPlay(LONG) override { return S_OK; }
    HRESULT OnPause() override { return S_OK; }
    HRESULT OnStop() override { return S_OK; }
    HRESULT Read(IMediaBuffer* buffer) override {
        return buffer ? (buffer->SetLength(0), S_FALSE) : E_POINTER;
    }
    HRESULT Seek(DWORD* ms) override { return ms ? E_INVALIDARG : E_POINTER; }

private:
    const char* m_magic;
    const char16_t* m_codec;
};

class ReaderCreator : public Object<IReaderCreator> {
public:
    ReaderCreator(const char* magic, const char16_t* filter) : m_magic(magic), m_filter(filter) {}
    HRESULT CreateInstance(ISoundReader** reader) override {
        if (!reader)
            return E_POINTER;
        *reader = new Reader(m_magic, m_filter);
        return S_OK;
    }
    HRESULT GetName(LPWSTR* name) override {
        return name && (*name = Dup(u"Test Reader")) ? S_OK : E_POINTER;
    }
    HRESULT GetFilter(LPWSTR* filter) override {
        return filter && (*filter = Dup(m_filter)) ? S_OK : E_POINTER;
    }

private:
    const char* m_magic;
    const char16_t* m_filter;
};

class Decoder : public Object<ISoundDecoder> {
public:
    HRESULT Open(const WAVEFORMATEX* in, WAVEFORMATEX* out) override {
        if (!in || !out)
            return E_POINTER;
        *out = WAVEFORMATEX{1, in->nChannels, in->nSamplesPerSec, in->nSamplesPerSec * 4u, 4, 16, 0};
        return S_OK;
    }
    HRESULT GetBufferSizes(DWORD* in, DWORD* out) override {
        if (in)
            *in = 4096;
        if (out)
            *out = 4096;
        return S_OK;
    }
    BOOL IsFull() override { return FALSE; }
    BOOL NeedsInput() override { return TRUE; }
    HRESULT ProcessInput(IMediaBuffer* b) override { return b ? S_OK : E_POINTER; }
    HRESULT ProcessOutput(IMediaBuffer* b) override { return b ? b->SetLength(0) : E_POINTER; }
    HRESULT Flush() override { return S_OK; }
};

class DecoderCreator : public Object<IDecoderCreator> {
public:
    HRESULT CreateInstance(ISoundDecoder** decoder) override {
        if (!decoder)
            return E_POINTER;
        *decoder = new Decoder;
        return S_OK;
    }
    HRESULT GetName(LPWSTR* name) override {
        return name && (*name = Dup(u"Test DTS Decoder")) ? S_OK : E_POINTER;
    }
    HRESULT CheckSubtype(const GUID* subtype) override {
        if (!subtype)
            return E_POINTER;
        GUID dts{0x2001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
        return *subtype == dts ? S_OK : E_INVALIDARG;
    }
};

// Something of a kind the host does not know.
class Stranger : public Object<IUnknown> {};

class AddIn : public Object<ISoundAddIn> {
public:
    HRESULT GetCreator(LONG index, GUID* kind, IUnknown** creator) override {
        if (!kind || !creator)
            return E_POINTER;
        *creator = nullptr;
#if TEST_ADDIN_KIND == 1
        switch (index) {
            case 0:
                *kind = __uuidof(IReaderCreator);
                *creator = new ReaderCreator("TEST", u"Test audio file(*.tst)");
                return S_OK;
            case 1:
                *kind = __uuidof(IStream);
                *creator = new Stranger;
                return S_OK;
            case 2:
                *kind = __uuidof(IDecoderCreator);
                *creator = new DecoderCreator;
                return S_OK;
        }
#elif TEST_ADDIN_KIND == 4
        if (index == 0) {
            *kind = __uuidof(IStream);
            *creator = new Stranger;
            return S_OK;
        }
#elif TEST_ADDIN_KIND == 5
        if (index == 0) {
            *kind = __uuidof(IReaderCreator);
            *creator = new ReaderCreator("ANY!", u"Catch-all reader");
            return S_OK;
        }
#endif
        return E_FAIL;
    }
};

}  // namespace

#if TEST_ADDIN_KIND != 2
extern "C" __attribute__((visibility("default"))) HRESULT vxaGetSoundAddIn(IUnknown** root) {
    if (!root)
        return E_POINTER;
    *root = new AddIn;
    return S_OK;
}
#endif
