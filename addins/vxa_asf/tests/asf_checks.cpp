#include "addins/vxa_asf/tests/asf_checks.h"

#include <vector>

#include "addins/vxa_asf/asf_reader.h"
#include "addins/vxa_asf/tests/asf_builder.h"
#include "platform/com/objbase.h"
#include "platform/com/streams.h"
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
