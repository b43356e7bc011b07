#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/com/streams.h"
#include "platform/kernel/error.h"

namespace fs = std::filesystem;

namespace {
LARGE_INTEGER Li(LONGLONG v) {
    LARGE_INTEGER l;
    l.QuadPart = v;
    return l;
}

std::string ReadAll(IStream* s) {
    s->Seek(Li(0), STREAM_SEEK_SET, nullptr);
    std::string out;
    char buf[7];  // small, so reads cross its size
    ULONG got = 0;
    while (SUCCEEDED(s->Read(buf, sizeof buf, &got)) && got)
        out.append(buf, got);
    return out;
}

ULONGLONG StatSize(IStream* s) {
    STATSTG st;
    EXPECT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.pwcsName, nullptr);
    return st.cbSize.QuadPart;
}

class FileStreamTest : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("vireola_stream_" + std::to_string(getpid()));
        fs::create_directories(dir);
        path = dir / "song.bin";
        std::ofstream(path, std::ios::binary) << "0123456789";
        wide = vireola::Utf8ToUtf16(path.string());
    }
    void TearDown() override { fs::remove_all(dir); }

    HRESULT Open(DWORD mode, IStream** s) { return SHCreateStreamOnFileW(wide.c_str(), mode, s); }

    fs::path dir, path;
    std::u16string wide;
};

