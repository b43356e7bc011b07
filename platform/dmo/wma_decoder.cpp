/*
 * Decodes Windows Media audio packets through libavcodec and hands the sound out as PCM or float
 * in buffers the caller supplies. The input type is set first, as that opens the codec, then the
 * output type; setting the input type again drops the output type. ProcessInput queues bytes in
 * input_; ProcessOutput sends whole packets from there through DecodePacket and AppendFrame into
 * pending_, and copies pending_ to the caller. Holding ties the two together: while it is true,
 * new input is refused and more output is announced. The class keeps no mutex, so calls on one
 * object must not overlap.
 */
#include "platform/dmo/wma_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "platform/base/mmreg.h"
#include "platform/base/wide_string.h"
#include "platform/com/object.h"
#include "platform/dmo/dmo.h"

namespace vireola::dmo {
namespace {

constexpr WORD kWmaVersion1 = 0x0160;
constexpr WORD kWmaVersion2 = 0x0161;

// The format tag goes into Data1 and the rest of the PCM subtype serves as the common base: tag
// 0x0161 gives a GUID that starts with 00000161.
GUID TagSubtype(WORD tag) {
    GUID subtype = MEDIASUBTYPE_PCM;
    subtype.Data1 = tag;
    return subtype;
}

// Gives the format block only when it is as long as it claims, null otherwise. The fixed part is
// checked first because cbSize lies inside it; 18 fixed bytes and a cbSize of 10 then need a
// cbFormat of at least 28. Callers may therefore read cbSize bytes past the structure.
const WAVEFORMATEX* WaveFormatOf(const DMO_MEDIA_TYPE* pmt) {
    if (pmt->formattype != FORMAT_WaveFormatEx || !pmt->pbFormat || pmt->cbFormat < sizeof(WAVEFORMATEX))
        return nullptr;
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(pmt->pbFormat);
    return pmt->cbFormat >= sizeof(WAVEFORMATEX) + wfx->cbSize ? wfx : nullptr;
}

// None doubles as "no output type set" in outputKind_.
enum class SampleKind { None, Int16, Int24, Int32, Float32, Float64 };

// The output sample kind of a format, None when it is not one the object writes.
SampleKind OutputKind(const DMO_MEDIA_TYPE* pmt, const WAVEFORMATEX* wfx) {
    bool isFloat = false;
    if (wfx->wFormatTag == WAVE_FORMAT_PCM || wfx->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
        isFloat = wfx->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    } else if (wfx->wFormatTag == WAVE_FORMAT_EXTENSIBLE && wfx->cbSize >= 22) {
        const auto* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wfx);
        if (ext->SubFormat != KSDATAFORMAT_SUBTYPE_PCM && ext->SubFormat != KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
            return SampleKind::None;
        isFloat = ext->SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
        // Zero leaves the valid bits open. 24 valid bits in a 32-bit container are refused, since
        // WriteSamples fills the whole container.
        const WORD valid = ext->Samples.wValidBitsPerSample;
        if (valid != 0 && valid != wfx->wBitsPerSample)
            return SampleKind::None;
        // A zero mask leaves the speaker order open; any other must be the standard one for the
        // channel count, as channels are written in the decoder's order without reordering.
        if (ext->dwChannelMask != 0 && ext->dwChannelMask != vireola::StandardChannelMask(wfx->nChannels))
            return SampleKind::None;
    } else {
        return SampleKind::None;
    }
    if (pmt->subtype != (isFloat ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM))
        return SampleKind::None;
    switch (wfx->wBitsPerSample) {
        case 16:
            return isFloat ? SampleKind::None : SampleKind::Int16;
        case 24:
            return isFloat ? SampleKind::None : SampleKind::Int24;
        case 32:
            return isFloat ? SampleKind::Float32 : SampleKind::Int32;
        case 64:
            return isFloat ? SampleKind::Float64 : SampleKind::None;
        default:
            return SampleKind::None;
    }
}

// Limits v to lo..hi before the cast, because converting a double that does not fit the target
// integer is undefined.
template <class T>
T Clip(double v, double lo, double hi) {
    return static_cast<T>(v < lo ? lo : v > hi ? hi : v);
}

// Writes `count` float samples as the output kind at `out`.
void WriteSamples(SampleKind kind, const float* in, size_t count, BYTE* out) {
    switch (kind) {
        case SampleKind::Float32:
            for (size_t i = 0; i < count; ++i) {
                // NaN compares false with both limits and would get through Clip, so it becomes
                // silence first.
                const float v = Clip<float>(std::isnan(in[i]) ? 0.0 : in[i], -1.0, 1.0);
                std::memcpy(out + i * 4, &v, 4);
            }
            break;
        case SampleKind::Float64:
            for (size_t i = 0; i < count; ++i) {
                const double v = Clip<double>(std::isnan(in[i]) ? 0.0 : in[i], -1.0, 1.0);
                std::memcpy(out + i * 8, &v, 8);
            }
            break;
        // Integer kinds scale by 2^(bits-1), round, then limit. For 16 bits 0.5 gives 16384 and
        // -1.0 gives -32768, while 1.0 gives 32768, which is cut to 32767.
        case SampleKind::Int16:
            for (size_t i = 0; i < count; ++i) {
                const int16_t v = Clip<int16_t>(std::nearbyint(in[i] * 32768.0), -32768.0, 32767.0);
                std::memcpy(out + i * 2, &v, 2);
            }
            break;
        case SampleKind::Int24:
            for (size_t i = 0; i < count; ++i) {
                const int32_t v = Clip<int32_t>(std::nearbyint(in[i] * 8388608.0), -8388608.0, 8388607.0);
                // Lowest byte first, from the low 24 bits: -2 is written as FE FF FF.
                out[i * 3] = static_cast<BYTE>(v);
                out[i * 3 + 1] = static_cast<BYTE>(v >> 8);
                out[i * 3 + 2] = static_cast<BYTE>(v >> 16);
            }
            break;
        case SampleKind::Int32:
            for (size_t i = 0; i < count; ++i) {
                const int32_t v =
                    Clip<int32_t>(std::nearbyint(in[i] * 2147483648.0), -2147483648.0, 2147483647.0);
                std::memcpy(out + i * 4, &v, 4);
            }
            break;
        case SampleKind::None:
            break;
    }
}

// Moves through three states: nothing set, input type set (codec_ non-null), both types set
// (outputKind_ not None). Streaming calls need the last one. Data waits in two queues, input_ and
// pending_, each a vector with a count of the bytes already used at its front, so taking from a
// queue moves no memory.
class WmaDecoderObject final : public com::Object<IMediaObject, IPropertyBag> {
public:
    WmaDecoderObject() = default;

