// Opening readers over test streams, and the small checks reader tests share.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/sound_addin.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "playback/codecs/tests/test_media_buffer.h"
#include "testing/test_stream.h"

using vireola::testing::ReadTestFile;
using vireola::testing::Stream;
using vireola::testing::TestStream;

struct OpenedReader {
    HRESULT hr = E_FAIL;
    ISoundReader* reader = nullptr;
    TestStream* stream = nullptr;
    ~OpenedReader() {
        if (reader) {
            reader->Release();
        }
        if (stream) {
            stream->Release();
        }
    }
};

// A reader of the creator's kind opened on the bytes; `name` is the stream's Stat name (empty: none).
template <class Creator>
std::unique_ptr<OpenedReader> OpenReader(std::vector<BYTE> bytes, DWORD flags, const char16_t* name = u"") {
    auto o = std::make_unique<OpenedReader>();
    o->stream = new TestStream(std::move(bytes));
    if (*name)
        o->stream->name = name;
    Creator* creator = new Creator;
    EXPECT_EQ(creator->CreateInstance(&o->reader), S_OK);
    creator->Release();
    o->hr = o->reader->Open(o->stream, flags);
    return o;
}

// A file in a fresh folder of its own, removed with the folder at the end.
struct TempFile {
    explicit TempFile(const char* name) {
        folder = std::filesystem::temp_directory_path() /
                 ("vireola-reader-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        path = folder / name;
    }
    ~TempFile() { std::filesystem::remove_all(folder); }
    std::string Read() const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Write(const std::string& bytes) const { std::ofstream(path, std::ios::binary) << bytes; }

    std::filesystem::path folder, path;
};

// Opens the file through a reader of the creator's kind over a writable stream named by its path,
// sets the property and releases the reader, which saves the tags.
template <class Creator>
void SetTagThroughReader(const TempFile& file, const char* name, const char16_t* value) {
    const std::u16string path = vireola::Utf8ToUtf16(file.path.string());
    auto* stream = new TestStream(file.Read(), path.c_str(), STGM_READWRITE);
    Creator* creator = new Creator;
    ISoundReader* reader = nullptr;
    ASSERT_EQ(creator->CreateInstance(&reader), S_OK);
    creator->Release();
    ASSERT_EQ(reader->Open(stream, 0), S_OK);
    stream->Release();
    ISoundContent* content = nullptr;
    ASSERT_EQ(reader->QueryInterface(__uuidof(ISoundContent), reinterpret_cast<void**>(&content)), S_OK);
    EXPECT_EQ(content->Set(name, value), S_OK);
    content->Release();
    reader->Release();
}

// Takes a task-allocator text and frees it.
inline std::u16string TakeText(LPWSTR text) {
    std::u16string s = text ? text : u"";
    CoTaskMemFree(text);
    return s;
}

// The creator's name and filter.
template <class Creator>
std::pair<std::u16string, std::u16string> CreatorTexts() {
    Creator* creator = new Creator;
    LPWSTR name = nullptr;
    LPWSTR filter = nullptr;
    creator->GetName(&name);
    creator->GetFilter(&filter);
    creator->Release();
    return {TakeText(name), TakeText(filter)};
}

// Reads to the end; the end must come as S_FALSE with length 0.
inline ULONGLONG ReadAll(ISoundReader* reader, DWORD block = 5000) {
    TestMediaBuffer buffer(block);
    ULONGLONG total = 0;
    HRESULT hr;
    while ((hr = reader->Read(&buffer)) == S_OK) {
        total += buffer.length();
    }
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(buffer.length(), 0u);
    return total;
}
