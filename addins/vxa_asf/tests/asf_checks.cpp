#include "addins/vxa_asf/tests/asf_checks.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "addins/vxa_asf/asf_reader.h"
#include "addins/vxa_asf/tests/asf_builder.h"
#include "platform/com/objbase.h"
#include "platform/com/streams.h"
#include "platform/dmo/dmo.h"
#include "platform/dmo/wma_decoder.h"
#include "playback/codecs/com_object.h"
#include "playback/codecs/tests/test_media_buffer.h"

namespace {

// Reads until the end; false when a read breaks the rules or never ends.
bool ReadToEnd(ISoundReader* reader, size_t budget) {
    TestMediaBuffer buffer(1000);
    for (size_t i = 0; i < budget; ++i) {
        const HRESULT hr = reader->Read(&buffer);
        if (hr == S_FALSE || FAILED(hr))
            return buffer.length() == 0;
        if (hr != S_OK || buffer.length() == 0)
            return false;
    }
    return false;
}

bool CheckTags(CAsfReader* reader) {
    ISoundContent* content = reader;
    ULONG count = 0;
    if (content->GetCount(&count) != S_OK)
        return false;
    for (ULONG i = 0; i < count; ++i) {
        LPWSTR name = nullptr, value = nullptr;
        if (content->GetAt(i, &name, &value) != S_OK || !name || !value)
            return false;
        CoTaskMemFree(name);
        CoTaskMemFree(value);
    }
    LPWSTR value = nullptr;
    if (content->Get("Title", &value) == S_OK)
        CoTaskMemFree(value);
    ISoundPictures* pictures = reader;
    LONG pictureCount = 0;
    if (pictures->GetCount(&pictureCount) != S_OK || pictureCount < 0 || pictureCount > 1)
        return false;
    for (LONG i = 0; i < pictureCount; ++i) {
        SoundPicture* picture = nullptr;
        if (pictures->Get(i, &picture) != S_OK || picture->dataLength > 60000)
            return false;
    }
    LPWSTR codec = nullptr;
    if (reader->GetCodecName(&codec) == S_OK)
        CoTaskMemFree(codec);
    return true;
}

// Opens the bytes; null when the reader refuses them.
CAsfReader* OpenBytes(const uint8_t* data, size_t size) {
    IStream* stream = SHCreateMemStream(data, static_cast<UINT>(size));
    if (!stream)
        return nullptr;
    ISoundReader* reader = nullptr;
    CreateCodecObject<CAsfReader>(&reader);
    const HRESULT hr = reader->Open(stream, SOUND_OPEN_DECODE);
    stream->Release();
    if (hr != S_OK) {
        reader->Release();
        return nullptr;
    }
    return static_cast<CAsfReader*>(reader);
}

}  // namespace

bool CheckAsfFile(const uint8_t* data, size_t size) {
    CAsfReader* reader = OpenBytes(data, size);
    if (!reader)
        return true;
    bool ok = true;
    WAVEFORMATEX* format = nullptr;
    DWORD duration = 0, readSize = 0;
    ok = ok && reader->GetFormat(&format) == S_OK && format;
    CoTaskMemFree(format);
    ok = ok && reader->GetDuration(&duration) == S_OK && reader->GetReadSize(&readSize) == S_OK;
    // Every byte of the data can come out at most once per pass.
    const size_t budget = size + 16;
    ok = ok && ReadToEnd(reader, budget);
    for (DWORD wanted : {duration / 2, DWORD(0), duration}) {
        DWORD reached = wanted;
        if (reader->Seek(&reached) == S_OK && reached > wanted)
            ok = false;
        ok = ok && ReadToEnd(reader, budget);
    }
    ok = ok && CheckTags(reader);
    reader->Release();
    return ok;
}

bool CheckAsfDescriptions(const uint8_t* data, size_t size) {
    using namespace asftest;
    const Bytes body(data, data + size);
    bool ok = true;
    const struct {
        const char* id;
        size_t fixed;
    } objects[] = {{kExtendedContent, 2}, {kContentDescription, 10}, {kCodecList, 20}};
    for (const auto& [id, fixed] : objects) {
        if (size < fixed)
            continue;  // shorter than the object's fixed part: the file is refused, rightly
        const Bytes file = SimpleFile(2, 256, 100, {Object(id, body)});
        CAsfReader* reader = OpenBytes(file.data(), file.size());
        if (!reader)
            return false;  // a description object never makes the file unreadable
        ok = ok && CheckTags(reader);
        reader->Release();
    }
    return ok;
}

