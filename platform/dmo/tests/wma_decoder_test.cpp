// The Windows Media audio decoder object, reached through its library's class object, against
// libavcodec decoding the same packets on its own. The packets come from libavcodec's encoder.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/base/mmreg.h"
#include "platform/com/objbase.h"
#include "platform/com/object.h"
#include "platform/dmo/dmo.h"
#include "platform/dmo/tests/tag_subtype.h"
#include "platform/dmo/wma_decoder.h"

extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);

namespace {

class Buffer : public vireola::com::ScopedObject<IMediaBuffer> {
public:
    explicit Buffer(DWORD max) : bytes(max) {}
    std::vector<BYTE> bytes;
    DWORD length = 0;

    HRESULT SetLength(DWORD n) override { return n <= bytes.size() ? (length = n, S_OK) : E_INVALIDARG; }
    HRESULT GetMaxLength(DWORD* max) override { return *max = DWORD(bytes.size()), S_OK; }
    HRESULT GetBufferAndLength(BYTE** p, DWORD* n) override {
        if (p)
            *p = bytes.data();
        if (n)
            *n = length;
        return S_OK;
    }
};

// One second of a stereo sine pair encoded as wmav2 packets.
struct Encoded {
    std::vector<BYTE> format;  // WAVEFORMATEX with its extra bytes
    std::vector<BYTE> packets;
    WORD blockAlign = 0;
};

const Encoded& Wmav2() {
    static const Encoded encoded = [] {
        Encoded out;
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
        ctx->sample_rate = 44100;
        av_channel_layout_default(&ctx->ch_layout, 2);
        ctx->bit_rate = 128000;
        if (avcodec_open2(ctx, codec, nullptr) < 0)
            return out;
        AVFrame* frame = av_frame_alloc();
        AVPacket* packet = av_packet_alloc();
        for (int start = 0; start <= 44100; start += ctx->frame_size) {
            const bool last = start + ctx->frame_size > 44100;
            if (!last) {
                frame->nb_samples = ctx->frame_size;
                frame->format = ctx->sample_fmt;
                av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
                av_frame_get_buffer(frame, 0);
                for (int c = 0; c < 2; ++c) {
                    auto* plane = reinterpret_cast<float*>(frame->data[c]);
                    for (int i = 0; i < ctx->frame_size; ++i)
                        plane[i] = float(0.4 * std::sin(2 * M_PI * (440 + 220 * c) * (start + i) / 44100.0));
                }
            }
            avcodec_send_frame(ctx, last ? nullptr : frame);
            av_frame_unref(frame);
            while (avcodec_receive_packet(ctx, packet) >= 0) {
                out.packets.insert(out.packets.end(), packet->data, packet->data + packet->size);
                av_packet_unref(packet);
            }
        }
        out.blockAlign = static_cast<WORD>(ctx->block_align);
        WAVEFORMATEX wfx{0x161, 2, 44100, 16000, out.blockAlign, 16, static_cast<WORD>(ctx->extradata_size)};
        out.format.assign(reinterpret_cast<BYTE*>(&wfx), reinterpret_cast<BYTE*>(&wfx) + sizeof(wfx));
        out.format.insert(out.format.end(), ctx->extradata, ctx->extradata + ctx->extradata_size);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
        return out;
    }();
    return encoded;
}

// libavcodec's own decode of the packets, interleaved.
std::vector<float> ReferenceDecode(const Encoded& e) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_WMAV2);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(e.format.data());
    ctx->sample_rate = 44100;
    av_channel_layout_default(&ctx->ch_layout, 2);
    ctx->block_align = e.blockAlign;
    ctx->bit_rate = 128000;
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(wfx->cbSize + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(ctx->extradata, wfx + 1, wfx->cbSize);
    ctx->extradata_size = wfx->cbSize;
    std::vector<float> out;
    if (avcodec_open2(ctx, codec, nullptr) < 0)
        return out;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto receive = [&] {
        while (avcodec_receive_frame(ctx, frame) >= 0) {
            for (int i = 0; i < frame->nb_samples; ++i)
                for (int c = 0; c < 2; ++c)
                    out.push_back(reinterpret_cast<const float*>(frame->extended_data[c])[i]);
            av_frame_unref(frame);
        }
    };
    for (size_t at = 0; at + e.blockAlign <= e.packets.size(); at += e.blockAlign) {
        av_new_packet(packet, e.blockAlign);
        std::memcpy(packet->data, e.packets.data() + at, e.blockAlign);
        avcodec_send_packet(ctx, packet);
        av_packet_unref(packet);
        receive();
    }
    // At the end, what the decoder holds back.
    avcodec_send_packet(ctx, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return out;
}

IMediaObject* CreateObject() {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(S_OK, DllGetClassObject(CLSID_CWMADecMediaObject, IID_IClassFactory,
                                      reinterpret_cast<void**>(&factory)));
    IMediaObject* object = nullptr;
    if (factory) {
        EXPECT_EQ(S_OK,
                  factory->CreateInstance(nullptr, IID_IMediaObject, reinterpret_cast<void**>(&object)));
    }
    return object;
}

// A media type over a copy of the format bytes (freed by MoFreeMediaType).
DMO_MEDIA_TYPE WaveType(const GUID& subtype, const void* format, DWORD size) {
    DMO_MEDIA_TYPE type;
    MoInitMediaType(&type, size);
    type.majortype = MEDIATYPE_Audio;
    type.subtype = subtype;
    type.formattype = FORMAT_WaveFormatEx;
    std::memcpy(type.pbFormat, format, size);
    return type;
}

HRESULT SetInput(IMediaObject* object, const std::vector<BYTE>& format, DWORD flags = 0) {
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(format.data());
    DMO_MEDIA_TYPE type = WaveType(TagSubtype(wfx->wFormatTag), format.data(), DWORD(format.size()));
    const HRESULT hr = object->SetInputType(0, &type, flags);
    MoFreeMediaType(&type);
    return hr;
}

HRESULT SetOutput(IMediaObject* object, const WAVEFORMATEXTENSIBLE& format, bool extensible, bool isFloat) {
    DMO_MEDIA_TYPE type = WaveType(isFloat ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM, &format,
                                   extensible ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX));
    const HRESULT hr = object->SetOutputType(0, &type, 0);
    MoFreeMediaType(&type);
    return hr;
}

