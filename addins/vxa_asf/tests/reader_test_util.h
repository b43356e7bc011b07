// Helpers of the reader tests: opening bytes with the add-in's reader, reading everything, a file on
// disk.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "addins/vxa_asf/asf_reader.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/com/streams.h"
#include "playback/codecs/com_object.h"
#include "playback/codecs/tests/test_media_buffer.h"
#include "testing/test_stream.h"

using vireola::testing::ReadTestFile;
using vireola::testing::Stream;
using vireola::testing::TestStream;

// A reader opened on a stream, released with it.
struct Opened {
    ISoundReader* reader = nullptr;
    HRESULT result = E_FAIL;
    Opened() = default;
    Opened(Opened&& other) noexcept : reader(other.reader), result(other.result) { other.reader = nullptr; }
    ~Opened() {
        if (reader)
            reader->Release();
    }
    template <class I>
    I* As() {
        I* i = nullptr;
        reader->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&i));
        if (i)
            i->Release();  // the reader holds it
        return i;
    }
};

// Opens the stream (the reader takes its own reference; the caller keeps its own).
inline Opened OpenReader(IStream* stream, DWORD flags = SOUND_OPEN_DECODE) {
    Opened opened;
    EXPECT_EQ(S_OK, CreateCodecObject<CAsfReader>(&opened.reader));
    opened.result = opened.reader->Open(stream, flags);
    return opened;
}

inline Opened OpenReader(const std::vector<BYTE>& bytes, DWORD flags = SOUND_OPEN_DECODE,
                         const std::u16string& name = u"") {
    auto* stream = new TestStream(bytes);
    if (!name.empty())
        stream->name = name;
    Opened opened = OpenReader(stream, flags);
    stream->Release();
    return opened;
}

// Every payload byte the reader gives until its end.
inline std::vector<BYTE> ReadAll(ISoundReader* reader, DWORD room = 4096) {
    TestMediaBuffer buffer(room);
    std::vector<BYTE> out;
    while (reader->Read(&buffer) == S_OK)
        out.insert(out.end(), buffer.data(), buffer.data() + buffer.length());
    return out;
}

inline std::string Narrow(LPCWSTR text) {
    return vireola::Utf16ToUtf8(text);
}

// The bytes in a file of its own under the test folder, removed at the end.
class TempFile {
public:
    explicit TempFile(const std::vector<BYTE>& bytes) {
        path = ::testing::TempDir() + "asf_" + std::to_string(getpid()) + "_" + std::to_string(++Counter()) +
               ".wma";
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile() {
        for (IStream* s : m_streams)
            s->Release();
        std::remove(path.c_str());
    }
    // A read-only stream on the file, kept until the end.
    IStream* Stream() {
        IStream* stream = nullptr;
        const std::u16string wide = vireola::Utf8ToUtf16(path);
        EXPECT_EQ(S_OK, SHCreateStreamOnFileW(wide.c_str(), STGM_READ | STGM_SHARE_DENY_NONE, &stream));
        if (stream)
            m_streams.push_back(stream);
        return stream;
    }
    std::string path;

private:
    static int& Counter() {
        static int n = 0;
        return n;
    }
    std::vector<IStream*> m_streams;
};
