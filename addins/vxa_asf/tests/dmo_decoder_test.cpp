// The add-in's root object, its factories and the decoder over media objects: configuration against
// a scripted media object, and the paths to the platform's Windows Media audio decoder object.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "addins/vxa_asf/asf_addin.h"
#include "addins/vxa_asf/dmo_decoder.h"
#include "addins/vxa_asf/host_services.h"
#include "addins/vxa_asf/tests/reader_test_util.h"
#include "platform/com/ocidl.h"

namespace {

// A media object whose output proposal and accepted output types a test chooses.
class ScriptedObject : public vireola::com::ScopedObject<IMediaObject, IPropertyBag> {
public:
    std::vector<BYTE> proposal;                        // empty: GetOutputType fails
    std::function<bool(const WAVEFORMATEX*)> accepts;  // output formats it takes
    std::vector<std::vector<BYTE>> offered;            // every output format set, in order
    bool hiRes = false;
    bool throwOnProcess = false;
    DWORD outputSize = 4096;
    DWORD status = DMO_INPUT_STATUSF_ACCEPT_DATA;

    HRESULT GetStreamCount(DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT GetInputStreamInfo(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT GetOutputStreamInfo(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT GetInputType(DWORD, DWORD, DMO_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT GetOutputType(DWORD, DWORD index, DMO_MEDIA_TYPE* pmt) override {
        if (proposal.empty() || index > 0)
            return DMO_E_NO_MORE_ITEMS;
        MoInitMediaType(pmt, DWORD(proposal.size()));
        pmt->majortype = MEDIATYPE_Audio;
        pmt->formattype = FORMAT_WaveFormatEx;
        std::memcpy(pmt->pbFormat, proposal.data(), proposal.size());
        return S_OK;
    }
    HRESULT SetInputType(DWORD, const DMO_MEDIA_TYPE*, DWORD) override { return S_OK; }
    HRESULT SetOutputType(DWORD, const DMO_MEDIA_TYPE* pmt, DWORD) override {
        offered.emplace_back(pmt->pbFormat, pmt->pbFormat + pmt->cbFormat);
        return accepts(reinterpret_cast<const WAVEFORMATEX*>(pmt->pbFormat)) ? S_OK : DMO_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetInputCurrentType(DWORD, DMO_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT GetOutputCurrentType(DWORD, DMO_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT GetInputSizeInfo(DWORD, DWORD* size, DWORD* lookahead, DWORD* alignment) override {
        *size = 743;
        *lookahead = 0;
        *alignment = 1;
        return S_OK;
    }
    HRESULT GetOutputSizeInfo(DWORD, DWORD* size, DWORD* alignment) override {
        *size = outputSize;
        *alignment = 1;
        return S_OK;
    }
    HRESULT GetInputMaxLatency(DWORD, REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT SetInputMaxLatency(DWORD, REFERENCE_TIME) override { return E_NOTIMPL; }
    HRESULT Flush() override { return S_OK; }
    HRESULT Discontinuity(DWORD) override { return S_OK; }
    HRESULT AllocateStreamingResources() override { return S_OK; }
    HRESULT FreeStreamingResources() override { return S_OK; }
    HRESULT GetInputStatus(DWORD, DWORD* flags) override {
        *flags = status;
        return S_OK;
    }
    HRESULT ProcessInput(DWORD, IMediaBuffer*, DWORD, REFERENCE_TIME, REFERENCE_TIME) override {
        if (throwOnProcess)
            throw std::runtime_error("decoder fault");
        return S_OK;
    }
    HRESULT ProcessOutput(DWORD, DWORD, DMO_OUTPUT_DATA_BUFFER* out, DWORD*) override {
        if (throwOnProcess)
            throw std::runtime_error("decoder fault");
        // Fills the buffer with its own byte count and says more is held.
        BYTE* data = nullptr;
        DWORD room = 0;
        out->pBuffer->GetBufferAndLength(&data, nullptr);
        out->pBuffer->GetMaxLength(&room);
        std::memset(data, 0x5A, room);
        out->pBuffer->SetLength(room);
        out->dwStatus = DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;
        return S_OK;
    }
    HRESULT Lock(LONG) override { return S_OK; }

    HRESULT Read(LPCOLESTR, VARIANT*, IErrorLog*) override { return E_NOTIMPL; }
    HRESULT Write(LPCOLESTR name, VARIANT* value) override {
        hiRes =
            std::u16string(name) == u"_HIRESOUTPUT" && value->vt == VT_BOOL && value->boolVal == VARIANT_TRUE;
        return S_OK;
    }
};

WAVEFORMATEX Input(WORD channels = 2, WORD bits = 16) {
    return WAVEFORMATEX{0x161, channels, 44100, 16000, 743, bits, 0};
}

// Room for an extensible format, asking for the given tag.
WAVEFORMATEXTENSIBLE Request(WORD tag, WORD room = 22) {
    WAVEFORMATEXTENSIBLE out{};
    out.Format.wFormatTag = tag;
    out.Format.cbSize = room;
    return out;
}

std::vector<BYTE> PlainFormat(WORD tag, WORD channels, WORD bits) {
    WAVEFORMATEX f{tag, channels, 44100, 0, WORD(channels * bits / 8), bits, 0};
    f.nAvgBytesPerSec = f.nBlockAlign * 44100u;
    return std::vector<BYTE>(reinterpret_cast<BYTE*>(&f), reinterpret_cast<BYTE*>(&f) + sizeof(f));
}

// A float proposal followed by extra bytes.
std::vector<BYTE> FloatWithExtraBytes(WORD extra) {
    std::vector<BYTE> format = PlainFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 32);
    format[16] = static_cast<BYTE>(extra);
    format.resize(format.size() + extra);
    return format;
}

const WAVEFORMATEXTENSIBLE& Ext(const std::vector<BYTE>& format) {
    return *reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format.data());
}

TEST(DmoDecoderConfiguration, TakesTheObjectsFloatProposal) {
    ScriptedObject object;
    object.proposal = PlainFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 32);
    object.accepts = [](const WAVEFORMATEX*) { return true; };
    const WAVEFORMATEX in = Input();
    WAVEFORMATEXTENSIBLE out = Request(WAVE_FORMAT_IEEE_FLOAT);
    ASSERT_EQ(S_OK, ConfigureMediaObject(&object, &in, &out.Format));
    EXPECT_TRUE(object.hiRes);
    ASSERT_EQ(1u, object.offered.size());
    EXPECT_EQ(object.proposal, object.offered[0]);
    EXPECT_EQ(0, std::memcmp(&out, object.proposal.data(), object.proposal.size()));
}

TEST(DmoDecoderConfiguration, BuildsItsOwnFormatsInOrderWhenTheProposalDoesNotFit) {
    struct Case {
        const char* what;
        std::vector<BYTE> proposal;
        WORD channels, inputBits, request;
        std::function<bool(const WAVEFORMATEX*)> accepts;
        size_t offers;   // formats offered until one was taken
        WORD tag, bits;  // of the format taken
        DWORD mask;      // its channel mask when extensible
    } cases[] = {
        {"unusable proposal: 64-bit float extensible first", PlainFormat(0x55, 2, 16), 2, 16,
         WAVE_FORMAT_IEEE_FLOAT, [](const WAVEFORMATEX*) { return true; }, 1, WAVE_FORMAT_EXTENSIBLE, 64,
         0x3},
        {"six channels",
         {},
         6,
         16,
         WAVE_FORMAT_IEEE_FLOAT,
         [](const WAVEFORMATEX*) { return true; },
         1,
         WAVE_FORMAT_EXTENSIBLE,
         64,
         0x3F},
        {"plain float when extensible is refused",
         {},
         2,
         16,
         WAVE_FORMAT_IEEE_FLOAT,
         [](const WAVEFORMATEX* f) { return f->wFormatTag != WAVE_FORMAT_EXTENSIBLE; },
         2,
         WAVE_FORMAT_IEEE_FLOAT,
         64,
         0},
        {"PCM when float is refused",
         {},
         1,
         16,
         WAVE_FORMAT_IEEE_FLOAT,
         [](const WAVEFORMATEX* f) { return f->wBitsPerSample == 16; },
         3,
         WAVE_FORMAT_EXTENSIBLE,
         16,
         0x4},
        {"16 bits when 24 are refused",
         {},
         2,
         24,
         WAVE_FORMAT_PCM,
         [](const WAVEFORMATEX* f) { return f->wBitsPerSample == 16; },
         3,
         WAVE_FORMAT_EXTENSIBLE,
         16,
         0x3},
        {"a proposal larger than the room", FloatWithExtraBytes(42), 2, 16, WAVE_FORMAT_PCM,
         [](const WAVEFORMATEX*) { return true; }, 1, WAVE_FORMAT_EXTENSIBLE, 16, 0x3},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedObject object;
        object.proposal = c.proposal;
        object.accepts = c.accepts;
        const WAVEFORMATEX in = Input(c.channels, c.inputBits);
        WAVEFORMATEXTENSIBLE out = Request(c.request);
        ASSERT_EQ(S_OK, ConfigureMediaObject(&object, &in, &out.Format));
        ASSERT_EQ(c.offers, object.offered.size());
        EXPECT_EQ(c.tag, out.Format.wFormatTag);
        EXPECT_EQ(c.bits, out.Format.wBitsPerSample);
        EXPECT_EQ(c.channels, out.Format.nChannels);
        EXPECT_EQ(c.channels * c.bits / 8, out.Format.nBlockAlign);
        EXPECT_EQ(out.Format.nBlockAlign * 44100u, out.Format.nAvgBytesPerSec);
        if (c.tag == WAVE_FORMAT_EXTENSIBLE) {
            EXPECT_EQ(22, out.Format.cbSize);
            EXPECT_EQ(c.mask, out.dwChannelMask);
            EXPECT_EQ(c.bits == 64 ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM,
                      out.SubFormat);
        }
        // The very first offer is the 64-bit float extensible format when float was asked.
        if (c.request == WAVE_FORMAT_IEEE_FLOAT) {
            EXPECT_EQ(64, Ext(object.offered[0]).Format.wBitsPerSample);
        }
    }
}

TEST(DmoDecoderConfiguration, FailsWhenNothingIsTakenOrTheRoomIsTooSmall) {
    ScriptedObject refusing;
    refusing.accepts = [](const WAVEFORMATEX*) { return false; };
    const WAVEFORMATEX in = Input();
    WAVEFORMATEXTENSIBLE out = Request(WAVE_FORMAT_IEEE_FLOAT);
    EXPECT_EQ(DMO_E_TYPE_NOT_ACCEPTED, ConfigureMediaObject(&refusing, &in, &out.Format));
    EXPECT_EQ(4u, refusing.offered.size());  // 64-bit float and 16-bit PCM, each extensible and plain
    EXPECT_EQ(WAVE_FORMAT_IEEE_FLOAT, out.Format.wFormatTag);  // the request is left as it was

    ScriptedObject taking;
    taking.accepts = [](const WAVEFORMATEX*) { return true; };
    WAVEFORMATEXTENSIBLE small = Request(WAVE_FORMAT_PCM, 0);
    EXPECT_EQ(E_FAIL, ConfigureMediaObject(&taking, &in, &small.Format));
}

TEST(DmoDecoder, OpensTheWindowsMediaAudioDecoderDirectlyOrThroughRegistration) {
    Opened r = OpenReader(ReadTestFile("wmav2_s44.wma"));
    ASSERT_EQ(S_OK, r.result);
    WAVEFORMATEX* format = nullptr;
    ASSERT_EQ(S_OK, r.reader->GetFormat(&format));
    auto open = [&](WAVEFORMATEXTENSIBLE* out) {
        ISoundDecoder* decoder = nullptr;
        EXPECT_EQ(S_OK, CreateCodecObject<CDmoDecoder>(&decoder));
        *out = Request(WAVE_FORMAT_IEEE_FLOAT);
        const HRESULT hr = decoder->Open(format, &out->Format);
        decoder->Release();
        return hr;
    };
    WAVEFORMATEXTENSIBLE out;
    // The decoder object's own proposal: 32-bit float.
    EXPECT_EQ(S_OK, open(&out));
    EXPECT_EQ(WAVE_FORMAT_IEEE_FLOAT, out.Format.wFormatTag);
    EXPECT_EQ(32, out.Format.wBitsPerSample);
    // Without the library, or with one older than version 9, the registered object is activated.
    SetWmaDecoderLibrary(u"libvireola-no-such-wmadmod.so");
    EXPECT_EQ(S_OK, open(&out));
    const std::u16string old = vireola::Utf8ToUtf16(VIREOLA_OLD_WMADMOD);
    SetWmaDecoderLibrary(old.c_str());
    EXPECT_EQ(S_OK, open(&out));
    // And without the DMO run time nothing is left.
    LoadAsfHostServices(nullptr);
    EXPECT_EQ(E_NOTIMPL, open(&out));
    LoadAsfHostServices(VIREOLA_MSDMO_LIBRARY);
    SetWmaDecoderLibrary(nullptr);

    // A format no decoder object takes.
    format->wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    EXPECT_EQ(E_NOINTERFACE, open(&out));
    CoTaskMemFree(format);
}

// The host's buffer service, handing out one buffer of the size the test expects.
TestMediaBuffer g_intermediate(8 * 4096);
HRESULT CreateTestBuffer(IMediaBuffer** buffer, DWORD size) {
    *buffer = &g_intermediate;
    return size == 8 * 4096 ? S_OK : E_INVALIDARG;
}

TEST(DmoDecoder, LargeOutputGoesThroughTheHostsIntermediateBuffer) {
    // The decoder object's output size is more than 2048 blocks of 8 bytes: with the host's buffer
    // service the engine is asked for 1024 blocks and served from the intermediate buffer.
    ScriptedObject object;
    object.outputSize = 8 * 4096;
    object.accepts = [](const WAVEFORMATEX*) { return true; };
    object.proposal = PlainFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 32);
    AsfHost().createSoundBuffer = CreateTestBuffer;
    CDmoDecoder* decoder = new CDmoDecoder;
    const WAVEFORMATEX in = Input();
    WAVEFORMATEXTENSIBLE out = Request(WAVE_FORMAT_IEEE_FLOAT);
    ASSERT_EQ(S_OK, decoder->OpenOn(&object, &in, &out.Format));
    DWORD input = 0, output = 0;
    EXPECT_EQ(S_OK, decoder->GetBufferSizes(&input, &output));
    EXPECT_EQ(743u, input);
    EXPECT_EQ(8192u, output);

    TestMediaBuffer buffer(8192), packet(743);
    EXPECT_EQ(S_OK, decoder->ProcessInput(&packet));
    EXPECT_FALSE(decoder->NeedsInput());
    // The object filled all 32768 bytes at once; they come out in four calls without asking it again.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(S_OK, decoder->ProcessOutput(&buffer));
        EXPECT_EQ(8192u, buffer.length());
    }
    EXPECT_EQ(S_OK, decoder->Flush());
    EXPECT_TRUE(decoder->NeedsInput());
    decoder->Release();
    AsfHost().createSoundBuffer = nullptr;
}

TEST(DmoDecoder, AFaultInsideTheObjectFailsOnlyThatCall) {
    ScriptedObject object;
    object.accepts = [](const WAVEFORMATEX*) { return true; };
    CDmoDecoder* decoder = new CDmoDecoder;
    const WAVEFORMATEX in = Input();
    WAVEFORMATEXTENSIBLE out = Request(WAVE_FORMAT_PCM);
    ASSERT_EQ(S_OK, decoder->OpenOn(&object, &in, &out.Format));
    TestMediaBuffer buffer(4096);
    buffer.SetLength(743);
    object.throwOnProcess = true;
    EXPECT_EQ(E_FAIL, decoder->ProcessInput(&buffer));
    EXPECT_TRUE(decoder->NeedsInput());
    EXPECT_EQ(E_FAIL, decoder->ProcessOutput(&buffer));
    object.throwOnProcess = false;
    EXPECT_EQ(S_OK, decoder->ProcessInput(&buffer));
    EXPECT_EQ(S_OK, decoder->ProcessOutput(&buffer));
    EXPECT_EQ(4096u, buffer.length());
    object.status = 0;
    EXPECT_TRUE(decoder->IsFull());
    EXPECT_EQ(E_POINTER, decoder->ProcessInput(nullptr));
    decoder->Release();
}

TEST(AsfAddIn, ListsAReaderAndADecoderFactory) {
    IUnknown* root = nullptr;
    EXPECT_EQ(E_POINTER, vxaGetSoundAddIn(nullptr));
    ASSERT_EQ(S_OK, vxaGetSoundAddIn(&root));
    auto* addIn = static_cast<ISoundAddIn*>(root);
    GUID kind;
    IUnknown* creator = nullptr;
    EXPECT_EQ(E_POINTER, addIn->GetCreator(0, nullptr, &creator));
    EXPECT_EQ(E_INVALIDARG, addIn->GetCreator(2, &kind, &creator));

    ASSERT_EQ(S_OK, addIn->GetCreator(0, &kind, &creator));
    EXPECT_EQ(IID_IReaderCreator, kind);
    IReaderCreator* readers = nullptr;
    ASSERT_EQ(S_OK, creator->QueryInterface(IID_IReaderCreator, reinterpret_cast<void**>(&readers)));
    creator->Release();
    LPWSTR text = nullptr;
    ASSERT_EQ(S_OK, readers->GetFilter(&text));
    EXPECT_EQ(std::u16string(u"Window Media Audio(*.wma;*.wmv;*.asf)"), text);
    CoTaskMemFree(text);
    ASSERT_EQ(S_OK, readers->GetName(&text));
    EXPECT_EQ(std::u16string(u"ASF Reader"), text);
    CoTaskMemFree(text);
    readers->Release();

    ASSERT_EQ(S_OK, addIn->GetCreator(1, &kind, &creator));
    EXPECT_EQ(IID_IDecoderCreator, kind);
    IDecoderCreator* decoders = nullptr;
    ASSERT_EQ(S_OK, creator->QueryInterface(IID_IDecoderCreator, reinterpret_cast<void**>(&decoders)));
    creator->Release();
    const GUID anything = KSDATAFORMAT_SUBTYPE_PCM;
    EXPECT_EQ(S_FALSE, decoders->CheckSubtype(&anything));
    ASSERT_EQ(S_OK, decoders->GetName(&text));
    EXPECT_EQ(std::u16string(u"DMO Decoder"), text);
    CoTaskMemFree(text);
    decoders->Release();
    root->Release();
}

}  // namespace