WAVEFORMATEXTENSIBLE Output(WORD channels, DWORD rate, WORD bits, bool isFloat, bool extensible, DWORD mask) {
    WAVEFORMATEXTENSIBLE f{};
    f.Format.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE
                          : isFloat  ? WAVE_FORMAT_IEEE_FLOAT
                                     : WAVE_FORMAT_PCM;
    f.Format.nChannels = channels;
    f.Format.nSamplesPerSec = rate;
    f.Format.wBitsPerSample = bits;
    f.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.Format.nAvgBytesPerSec = f.Format.nBlockAlign * rate;
    f.Format.cbSize = extensible ? 22 : 0;
    f.dwChannelMask = mask;
    f.SubFormat = isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    return f;
}

void WriteHiRes(IMediaObject* object) {
    IPropertyBag* bag = nullptr;
    ASSERT_EQ(S_OK, object->QueryInterface(IID_IPropertyBag, reinterpret_cast<void**>(&bag)));
    VARIANT on;
    on.vt = VT_BOOL;
    on.boolVal = VARIANT_TRUE;
    EXPECT_EQ(S_OK, bag->Write(u"_HIRESOUTPUT", &on));
    EXPECT_EQ(E_INVALIDARG, bag->Write(u"_SOMETHINGELSE", &on));
    bag->Release();
}

TEST(WmaDecoderObject, AcceptsOnlyWindowsMediaAudioInput) {
    const Encoded& e = Wmav2();
    ASSERT_FALSE(e.packets.empty());
    IMediaObject* object = CreateObject();
    ASSERT_NE(nullptr, object);
    struct Case {
        const char* what;
        void (*change)(WAVEFORMATEX*);
    } refused[] = {
        {"MPEG layer 3", [](WAVEFORMATEX* f) { f->wFormatTag = 0x55; }},
        {"no block alignment", [](WAVEFORMATEX* f) { f->nBlockAlign = 0; }},
        {"no channels", [](WAVEFORMATEX* f) { f->nChannels = 0; }},
        {"no rate", [](WAVEFORMATEX* f) { f->nSamplesPerSec = 0; }},
        {"extra bytes beyond the block", [](WAVEFORMATEX* f) { f->cbSize += 1; }},
    };
    for (const Case& c : refused) {
        std::vector<BYTE> format = e.format;
        c.change(reinterpret_cast<WAVEFORMATEX*>(format.data()));
        EXPECT_EQ(DMO_E_TYPE_NOT_ACCEPTED, SetInput(object, format)) << c.what;
    }
    // The subtype must name the format's tag.
    DMO_MEDIA_TYPE wrongSubtype = WaveType(TagSubtype(0x160), e.format.data(), DWORD(e.format.size()));
    EXPECT_EQ(DMO_E_TYPE_NOT_ACCEPTED, object->SetInputType(0, &wrongSubtype, 0));
    MoFreeMediaType(&wrongSubtype);

    DMO_MEDIA_TYPE proposal;
    EXPECT_EQ(DMO_E_TYPE_NOT_SET, object->GetOutputType(0, 0, &proposal));
    EXPECT_EQ(S_OK, SetInput(object, e.format, DMO_SET_TYPEF_TEST_ONLY));
    EXPECT_EQ(DMO_E_TYPE_NOT_SET, object->GetOutputType(0, 0, &proposal));
    EXPECT_EQ(S_OK, SetInput(object, e.format));
    DWORD size = 0, lookahead = 9, alignment = 0;
    EXPECT_EQ(S_OK, object->GetInputSizeInfo(0, &size, &lookahead, &alignment));
    EXPECT_EQ(e.blockAlign, size);
    EXPECT_EQ(0u, lookahead);
    EXPECT_EQ(DMO_E_INVALIDSTREAMINDEX, object->GetInputSizeInfo(1, &size, &lookahead, &alignment));
    object->Release();
}