TEST_F(FileStreamTest, ReadSeekAndStat) {
    IStream* s = nullptr;
    ASSERT_EQ(Open(STGM_READ | STGM_SHARE_DENY_NONE, &s), S_OK);
    char buf[4] = {};
    ULONG got = 0;
    ULARGE_INTEGER pos;
    struct SeekCase {
        LONGLONG move;
        DWORD origin;
        HRESULT hr;
        ULONGLONG expected;
    };
    const SeekCase seeks[] = {
        {3, STREAM_SEEK_SET, S_OK, 3},  {2, STREAM_SEEK_CUR, S_OK, 5},
        {-1, STREAM_SEEK_END, S_OK, 9}, {-20, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 9},
        {5, STREAM_SEEK_END, S_OK, 15}, {0, 7, STG_E_INVALIDFUNCTION, 15}};
    for (const SeekCase& c : seeks) {
        EXPECT_EQ(s->Seek(Li(c.move), c.origin, &pos), c.hr) << c.move << " from " << c.origin;
        if (c.hr == S_OK) {
            EXPECT_EQ(pos.QuadPart, c.expected);
        }
    }
    EXPECT_EQ(s->Read(buf, 4, &got), S_OK);  // beyond the end: nothing, no error
    EXPECT_EQ(got, 0u);
    s->Seek(Li(8), STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(s->Read(buf, 4, &got), S_OK);  // short read at the end
    EXPECT_EQ(std::string(buf, got), "89");

    STATSTG st;
    ASSERT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(st.type, DWORD(STGTY_STREAM));
    EXPECT_EQ(st.cbSize.QuadPart, 10u);
    EXPECT_EQ(st.grfMode, DWORD(STGM_READ | STGM_SHARE_DENY_NONE));
    ASSERT_NE(st.pwcsName, nullptr);
    EXPECT_EQ(std::u16string(st.pwcsName), wide);
    CoTaskMemFree(st.pwcsName);
    EXPECT_EQ(s->Stat(&st, 0x100), STG_E_INVALIDFLAG);

    ULONG written = 5;
    EXPECT_EQ(s->Write("x", 1, &written), STG_E_ACCESSDENIED);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(s->SetSize(ULARGE_INTEGER{{4, 0}}), STG_E_ACCESSDENIED);
    s->Release();
}

TEST_F(FileStreamTest, WriteSetSizeAndCreate) {
    IStream* s = nullptr;
    ASSERT_EQ(Open(STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &s), S_OK);
    s->Seek(Li(12), STREAM_SEEK_SET, nullptr);
    ULONG written = 0;
    EXPECT_EQ(s->Write("ab", 2, &written), S_OK);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(ReadAll(s), std::string("0123456789\0\0ab", 14));
    ULARGE_INTEGER size;
    size.QuadPart = 4;
    EXPECT_EQ(s->SetSize(size), S_OK);
    EXPECT_EQ(StatSize(s), 4u);
    s->Release();
    EXPECT_EQ(fs::file_size(path), 4u);

    std::u16string fresh = vireola::Utf8ToUtf16((dir / "new.bin").string());
    EXPECT_EQ(SHCreateStreamOnFileW(fresh.c_str(), STGM_READ, &s), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(s, nullptr);
    ASSERT_EQ(SHCreateStreamOnFileW(fresh.c_str(), STGM_CREATE | STGM_WRITE, &s), S_OK);
    s->Write("abc", 3, nullptr);
    s->Release();
    // STGM_CREATE empties an existing file; without it the Ex form refuses one when asked to create.
    ASSERT_EQ(SHCreateStreamOnFileEx(fresh.c_str(), STGM_READWRITE | STGM_CREATE, 0, TRUE, nullptr, &s),
              S_OK);
    EXPECT_EQ(StatSize(s), 0u);
    s->Release();
    EXPECT_EQ(SHCreateStreamOnFileEx(fresh.c_str(), STGM_READWRITE, 0, TRUE, nullptr, &s),
              HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
    EXPECT_EQ(SHCreateStreamOnFileEx(fresh.c_str(), STGM_READ | STGM_TRANSACTED, 0, FALSE, nullptr, &s),
              E_INVALIDARG);
    EXPECT_EQ(SHCreateStreamOnFileW(fresh.c_str(), 3, &s), E_INVALIDARG);
}

TEST_F(FileStreamTest, ShareModesAreEnforced) {
    struct Case {
        DWORD first, second;
        bool opens;
    };
    const Case cases[] = {
        {STGM_READ | STGM_SHARE_DENY_NONE, STGM_READWRITE | STGM_SHARE_DENY_NONE, true},
        {STGM_READ | STGM_SHARE_DENY_WRITE, STGM_READ | STGM_SHARE_DENY_NONE, true},
        {STGM_READ | STGM_SHARE_DENY_WRITE, STGM_WRITE | STGM_SHARE_DENY_NONE, false},
        {STGM_READ | STGM_SHARE_EXCLUSIVE, STGM_READ | STGM_SHARE_DENY_NONE, false},
        {STGM_WRITE | STGM_SHARE_DENY_NONE, STGM_READ | STGM_SHARE_DENY_WRITE,
         false},  // writer already there
        {STGM_READ | STGM_SHARE_DENY_READ, STGM_READ | STGM_SHARE_DENY_NONE, false},
    };
    for (const Case& c : cases) {
        IStream* a = nullptr;
        IStream* b = nullptr;
        ASSERT_EQ(Open(c.first, &a), S_OK);
        EXPECT_EQ(Open(c.second, &b), c.opens ? S_OK : HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION))
            << std::hex << c.first << " then " << c.second;
        if (b)
            b->Release();
        a->Release();
        ASSERT_EQ(Open(c.second, &b), S_OK);  // the first stream's release ended its share mode
        b->Release();
    }
}

TEST_F(FileStreamTest, CopyToAnotherStream) {
    IStream* src = nullptr;
    ASSERT_EQ(Open(STGM_READ, &src), S_OK);
    IStream* dst = SHCreateMemStream(nullptr, 0);
    ASSERT_NE(dst, nullptr);
    src->Seek(Li(2), STREAM_SEEK_SET, nullptr);
    ULARGE_INTEGER cb, read, written;
    cb.QuadPart = 100;  // more than is left
    ASSERT_EQ(src->CopyTo(dst, cb, &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 8u);
    EXPECT_EQ(written.QuadPart, 8u);
    EXPECT_EQ(ReadAll(dst), "23456789");
    IStream* clone = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(src->Clone(&clone), E_NOTIMPL);
    EXPECT_EQ(clone, nullptr);
    dst->Release();
    src->Release();
}

TEST(MemoryStreamTest, GrowsOverTheGlobalBlockAndFreesIt) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 3);
    char* p = static_cast<char*>(GlobalLock(h));
    std::memcpy(p, "abc", 3);
    GlobalUnlock(h);
    IStream* s = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(h, TRUE, &s), S_OK);
    EXPECT_EQ(StatSize(s), 3u);  // the block's contents are the stream's
    s->Seek(Li(5), STREAM_SEEK_SET, nullptr);
    ULONG written = 0;
    ASSERT_EQ(s->Write("xyz", 3, &written), S_OK);
    EXPECT_EQ(ReadAll(s), std::string("abc\0\0xyz", 8));

    IStream* clone = nullptr;
    ASSERT_EQ(s->Clone(&clone), S_OK);
    ULARGE_INTEGER pos;
    clone->Seek(Li(0), STREAM_SEEK_CUR, &pos);
    EXPECT_EQ(pos.QuadPart, 8u);  // starts where the original stood
    ULARGE_INTEGER size;
    size.QuadPart = 2;
    clone->SetSize(size);
    EXPECT_EQ(StatSize(s), 2u);  // the clone shares the memory

    HGLOBAL under = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(s, &under), S_OK);
    EXPECT_GE(GlobalSize(under), 2u);
    s->Release();
    EXPECT_NE(GlobalSize(under), 0u);  // the clone still holds it
    clone->Release();
    EXPECT_EQ(GlobalSize(under), 0u);  // freed with the last stream (LeakSanitizer checks the rest)
}

