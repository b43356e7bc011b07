// The stream a song record is read through: the same bytes as its source for any pattern of seeks
// and reads, across block edges, at the end and past it, with the source's name and size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file/cached_read_stream.h"
#include "platform/atl/atlbase.h"
#include "platform/com/streams.h"
#include "testing/temp_folder.h"

namespace {

using vireola::file::CachedReadStream;

std::vector<BYTE> Pattern(size_t size) {
    std::vector<BYTE> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = BYTE((i * 7 + i / 251) & 0xFF);
    return bytes;
}

std::vector<BYTE> ReadAt(IStream* stream, LONGLONG offset, DWORD origin, ULONG count) {
    LARGE_INTEGER move;
    move.QuadPart = offset;
    EXPECT_EQ(stream->Seek(move, origin, nullptr), S_OK);
    std::vector<BYTE> out(count + 1);  // never a null buffer
    ULONG read = 0;
    EXPECT_EQ(stream->Read(out.data(), count, &read), S_OK);
    out.resize(read);
    return out;
}

TEST(CachedReadStream, ReadsTheSourceBytesAcrossBlocksAndAtTheEnd) {
    constexpr size_t kSize = 5 * 64 * 1024 + 123;  // more blocks than are kept
    const std::vector<BYTE> bytes = Pattern(kSize);
    CComPtr<IStream> source;
    source.Attach(SHCreateMemStream(bytes.data(), UINT(bytes.size())));
    CComPtr<IStream> stream;
    ASSERT_EQ(CachedReadStream::Create(source, &stream), S_OK);

    struct Case {
        LONGLONG offset;
        DWORD origin;
        ULONG count;
    };
    const Case cases[] = {
        {0, STREAM_SEEK_SET, 10},         {65530, STREAM_SEEK_SET, 20},         // across one edge
        {100, STREAM_SEEK_SET, 200000},   {-128, STREAM_SEEK_END, 128},         // several blocks; the tail
        {-50, STREAM_SEEK_END, 4096},     {4 * 65536, STREAM_SEEK_SET, 70000},  // short at the end
        {10, STREAM_SEEK_SET, 0},         {0, STREAM_SEEK_END, 16},             // nothing past the end
        {kSize + 5, STREAM_SEEK_SET, 16}, {0, STREAM_SEEK_SET, ULONG(kSize)},   // the whole again
    };
    for (const Case& c : cases) {
        const LONGLONG start = c.origin == STREAM_SEEK_END ? LONGLONG(kSize) + c.offset : c.offset;
        const size_t from = std::min<size_t>(size_t(start), kSize);
        const size_t to = std::min<size_t>(from + c.count, kSize);
        EXPECT_EQ(ReadAt(stream, c.offset, c.origin, c.count),
                  std::vector<BYTE>(bytes.begin() + from, bytes.begin() + to))
            << c.offset << " " << c.origin << " " << c.count;
    }
    // Reads continue where the last one ended, a short one or a long one past the kept blocks.
    for (ULONG count : {1000u, 50000u}) {
        ReadAt(stream, 65000, STREAM_SEEK_SET, count);
        std::vector<BYTE> next(600);
        ULONG read = 0;
        ASSERT_EQ(stream->Read(next.data(), 600, &read), S_OK);
        EXPECT_EQ(next, std::vector<BYTE>(bytes.begin() + 65000 + count, bytes.begin() + 65600 + count))
            << count;
    }

    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, kSize);
    LARGE_INTEGER before{};
    before.QuadPart = -1;
    EXPECT_TRUE(FAILED(stream->Seek(before, STREAM_SEEK_SET, nullptr)));
    ULONG written = 1;
    EXPECT_EQ(stream->Write(bytes.data(), 1, &written), STG_E_ACCESSDENIED);
    EXPECT_EQ(written, 0u);
}

TEST(CachedReadStream, KeepsTheNameOfAFileStream) {
    vireola::testing::TempFolder folder;
    const std::u16string path = folder.Wide("song.mp3");
    CComPtr<IStream> file, stream;
    ASSERT_EQ(SHCreateStreamOnFileW(path.c_str(), STGM_CREATE | STGM_READWRITE, &file), S_OK);
    ASSERT_EQ(file->Write("ID3", 3, nullptr), S_OK);
    ASSERT_EQ(CachedReadStream::Create(file, &stream), S_OK);
    for (int twice = 0; twice < 2; ++twice) {
        STATSTG stat{};
        ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
        ASSERT_NE(stat.pwcsName, nullptr);
        EXPECT_EQ(std::u16string(stat.pwcsName), path);
        EXPECT_EQ(stat.cbSize.QuadPart, 3u);
        CoTaskMemFree(stat.pwcsName);
    }
}

}  // namespace