TEST(WmaDecoderObject, OffersPcmOrFloatAndTakesOutputOfTheSameShape) {
    const Encoded& e = Wmav2();
    IMediaObject* object = CreateObject();
    ASSERT_NE(nullptr, object);
    ASSERT_EQ(S_OK, SetInput(object, e.format));

    DMO_MEDIA_TYPE proposal;
    ASSERT_EQ(S_OK, object->GetOutputType(0, 0, &proposal));
    auto* wfx = reinterpret_cast<WAVEFORMATEX*>(proposal.pbFormat);
    EXPECT_EQ(WAVE_FORMAT_PCM, wfx->wFormatTag);
    EXPECT_EQ(16, wfx->wBitsPerSample);
    MoFreeMediaType(&proposal);
    EXPECT_EQ(DMO_E_NO_MORE_ITEMS, object->GetOutputType(0, 1, &proposal));
    WriteHiRes(object);
    ASSERT_EQ(S_OK, object->GetOutputType(0, 0, &proposal));
    wfx = reinterpret_cast<WAVEFORMATEX*>(proposal.pbFormat);
    EXPECT_EQ(WAVE_FORMAT_IEEE_FLOAT, wfx->wFormatTag);
    EXPECT_EQ(32, wfx->wBitsPerSample);
    EXPECT_EQ(2, wfx->nChannels);
    EXPECT_EQ(44100u, wfx->nSamplesPerSec);
    EXPECT_EQ(S_OK, object->SetOutputType(0, &proposal, 0));
    MoFreeMediaType(&proposal);

    struct Case {
        WAVEFORMATEXTENSIBLE format;
        bool extensible, isFloat;
        HRESULT expected;
    } cases[] = {
        {Output(2, 44100, 64, true, true, 0x3), true, true, S_OK},
        {Output(2, 44100, 64, true, true, 0), true, true, S_OK},
        {Output(2, 44100, 32, true, false, 0), false, true, S_OK},
        {Output(2, 44100, 16, false, false, 0), false, false, S_OK},
        {Output(2, 44100, 24, false, true, 0x3), true, false, S_OK},
        {Output(2, 44100, 32, false, false, 0), false, false, S_OK},
        {Output(2, 44100, 8, false, false, 0), false, false, DMO_E_TYPE_NOT_ACCEPTED},
        {Output(2, 44100, 64, false, false, 0), false, false, DMO_E_TYPE_NOT_ACCEPTED},
        {Output(1, 44100, 16, false, false, 0), false, false, DMO_E_TYPE_NOT_ACCEPTED},
        {Output(2, 48000, 16, false, false, 0), false, false, DMO_E_TYPE_NOT_ACCEPTED},
        {Output(2, 44100, 64, true, true, 0x4), true, true, DMO_E_TYPE_NOT_ACCEPTED},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].expected,
                  SetOutput(object, cases[i].format, cases[i].extensible, cases[i].isFloat))
            << "case " << i;
    WAVEFORMATEXTENSIBLE badBlock = Output(2, 44100, 16, false, false, 0);
    badBlock.Format.nBlockAlign = 2;
    EXPECT_EQ(DMO_E_TYPE_NOT_ACCEPTED, SetOutput(object, badBlock, false, false));
    // A float format under the PCM subtype.
    EXPECT_EQ(DMO_E_TYPE_NOT_ACCEPTED, SetOutput(object, Output(2, 44100, 32, true, false, 0), false, false));

    DWORD size = 0, alignment = 0;
    EXPECT_EQ(S_OK, object->GetOutputSizeInfo(0, &size, &alignment));
    EXPECT_EQ(vireola::dmo::kWmaOutputFrames * 8, size);  // the last accepted: 32-bit stereo
    object->Release();
}