    // ---- IMediaObject ----
    HRESULT GetStreamCount(DWORD* pcInputStreams, DWORD* pcOutputStreams) override {
        if (!pcInputStreams || !pcOutputStreams)
            return E_POINTER;
        *pcInputStreams = *pcOutputStreams = 1;
        return S_OK;
    }
    HRESULT GetInputStreamInfo(DWORD index, DWORD* pdwFlags) override { return StreamInfo(index, pdwFlags); }
    HRESULT GetOutputStreamInfo(DWORD index, DWORD* pdwFlags) override { return StreamInfo(index, pdwFlags); }

    // Offers the two tags without a format block, since rate, channels and codec data come from
    // the stream. A null pmt only asks whether typeIndex exists.
    HRESULT GetInputType(DWORD index, DWORD typeIndex, DMO_MEDIA_TYPE* pmt) override {
        if (index != 0)
            return DMO_E_INVALIDSTREAMINDEX;
        if (typeIndex > 1)
            return DMO_E_NO_MORE_ITEMS;
        if (!pmt)
            return S_OK;
        const HRESULT hr = MoInitMediaType(pmt, 0);
        pmt->majortype = MEDIATYPE_Audio;
        pmt->subtype = TagSubtype(typeIndex == 0 ? kWmaVersion1 : kWmaVersion2);
        return hr;
    }