TEST(MemoryStreamTest, KeepsTheBlockWithoutDeleteOnRelease) {
    IStream* s = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, FALSE, &s), S_OK);
    s->Write("data", 4, nullptr);
    HGLOBAL h = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(s, &h), S_OK);
    s->Release();
    ASSERT_GE(GlobalSize(h), 4u);
    EXPECT_EQ(std::memcmp(GlobalLock(h), "data", 4), 0);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);

    IStream* mem = SHCreateMemStream(reinterpret_cast<const BYTE*>("init"), 4);
    EXPECT_EQ(ReadAll(mem), "init");
    EXPECT_EQ(GetHGlobalFromStream(mem, &h), S_OK);
    mem->Release();
    ULARGE_INTEGER huge;
    huge.QuadPart = 0x100000000ull;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
    EXPECT_EQ(s->SetSize(huge), STG_E_MEDIUMFULL);
    s->Release();
}

TEST(GlobalMemoryTest, HandlesLocksAndReallocation) {
    HGLOBAL fixed = GlobalAlloc(GPTR, 8);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(GlobalLock(fixed), fixed);  // a fixed handle is the address
    EXPECT_EQ(static_cast<BYTE*>(fixed)[7], 0);

    HGLOBAL moveable = GlobalAlloc(GHND, 4);
    void* p1 = GlobalLock(moveable);
    void* p2 = GlobalLock(moveable);
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(GlobalReAlloc(moveable, 1 << 20, 0), nullptr);  // locked: cannot move without GMEM_MOVEABLE
    EXPECT_TRUE(GlobalUnlock(moveable));
    EXPECT_FALSE(GlobalUnlock(moveable));
    EXPECT_EQ(GetLastError(), DWORD(NO_ERROR));
    EXPECT_FALSE(GlobalUnlock(moveable));
    EXPECT_EQ(GetLastError(), 158u);  // ERROR_NOT_LOCKED
    EXPECT_EQ(GlobalReAlloc(moveable, 1 << 20, GMEM_ZEROINIT), moveable);
    EXPECT_EQ(GlobalSize(moveable), SIZE_T(1) << 20);
    EXPECT_EQ(static_cast<BYTE*>(GlobalLock(moveable))[(1 << 20) - 1], 0);
    GlobalUnlock(moveable);

    HGLOBAL moved = GlobalReAlloc(fixed, 64, GMEM_MOVEABLE);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, fixed);
    EXPECT_EQ(GlobalSize(fixed), 0u);  // the old handle is gone
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalFree(fixed), fixed);
    EXPECT_EQ(GlobalFree(moved), nullptr);
    EXPECT_EQ(GlobalFree(moveable), nullptr);
    EXPECT_EQ(GlobalLock(moveable), nullptr);  // freed
    EXPECT_EQ(GlobalAlloc(GMEM_FIXED, ~SIZE_T(0)), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
}
}  // namespace