// Feeds every packet in pieces of `chunk` bytes, draining with buffers of `room` bytes while the
// object says it holds more, as a host honouring the input status does.
template <class Sample>
std::vector<Sample> Decode(IMediaObject* object, size_t chunk, DWORD room) {
    const Encoded& e = Wmav2();
    std::vector<Sample> out;
    Buffer input{DWORD(chunk)}, output{room};
    auto drain = [&] {
        for (;;) {
            output.length = 0;
            DMO_OUTPUT_DATA_BUFFER ob{&output, 0, 0, 0};
            DWORD status = 0;
            const HRESULT hr = object->ProcessOutput(0, 1, &ob, &status);
            EXPECT_TRUE(hr == S_OK || hr == S_FALSE);
            const auto* samples = reinterpret_cast<const Sample*>(output.bytes.data());
            out.insert(out.end(), samples, samples + output.length / sizeof(Sample));
            if (!(ob.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE))
                return;
        }
    };
    for (size_t at = 0; at < e.packets.size(); at += chunk) {
        const size_t n = std::min(chunk, e.packets.size() - at);
        DWORD flags = 0;
        EXPECT_EQ(S_OK, object->GetInputStatus(0, &flags));
        EXPECT_EQ(DWORD(DMO_INPUT_STATUSF_ACCEPT_DATA), flags);
        std::memcpy(input.bytes.data(), e.packets.data() + at, n);
        input.length = DWORD(n);
        EXPECT_EQ(S_OK, object->ProcessInput(0, &input, DMO_INPUT_DATA_BUFFERF_SYNCPOINT, 0, 0));
        drain();
    }
    // The end of the input: the frames held back come out, and the object takes input again.
    EXPECT_EQ(S_OK, object->Discontinuity(0));
    DWORD flags = 1;
    EXPECT_EQ(S_OK, object->GetInputStatus(0, &flags));
    EXPECT_EQ(0u, flags);
    drain();
    EXPECT_EQ(S_OK, object->GetInputStatus(0, &flags));
    EXPECT_EQ(DWORD(DMO_INPUT_STATUSF_ACCEPT_DATA), flags);
    return out;
}

IMediaObject* ConfiguredObject(const WAVEFORMATEXTENSIBLE& output, bool isFloat) {
    IMediaObject* object = CreateObject();
    if (!object)
        return nullptr;
    EXPECT_EQ(S_OK, SetInput(object, Wmav2().format));
    EXPECT_EQ(S_OK, SetOutput(object, output, false, isFloat));
    return object;
}

TEST(WmaDecoderObject, DecodesLikeLibavcodecWhateverTheInputAndOutputPieces) {
    const std::vector<float> expected = ReferenceDecode(Wmav2());
    ASSERT_GT(expected.size(), 44100u);  // the decoder starts giving samples at the third packet

    // Float: the very samples. Input in pieces smaller and larger than a packet, output in buffers
    // smaller than a decoded packet.
    for (size_t chunk : {size_t(1000), size_t(Wmav2().blockAlign), size_t(3 * Wmav2().blockAlign + 17)}) {
        IMediaObject* object = ConfiguredObject(Output(2, 44100, 32, true, false, 0), true);
        ASSERT_NE(nullptr, object);
        EXPECT_EQ(expected, Decode<float>(object, chunk, 8 * 700)) << "pieces of " << chunk;
        object->Release();
    }

    // 16-bit: rounded and clipped.
    IMediaObject* object = ConfiguredObject(Output(2, 44100, 16, false, false, 0), false);
    ASSERT_NE(nullptr, object);
    const std::vector<int16_t> pcm = Decode<int16_t>(object, 1500, 4 * 4096);
    object->Release();
    ASSERT_EQ(expected.size(), pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) {
        const double want = std::clamp(std::nearbyint(expected[i] * 32768.0), -32768.0, 32767.0);
        ASSERT_EQ(want, pcm[i]) << "sample " << i;
    }
}