    // The format offered is derived from the input type, hence the need for codec_. Two channels
    // at 44100 Hz give 16-bit PCM with a block of 4 bytes and 176400 bytes per second, or with
    // hiRes_ float with a block of 8 and 352800.
    HRESULT GetOutputType(DWORD index, DWORD typeIndex, DMO_MEDIA_TYPE* pmt) override {
        if (index != 0)
            return DMO_E_INVALIDSTREAMINDEX;
        if (!codec_)
            return DMO_E_TYPE_NOT_SET;
        if (typeIndex > 0)
            return DMO_E_NO_MORE_ITEMS;
        if (!pmt)
            return S_OK;
        const HRESULT hr = MoInitMediaType(pmt, sizeof(WAVEFORMATEX));
        if (FAILED(hr))
            return hr;
        auto* wfx = reinterpret_cast<WAVEFORMATEX*>(pmt->pbFormat);
        wfx->wFormatTag = hiRes_ ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
        wfx->nChannels = channels_;
        wfx->nSamplesPerSec = rate_;
        wfx->wBitsPerSample = hiRes_ ? 32 : 16;
        wfx->nBlockAlign = static_cast<WORD>(channels_ * wfx->wBitsPerSample / 8);
        wfx->nAvgBytesPerSec = wfx->nBlockAlign * rate_;
        pmt->majortype = MEDIATYPE_Audio;
        pmt->subtype = hiRes_ ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
        pmt->bFixedSizeSamples = TRUE;
        pmt->lSampleSize = wfx->nBlockAlign;
        pmt->formattype = FORMAT_WaveFormatEx;
        return S_OK;
    }

    // Opens a codec for the new type before touching the current one, so a refused type leaves the
    // present setup as it was. Once a type is accepted, queued data, counters and the output type
    // are dropped, and SetOutputType has to be called again.
    HRESULT SetInputType(DWORD index, const DMO_MEDIA_TYPE* pmt, DWORD flags) override {
        if (index != 0)
            return DMO_E_INVALIDSTREAMINDEX;
        if (flags & DMO_SET_TYPEF_CLEAR) {
            CloseCodec();
            return S_OK;
        }
        if (!pmt)
            return E_POINTER;
        AVCodecContext* codec = nullptr;
        const HRESULT hr = OpenCodec(pmt, &codec);
        // A test goes as far as opening the decoder, then throws it away. After a failure codec
        // may be null or half set up; avcodec_free_context takes both.
        if (FAILED(hr) || (flags & DMO_SET_TYPEF_TEST_ONLY)) {
            avcodec_free_context(&codec);
            return hr;
        }
        // CloseCodec zeroes packetSize_ and flushes, so it must come before the new values are
        // stored.
        CloseCodec();
        MoFreeMediaType(&inputType_);
        if (FAILED(MoCopyMediaType(&inputType_, pmt))) {
            avcodec_free_context(&codec);
            return E_OUTOFMEMORY;
        }
        const WAVEFORMATEX* wfx = WaveFormatOf(pmt);
        codec_ = codec;
        channels_ = wfx->nChannels;
        rate_ = wfx->nSamplesPerSec;
        packetSize_ = wfx->nBlockAlign;
        byteRate_ = wfx->nAvgBytesPerSec;
        return S_OK;
    }