namespace {

// A media type over a copy of the format bytes (freed by MoFreeMediaType).
DMO_MEDIA_TYPE WaveType(const GUID& subtype, const WAVEFORMATEX* format) {
    const DWORD size = sizeof(WAVEFORMATEX) + format->cbSize;
    DMO_MEDIA_TYPE type;
    MoInitMediaType(&type, size);
    type.majortype = MEDIATYPE_Audio;
    type.subtype = subtype;
    type.formattype = FORMAT_WaveFormatEx;
    std::memcpy(type.pbFormat, format, size);
    return type;
}

// The decoder object (activated through the manifest) set up for the reader's format with 32-bit
// float output; null when it cannot be had or does not take the format.
IMediaObject* FloatDecoder(const WAVEFORMATEX* input) {
    IMediaObject* object = nullptr;
    if (FAILED(CoCreateInstance(CLSID_CWMADecMediaObject, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaObject,
                                reinterpret_cast<void**>(&object))))
        return nullptr;
    GUID subtype = MEDIASUBTYPE_PCM;
    subtype.Data1 = input->wFormatTag;
    DMO_MEDIA_TYPE in = WaveType(subtype, input);
    WAVEFORMATEX output{};
    output.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    output.nChannels = input->nChannels;
    output.nSamplesPerSec = input->nSamplesPerSec;
    output.wBitsPerSample = 32;
    output.nBlockAlign = static_cast<WORD>(4 * input->nChannels);
    output.nAvgBytesPerSec = output.nBlockAlign * input->nSamplesPerSec;
    DMO_MEDIA_TYPE out = WaveType(MEDIASUBTYPE_IEEE_FLOAT, &output);
    const bool set = object->SetInputType(0, &in, 0) == S_OK && object->SetOutputType(0, &out, 0) == S_OK;
    MoFreeMediaType(&in);
    MoFreeMediaType(&out);
    if (!set) {
        object->Release();
        return nullptr;
    }
    return object;
}

}  // namespace

bool CheckAsfDecoding(const uint8_t* data, size_t size, uint64_t* decoded) {
    if (decoded)
        *decoded = 0;
    CAsfReader* reader = OpenBytes(data, size);
    if (!reader)
        return true;
    WAVEFORMATEX* format = nullptr;
    IMediaObject* object = reader->GetFormat(&format) == S_OK && format ? FloatDecoder(format) : nullptr;
    const DWORD rate = format ? format->nSamplesPerSec : 0, byteRate = format ? format->nAvgBytesPerSec : 0;
    const WORD channels = format ? format->nChannels : 0;
    CoTaskMemFree(format);
    if (!object) {
        reader->Release();
        return true;  // another codec, or a format the decoder refuses: nothing to decode here
    }
    bool ok = true;
    ULONGLONG inputBytes = 0, frames = 0;
    TestMediaBuffer input(64 * 1024), output(vireola::dmo::kWmaOutputFrames * 4 * 8);
    auto drain = [&] {
        for (int i = 0; ok && i < 100000; ++i) {
            output.SetLength(0);
            DMO_OUTPUT_DATA_BUFFER ob{&output, 0, 0, 0};
            DWORD status = 0;
            if (FAILED(object->ProcessOutput(0, 1, &ob, &status)))
                return;
            const auto* samples = reinterpret_cast<const float*>(output.data());
            for (DWORD s = 0; s < output.length() / 4; ++s)
                ok = ok && std::fabs(samples[s]) <= 1.0f;  // NaN fails too
            frames += output.length() / 4 / channels;
            if (!(ob.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE))
                return;
        }
    };
    for (size_t reads = 0; ok && reads < size + 16; ++reads) {
        input.SetLength(0);
        const HRESULT hr = reader->Read(&input);
        if (hr != S_OK)
            break;
        inputBytes += input.length();
        if (object->ProcessInput(0, &input, 0, 0, 0) == S_OK)
            drain();
    }
    if (object->Discontinuity(0) == S_OK)
        drain();
    // The decoder's promise: no more time than the input holds at its byte rate, with its allowance.
    if (byteRate != 0 && frames > inputBytes * rate / byteRate * 5 / 4 + 2ull * rate)
        ok = false;
    object->Release();
    reader->Release();
    if (decoded)
        *decoded = frames;
    return ok;
}