TEST(WmaDecoderObject, RefusesInputWhileHoldingAndFlushDropsEverything) {
    const Encoded& e = Wmav2();
    IMediaObject* object = ConfiguredObject(Output(2, 44100, 32, true, false, 0), true);
    ASSERT_NE(nullptr, object);
    Buffer input(3 * e.blockAlign), output(1024 * 8);
    std::memcpy(input.bytes.data(), e.packets.data(), input.bytes.size());
    input.length = DWORD(input.bytes.size());
    ASSERT_EQ(S_OK, object->ProcessInput(0, &input, 0, 0, 0));
    DWORD flags = 1;
    EXPECT_EQ(S_OK, object->GetInputStatus(0, &flags));
    EXPECT_EQ(0u, flags);
    EXPECT_EQ(DMO_E_NOTACCEPTING, object->ProcessInput(0, &input, 0, 0, 0));

    DMO_OUTPUT_DATA_BUFFER ob{&output, 0, 0, 0};
    DWORD status = 0;
    EXPECT_EQ(S_OK, object->ProcessOutput(0, 1, &ob, &status));
    EXPECT_EQ(output.bytes.size(), output.length);
    EXPECT_TRUE(ob.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE);

    EXPECT_EQ(S_OK, object->Flush());
    EXPECT_EQ(S_OK, object->GetInputStatus(0, &flags));
    EXPECT_EQ(DWORD(DMO_INPUT_STATUSF_ACCEPT_DATA), flags);
    output.length = 0;
    EXPECT_EQ(S_FALSE, object->ProcessOutput(0, 1, &ob, &status));
    EXPECT_EQ(0u, output.length);
    EXPECT_FALSE(ob.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE);
    EXPECT_EQ(E_INVALIDARG, object->ProcessOutput(0, 2, &ob, &status));
    object->Release();
}

// Samples decoded from the first eight packets, one at a time, with packet `damaged` overwritten.
size_t DecodeEightPackets(int damaged) {
    const Encoded& e = Wmav2();
    IMediaObject* object = ConfiguredObject(Output(2, 44100, 32, true, false, 0), true);
    if (!object)
        return 0;
    Buffer input{e.blockAlign}, output{vireola::dmo::kWmaOutputFrames * 8};
    size_t decoded = 0;
    for (int packet = 0; packet < 8; ++packet) {
        if (packet == damaged)
            std::memset(input.bytes.data(), 0xFF, e.blockAlign);
        else
            std::memcpy(input.bytes.data(), e.packets.data() + packet * e.blockAlign, e.blockAlign);
        input.length = e.blockAlign;
        EXPECT_EQ(S_OK, object->ProcessInput(0, &input, 0, 0, 0));
        output.length = 0;
        DMO_OUTPUT_DATA_BUFFER ob{&output, 0, 0, 0};
        DWORD status = 0;
        EXPECT_TRUE(SUCCEEDED(object->ProcessOutput(0, 1, &ob, &status)));
        EXPECT_FALSE(ob.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE);
        decoded += output.length / 8;
    }
    object->Release();
    return decoded;
}

TEST(WmaDecoderObject, DamagedBlockSizeGivesNoMoreThanTheStreamsLengthAndNoLoudSamples) {
    const Encoded& e = Wmav2();
    std::vector<BYTE> format = e.format;
    reinterpret_cast<WAVEFORMATEX*>(format.data())->nBlockAlign = 1;
    for (bool isFloat : {true, false}) {
        SCOPED_TRACE(isFloat ? "float" : "16-bit");
        IMediaObject* object = CreateObject();
        ASSERT_NE(nullptr, object);
        ASSERT_EQ(S_OK, SetInput(object, format));
        ASSERT_EQ(S_OK,
                  SetOutput(object, Output(2, 44100, isFloat ? 32 : 16, isFloat, false, 0), false, isFloat));
        // Every byte is a packet to the decoder now.
        const double seconds = double(e.packets.size()) / 16000;
        size_t frames = 0;
        double loudest = 0;
        if (isFloat) {
            const std::vector<float> out = Decode<float>(object, 1000, 8 * 4096);
            frames = out.size() / 2;
            for (float v : out)
                loudest = std::max(loudest, std::fabs(double(v)));
            EXPECT_LE(loudest, 1.0);
        } else {
            frames = Decode<int16_t>(object, 1000, 4 * 4096).size() / 2;
        }
        EXPECT_LE(frames, (seconds * 1.25 + 2) * 44100);
        object->Release();
    }
}

TEST(WmaDecoderObject, DamagedPacketsAreDroppedAndDecodingGoesOn) {
    const size_t clean = DecodeEightPackets(-1);
    EXPECT_GT(clean, 4u * 2048);
    EXPECT_EQ(clean - 2048, DecodeEightPackets(4));
}

}  // namespace