    HRESULT SetOutputType(DWORD index, const DMO_MEDIA_TYPE* pmt, DWORD flags) override {
        if (index != 0)
            return DMO_E_INVALIDSTREAMINDEX;
        if (flags & DMO_SET_TYPEF_CLEAR) {
            ClearOutputType();
            return S_OK;
        }
        if (!pmt)
            return E_POINTER;
        if (!codec_)
            return DMO_E_TYPE_NOT_SET;
        const WAVEFORMATEX* wfx = pmt->majortype == MEDIATYPE_Audio ? WaveFormatOf(pmt) : nullptr;
        const SampleKind kind = wfx ? OutputKind(pmt, wfx) : SampleKind::None;
        // Nothing is mixed or resampled, so channels and rate must equal the input's. Block and
        // byte rate must follow from them: 2 channels of 24 bits at 48000 Hz need a block of 6 and
        // 288000 bytes per second.
        if (kind == SampleKind::None || wfx->nChannels != channels_ || wfx->nSamplesPerSec != rate_ ||
            wfx->nBlockAlign != channels_ * wfx->wBitsPerSample / 8 ||
            wfx->nAvgBytesPerSec != wfx->nBlockAlign * rate_)
            return DMO_E_TYPE_NOT_ACCEPTED;
        if (flags & DMO_SET_TYPEF_TEST_ONLY)
            return S_OK;
        // Copied before the old type is released, so running out of memory leaves the old output
        // type in force.
        DMO_MEDIA_TYPE copy;
        if (FAILED(MoCopyMediaType(&copy, pmt)))
            return E_OUTOFMEMORY;
        ClearOutputType();
        outputType_ = copy;
        outputKind_ = kind;
        outputBlock_ = wfx->nBlockAlign;
        return S_OK;
    }

    HRESULT GetInputCurrentType(DWORD index, DMO_MEDIA_TYPE* pmt) override {
        return CurrentType(index, pmt, codec_ != nullptr, inputType_);
    }
    HRESULT GetOutputCurrentType(DWORD index, DMO_MEDIA_TYPE* pmt) override {
        return CurrentType(index, pmt, outputKind_ != SampleKind::None, outputType_);
    }

    HRESULT GetInputSizeInfo(DWORD index, DWORD* pcbSize, DWORD* pcbMaxLookahead,
                             DWORD* pcbAlignment) override {
        if (index != 0)
            return DMO_E_INVALIDSTREAMINDEX;
        if (!pcbSize || !pcbMaxLookahead || !pcbAlignment)
            return E_POINTER;
        if (!codec_)
            return DMO_E_TYPE_NOT_SET;
        *pcbSize = packetSize_;
        *pcbMaxLookahead = 0;
        *pcbAlignment = 1;
        return S_OK;
    }
    // Suggests room for kWmaOutputFrames sample frames, 16384 bytes for 16-bit stereo.
    // ProcessOutput takes other sizes too, as pending_ keeps what did not fit.
    HRESULT GetOutputSizeInfo(DWORD index, DWORD* pcbSize, DWORD* pcbAlignment) override {
        if (index != 0)
            return DMO_E_INVALIDSTREAMINDEX;
        if (!pcbSize || !pcbAlignment)
            return E_POINTER;
        if (outputKind_ == SampleKind::None)
            return DMO_E_TYPE_NOT_SET;
        *pcbSize = kWmaOutputFrames * outputBlock_;
        *pcbAlignment = 1;
        return S_OK;
    }
    HRESULT GetInputMaxLatency(DWORD, REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT SetInputMaxLatency(DWORD, REFERENCE_TIME) override { return E_NOTIMPL; }

    // Drops everything in transit but keeps the codec and both types, so streaming can go on from
    // another position. The two counters are reset together because AppendFrame measures one
    // against the other.
    HRESULT Flush() override {
        decodedBytes_ = 0;
        outputFrames_ = 0;
        draining_ = false;
        input_.clear();
        inputUsed_ = 0;
        pending_.clear();
        pendingUsed_ = 0;
        if (codec_)
            avcodec_flush_buffers(codec_);
        return S_OK;
    }
    // The end of the input: what the decoder still holds comes out with the next ProcessOutput.
    HRESULT Discontinuity(DWORD index) override {
        if (index != 0)
            return DMO_E_INVALIDSTREAMINDEX;
        if (!codec_)
            return DMO_E_TYPE_NOT_SET;
        // Makes Holding true, so input is refused until ProcessOutput has decoded the whole
        // packets left and run Drain, which clears the flag.
        draining_ = true;
        return S_OK;
    }
    HRESULT AllocateStreamingResources() override { return S_OK; }
    HRESULT FreeStreamingResources() override { return S_OK; }

    HRESULT GetInputStatus(DWORD index, DWORD* dwFlags) override {
        if (index != 0)
            return DMO_E_INVALIDSTREAMINDEX;
        if (!dwFlags)
            return E_POINTER;
        *dwFlags = Holding() ? 0 : DMO_INPUT_STATUSF_ACCEPT_DATA;
        return S_OK;
    }

    // Takes any number of bytes by copy, so pBuffer is not kept. An empty buffer is accepted and
    // adds nothing. Flags and time stamps are ignored.
    HRESULT ProcessInput(DWORD index, IMediaBuffer* pBuffer, DWORD, REFERENCE_TIME, REFERENCE_TIME) override {
        if (index != 0)
            return DMO_E_INVALIDSTREAMINDEX;
        if (!pBuffer)
            return E_POINTER;
        if (!codec_ || outputKind_ == SampleKind::None)
            return DMO_E_TYPE_NOT_SET;
        if (Holding())
            return DMO_E_NOTACCEPTING;
        BYTE* data = nullptr;
        DWORD length = 0;
        const HRESULT hr = pBuffer->GetBufferAndLength(&data, &length);
        if (FAILED(hr))
            return hr;
        // Only a partial packet can be left over: keep it in front of the new bytes.
        input_.erase(input_.begin(), input_.begin() + static_cast<ptrdiff_t>(inputUsed_));
        inputUsed_ = 0;
        try {
            if (data && length)
                input_.insert(input_.end(), data, data + length);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    // Fills the caller's buffer by repeating three steps in this order: copy from pending_, decode
    // one packet once pending_ is used up, drain when no whole packet is left and the end was
    // announced. It stops when the buffer is full or the input runs short. S_FALSE means that
    // nothing was added.
    HRESULT ProcessOutput(DWORD, DWORD cOutputBufferCount, DMO_OUTPUT_DATA_BUFFER* pOutputBuffers,
                          DWORD* pdwStatus) override {
        if (pdwStatus)
            *pdwStatus = 0;
        if (cOutputBufferCount != 1)
            return E_INVALIDARG;
        if (!pOutputBuffers || !pOutputBuffers->pBuffer)
            return E_POINTER;
        pOutputBuffers->dwStatus = 0;
        if (!codec_ || outputKind_ == SampleKind::None)
            return DMO_E_TYPE_NOT_SET;
        IMediaBuffer* buffer = pOutputBuffers->pBuffer;
        BYTE* data = nullptr;
        DWORD length = 0, room = 0;
        HRESULT hr = buffer->GetBufferAndLength(&data, &length);
        if (SUCCEEDED(hr))
            hr = buffer->GetMaxLength(&room);
        if (FAILED(hr))
            return hr;
        if (!data || length > room)
            return E_INVALIDARG;
        // Whole sample frames only, after what the buffer already holds.
        const DWORD start = length;
        // With blocks of 6 bytes an empty buffer of 1000 bytes is filled to 996. With room for
        // less than one block the loop does not run and the data stays held.
        room = start + (room - start) / outputBlock_ * outputBlock_;
        while (length < room) {
            // Used up before any decoding, since DecodePacket and Drain clear pending_.
            if (pendingUsed_ < pending_.size()) {
                const size_t n = std::min<size_t>(room - length, pending_.size() - pendingUsed_);
                std::memcpy(data + length, pending_.data() + pendingUsed_, n);
                length += static_cast<DWORD>(n);
                pendingUsed_ += n;
                continue;
            }
            if (input_.size() - inputUsed_ < packetSize_) {
                if (!draining_)
                    break;
                // Drain resets draining_ and empties input_, so the next round either copies what
                // it produced or ends the loop.
                hr = Drain();
                if (FAILED(hr))
                    return hr;
                continue;
            }
            hr = DecodePacket();
            if (FAILED(hr))
                return hr;
        }
        buffer->SetLength(length);
        // Asks the caller to come back before giving more input: the buffer filled up while
        // something was still queued.
        if (Holding())
            pOutputBuffers->dwStatus |= DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;
        return length > start ? S_OK : S_FALSE;
    }

    HRESULT Lock(LONG) override { return S_OK; }

    // ---- IPropertyBag ----
    HRESULT Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog*) override {
        if (!pszPropName || !pVar)
            return E_POINTER;
        if (lstrcmpW(pszPropName, u"_HIRESOUTPUT") != 0)
            return E_INVALIDARG;
        pVar->vt = VT_BOOL;
        pVar->boolVal = hiRes_ ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // Changes only which type GetOutputType offers; an output type already set stays as it is. Any
    // value other than VARIANT_FALSE counts as true.
    HRESULT Write(LPCOLESTR pszPropName, VARIANT* pVar) override {
        if (!pszPropName || !pVar)
            return E_POINTER;
        if (lstrcmpW(pszPropName, u"_HIRESOUTPUT") != 0 || pVar->vt != VT_BOOL)
            return E_INVALIDARG;
        hiRes_ = pVar->boolVal != VARIANT_FALSE;
        return S_OK;
    }

private:
    // CloseCodec releases the output type as well; the input type, packet and frame are not its
    // business and go here.
    ~WmaDecoderObject() {
        CloseCodec();
        MoFreeMediaType(&inputType_);
        av_packet_free(&packet_);
        av_frame_free(&frame_);
    }

    static HRESULT StreamInfo(DWORD index, DWORD* pdwFlags) {
        if (index != 0)
            return DMO_E_INVALIDSTREAMINDEX;
        if (!pdwFlags)
            return E_POINTER;
        *pdwFlags = 0;
        return S_OK;
    }

    // `set` is passed separately because inputType_ can still hold a type after its codec was
    // closed.
    static HRESULT CurrentType(DWORD index, DMO_MEDIA_TYPE* pmt, bool set, const DMO_MEDIA_TYPE& type) {
        if (index != 0)
            return DMO_E_INVALIDSTREAMINDEX;
        if (!pmt)
            return E_POINTER;
        if (!set)
            return DMO_E_TYPE_NOT_SET;
        return MoCopyMediaType(pmt, &type);
    }

    // A whole packet, a drain or decoded output still to hand out.
    bool Holding() const {
        // packetSize_ is 0 without a codec; testing it first keeps an empty queue from counting as
        // a whole packet.
        return draining_ || pendingUsed_ < pending_.size() ||
               (packetSize_ && input_.size() - inputUsed_ >= packetSize_);
    }

    // Checks the type and opens a decoder for it without touching the object, which lets
    // SetInputType use it for mere tests. *out is set as soon as the context exists, even if a
    // later step fails, so the caller has to free it in every case.
    static HRESULT OpenCodec(const DMO_MEDIA_TYPE* pmt, AVCodecContext** out) {
        const WAVEFORMATEX* wfx = pmt->majortype == MEDIATYPE_Audio ? WaveFormatOf(pmt) : nullptr;
        // The tag in the format block must match the subtype outside it. A zero block size or
        // channel count is refused because input is cut by the first and AppendFrame divides by
        // the second.
        if (!wfx || pmt->subtype != TagSubtype(wfx->wFormatTag) || wfx->nBlockAlign == 0 ||
            wfx->nChannels == 0 || wfx->nChannels > 8 || wfx->nSamplesPerSec == 0)
            return DMO_E_TYPE_NOT_ACCEPTED;
        const AVCodec* decoder = nullptr;
        if (wfx->wFormatTag == kWmaVersion1)
            decoder = avcodec_find_decoder(AV_CODEC_ID_WMAV1);
        else if (wfx->wFormatTag == kWmaVersion2)
            decoder = avcodec_find_decoder(AV_CODEC_ID_WMAV2);
        if (!decoder)
            return DMO_E_TYPE_NOT_ACCEPTED;
        AVCodecContext* codec = avcodec_alloc_context3(decoder);
        if (!codec)
            return E_OUTOFMEMORY;
        *out = codec;
        codec->sample_rate = static_cast<int>(wfx->nSamplesPerSec);
        av_channel_layout_default(&codec->ch_layout, wfx->nChannels);
        codec->block_align = wfx->nBlockAlign;
        codec->bit_rate = int64_t(wfx->nAvgBytesPerSec) * 8;
        codec->bits_per_coded_sample = wfx->wBitsPerSample;
        if (wfx->cbSize) {
            // libavcodec wants extradata from its own allocator with zeroed padding behind it, as
            // its readers may run past the end. The context owns the memory and frees it.
            codec->extradata = static_cast<uint8_t*>(av_mallocz(wfx->cbSize + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!codec->extradata)
                return E_OUTOFMEMORY;
            // The codec data directly follows the fixed structure; WaveFormatOf has checked that
            // cbSize bytes are there.
            std::memcpy(codec->extradata, wfx + 1, wfx->cbSize);
            codec->extradata_size = wfx->cbSize;
        }
        return avcodec_open2(codec, decoder, nullptr) < 0 ? DMO_E_TYPE_NOT_ACCEPTED : S_OK;
    }

    // Freeing sets codec_ to null, so the Flush below clears only the queues and counters.
    // inputType_ keeps its content but reads as unset.
    void CloseCodec() {
        avcodec_free_context(&codec_);
        ClearOutputType();
        Flush();
        packetSize_ = 0;
    }

    void ClearOutputType() {
        MoFreeMediaType(&outputType_);
        outputKind_ = SampleKind::None;
        outputBlock_ = 0;
    }

    // Decodes the next whole packet into the pending output. A packet the decoder refuses is
    // dropped; only running out of memory fails.
    HRESULT DecodePacket() {
        if ((!packet_ && !(packet_ = av_packet_alloc())) || (!frame_ && !(frame_ = av_frame_alloc())))
            return E_OUTOFMEMORY;
        // The packet borrows the bytes in input_ and owns no buffer: libavcodec copies what it
        // needs to keep, and the unref merely resets the fields.
        packet_->data = input_.data() + inputUsed_;
        packet_->size = static_cast<int>(packetSize_);
        // Counted before the outcome is known, so a refused packet is skipped, ProcessOutput moves
        // on, and the bytes still count towards the time AppendFrame allows.
        inputUsed_ += packetSize_;
        decodedBytes_ += packetSize_;
        int err = avcodec_send_packet(codec_, packet_);
        av_packet_unref(packet_);
        if (err == AVERROR(ENOMEM))
            return E_OUTOFMEMORY;
        if (err < 0)
            return S_OK;
        pending_.clear();
        pendingUsed_ = 0;
        // The decoder has to be emptied here, or it could refuse the next packet.
        while ((err = avcodec_receive_frame(codec_, frame_)) >= 0) {
            const HRESULT hr = AppendFrame();
            av_frame_unref(frame_);
            if (FAILED(hr))
                return hr;
        }
        return err == AVERROR(ENOMEM) ? E_OUTOFMEMORY : S_OK;
    }

    // Takes the frames the decoder holds back at the end of the input into the pending output, and
    // readies it for new input. A partial packet left over cannot be decoded and is dropped.
    HRESULT Drain() {
        // Cleared first, so that a failure below does not leave the object refusing input.
        draining_ = false;
        input_.clear();
        inputUsed_ = 0;
        pending_.clear();
        pendingUsed_ = 0;
        if (!frame_ && !(frame_ = av_frame_alloc()))
            return E_OUTOFMEMORY;
        // A null packet starts libavcodec's end-of-stream mode, in which further packets are
        // refused until avcodec_flush_buffers is called.
        int err = avcodec_send_packet(codec_, nullptr);
        while (err >= 0 && (err = avcodec_receive_frame(codec_, frame_)) >= 0) {
            const HRESULT hr = AppendFrame();
            av_frame_unref(frame_);
            if (FAILED(hr))
                return hr;
        }
        avcodec_flush_buffers(codec_);
        return err == AVERROR(ENOMEM) ? E_OUTOFMEMORY : S_OK;
    }

    // Interleaves the frame into the pending output in the output's sample kind.
    HRESULT AppendFrame() {
        const int channels = frame_->ch_layout.nb_channels;
        size_t frames = static_cast<size_t>(frame_->nb_samples);
        const bool planar = frame_->format == AV_SAMPLE_FMT_FLTP;
        if ((!planar && frame_->format != AV_SAMPLE_FMT_FLT) || channels != channels_ || frames == 0)
            return S_OK;  // nothing this object can place; dropped like a damaged packet
        if (byteRate_ != 0) {
            // A damaged header (a block size of 1 byte) makes the decoder give a frame for every
            // tiny packet: never more time than the input holds at its byte rate, with room for
            // a rate that varies and for what the decoder holds back.
            const ULONGLONG allowed = decodedBytes_ * rate_ / byteRate_ * 5 / 4 + 2 * ULONGLONG(rate_);
            // At 44100 Hz and 20000 bytes per second, 20000 decoded bytes allow 44100 * 5 / 4 +
            // 88200 = 143325 frames. A frame that crosses the limit loses its end.
            if (outputFrames_ >= allowed)
                return S_OK;
            frames = std::min<ULONGLONG>(frames, allowed - outputFrames_);
        }
        outputFrames_ += frames;
        const size_t samples = frames * channels_;
        // Bytes per output sample: a block of 6 with 2 channels gives 3.
        const size_t width = outputBlock_ / channels_;
        try {
            interleaved_.resize(samples);
            pending_.resize(pending_.size() + samples * width);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        const float* source = reinterpret_cast<const float*>(frame_->extended_data[0]);
        if (planar) {
            // Sample i of channel c goes to i * channels + c: with 2 channels, sample 3 of channel
            // 1 lands at index 7. Packed float already has that order and is used directly.
            for (int c = 0; c < channels; ++c) {
                const auto* plane = reinterpret_cast<const float*>(frame_->extended_data[c]);
                for (size_t i = 0; i < frames; ++i)
                    interleaved_[i * channels + c] = plane[i];
            }
            source = interleaved_.data();
        }
        WriteSamples(outputKind_, source, samples, pending_.data() + pending_.size() - samples * width);
        return S_OK;
    }

    DMO_MEDIA_TYPE inputType_{};
    DMO_MEDIA_TYPE outputType_{};
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    WORD channels_ = 0;
    DWORD rate_ = 0;
    // Bytes per packet, the input's nBlockAlign; 0 without a codec.
    DWORD packetSize_ = 0;
    DWORD byteRate_ = 0;          // the input's claimed bytes per second
    ULONGLONG decodedBytes_ = 0;  // input handed to the decoder since the last flush
    ULONGLONG outputFrames_ = 0;  // sample frames handed out since the last flush
    SampleKind outputKind_ = SampleKind::None;
    WORD outputBlock_ = 0;
    // The wish written as _HIRESOUTPUT, read when a type is offered and not when samples are
    // converted.
    bool hiRes_ = false;
    bool draining_ = false;
    std::vector<BYTE> input_;
    // Bytes at the front of input_ already taken for the decoder; ProcessInput erases them.
    size_t inputUsed_ = 0;
    // Converted output in the set sample kind, waiting for room in a caller's buffer.
    std::vector<BYTE> pending_;
    size_t pendingUsed_ = 0;
    // Scratch for AppendFrame, kept as a member so its memory is reused between frames.
    std::vector<float> interleaved_;
};

}  // namespace

// The new object starts with one reference, which the Release gives up. When QueryInterface
// succeeds the caller's reference remains; when it fails the object is destroyed here.
HRESULT CreateWmaDecoderObject(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    auto* object = new (std::nothrow) WmaDecoderObject;
    if (!object)
        return E_OUTOFMEMORY;
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

}  // namespace vireola::dmo
