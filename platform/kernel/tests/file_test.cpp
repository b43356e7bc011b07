#include "platform/kernel/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/kernel/error.h"

namespace {

using vireola::Utf16ToUtf8;
using vireola::Utf8ToUtf16;

class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/vireola-file-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(templ));
        dir_ = templ;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::u16string Path(const std::string& name) const { return Utf8ToUtf16(dir_ + "/" + name); }

    void Write(const std::string& name, const std::string& content) {
        HANDLE h = CreateFileW(Path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
        CloseHandle(h);
    }

    std::string Read(const std::string& name) {
        HANDLE h = CreateFileW(Path(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return "<missing>";
        char buffer[256];
        DWORD got = 0;
        ReadFile(h, buffer, sizeof(buffer), &got, nullptr);
        CloseHandle(h);
        return std::string(buffer, got);
    }

    std::string dir_;
};

TEST_F(FileTest, DispositionsCreateTruncateAndReportAsWindowsDoes) {
    struct Case {
        DWORD disposition;
        bool exists;
        bool opens;
        DWORD error;
        std::string content_after;
    };
    const Case cases[] = {
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "hello"},
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "hello"},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>"},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "hello"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "f";
        name += std::to_string(n++);
        if (c.exists)
            Write(name, "hello");
        SetLastError(12345);
        HANDLE h = CreateFileW(Path(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition, 0,
                               nullptr);
        EXPECT_EQ(c.opens, h != INVALID_HANDLE_VALUE) << name;
        EXPECT_EQ(c.error, GetLastError()) << name;
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        EXPECT_EQ(c.content_after, Read(name)) << name;
    }
    SetLastError(0);
    EXPECT_EQ(INVALID_HANDLE_VALUE,
              CreateFileW(Path("no/such/file").c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr));
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
}

TEST_F(FileTest, ShareModesConflictAsOnWindows) {
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = R | W;
    const DWORD sR = FILE_SHARE_READ, sW = FILE_SHARE_WRITE, sD = FILE_SHARE_DELETE;
    struct Case {
        DWORD access1, share1, access2, share2;
        bool second_opens;
    };
    const Case cases[] = {
        {R, sR, R, sR, true},
        {R, sR, W, sR | sW, false},  // the first does not share writing
        {R, sR | sW, W, sR, true},
        {W, sR, R, sR, false},  // the second does not share the first's writing
        {W, sR | sW, R, sR | sW, true},
        {RW, 0, R, sR | sW | sD, false},
        {RW, 0, 0, 0, true},  // no data access conflicts with nothing
        {R, sR, DELETE, sR | sW | sD, false},
        {R, sR | sD, DELETE, sR | sW | sD, true},
        {W, sW, W, sW, true},
    };
    Write("shared", "data");
    for (const Case& c : cases) {
        HANDLE first =
            CreateFileW(Path("shared").c_str(), c.access1, c.share1, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, first);
        HANDLE second =
            CreateFileW(Path("shared").c_str(), c.access2, c.share2, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(c.second_opens, second != INVALID_HANDLE_VALUE)
            << std::hex << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2;
        if (second == INVALID_HANDLE_VALUE)
            EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
        else
            CloseHandle(second);
        CloseHandle(first);
    }
    // Closing frees the file for an exclusive open.
    HANDLE exclusive = CreateFileW(Path("shared").c_str(), RW, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, exclusive);
    CloseHandle(exclusive);
}

TEST_F(FileTest, RefusedCreateAlwaysLeavesTheHeldFileWhole) {
    Write("held", "keep me");
    HANDLE reader =
        CreateFileW(Path("held").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(Path("held").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                                CREATE_ALWAYS, 0, nullptr));
    EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
    CloseHandle(reader);
    EXPECT_EQ("keep me", Read("held"));
}

TEST_F(FileTest, DeleteAndRenameOfAnOpenFileNeedDeleteSharing) {
    Write("open", "x");
    HANDLE h = CreateFileW(Path("open").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_FALSE(DeleteFileW(Path("open").c_str()));
    EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
    EXPECT_FALSE(MoveFileExW(Path("open").c_str(), Path("moved").c_str(), 0));
    EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
    // Nor may another file replace it.
    Write("other", "y");
    EXPECT_FALSE(MoveFileExW(Path("other").c_str(), Path("open").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
    CloseHandle(h);
    EXPECT_TRUE(MoveFileExW(Path("open").c_str(), Path("moved").c_str(), 0));
    EXPECT_TRUE(DeleteFileW(Path("moved").c_str()));

    Write("shareable", "z");
    h = CreateFileW(Path("shareable").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    EXPECT_TRUE(DeleteFileW(Path("shareable").c_str()));
    CloseHandle(h);
    EXPECT_FALSE(DeleteFileW(Path("shareable").c_str()));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
}

TEST_F(FileTest, DeleteOnCloseRemovesOnlyTheFileItOpened) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = CreateFileW(Path("scratch").c_str(), GENERIC_WRITE, share, nullptr, CREATE_NEW,
                           FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_TRUE(PathFileExistsW(Path("scratch").c_str()));
    CloseHandle(h);
    EXPECT_FALSE(PathFileExistsW(Path("scratch").c_str()));

    h = CreateFileW(Path("scratch").c_str(), GENERIC_WRITE, share, nullptr, CREATE_NEW,
                    FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_TRUE(MoveFileExW(Path("scratch").c_str(), Path("kept").c_str(), 0));
    Write("scratch", "another file under the old name");
    CloseHandle(h);
    EXPECT_EQ("another file under the old name", Read("scratch"));
}

TEST_F(FileTest, MoveHonoursReplaceExisting) {
    Write("a", "A");
    Write("b", "B");
    EXPECT_FALSE(MoveFileExW(Path("a").c_str(), Path("b").c_str(), 0));
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    EXPECT_FALSE(MoveFileW(Path("a").c_str(), Path("b").c_str()));
    EXPECT_TRUE(MoveFileExW(Path("a").c_str(), Path("b").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ("A", Read("b"));
    EXPECT_EQ("<missing>", Read("a"));
    EXPECT_FALSE(MoveFileW(Path("a").c_str(), Path("c").c_str()));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
}

TEST_F(FileTest, ReadWriteSeekAndSize) {
    HANDLE h =
        CreateFileW(Path("rw").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
    EXPECT_EQ(11u, n);
    EXPECT_EQ(6u, SetFilePointer(h, 6, nullptr, FILE_BEGIN));
    char buffer[16] = {};
    ASSERT_TRUE(ReadFile(h, buffer, sizeof(buffer), &n, nullptr));
    EXPECT_EQ("world", std::string(buffer, n));
    ASSERT_TRUE(ReadFile(h, buffer, sizeof(buffer), &n, nullptr));
    EXPECT_EQ(0u, n) << "end of file reads zero bytes and succeeds";

    EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(h, -20, nullptr, FILE_END));
    EXPECT_EQ(ERROR_NEGATIVE_SEEK, GetLastError());
    EXPECT_EQ(9u, SetFilePointer(h, -2, nullptr, FILE_END)) << "a failed seek leaves the position alone";

    LONG high = 1;
    EXPECT_EQ(3u, SetFilePointer(h, 3, &high, FILE_BEGIN));
    EXPECT_EQ(1, high);
    LARGE_INTEGER move, now;
    move.QuadPart = 5;
    ASSERT_TRUE(SetFilePointerEx(h, move, &now, FILE_BEGIN));
    EXPECT_EQ(5, now.QuadPart);
    ASSERT_TRUE(SetEndOfFile(h));
    DWORD size_high = 7;
    EXPECT_EQ(5u, GetFileSize(h, &size_high));
    EXPECT_EQ(0u, size_high);
    EXPECT_TRUE(FlushFileBuffers(h));
    FILETIME written{};
    EXPECT_TRUE(GetFileTime(h, nullptr, nullptr, &written));
    EXPECT_GT(written.dwHighDateTime, 0x01D00000u);  // after the year 2000
    CloseHandle(h);
    EXPECT_EQ("hello", Read("rw"));

    HANDLE write_only = CreateFileW(Path("rw").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_FALSE(ReadFile(write_only, buffer, 1, &n, nullptr));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    CloseHandle(write_only);
    EXPECT_FALSE(ReadFile(write_only, buffer, 1, &n, nullptr));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
}

TEST_F(FileTest, AttributesOfFilesFoldersAndMissingPaths) {
    Write("file", "12345");
    ASSERT_TRUE(CreateDirectoryW(Path("folder").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryW(Path("folder").c_str(), nullptr));
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());

    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL), GetFileAttributesW(Path("file").c_str()));
    EXPECT_TRUE(GetFileAttributesW(Path("folder").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(Path("missing").c_str()));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(Path("missing/file").c_str()));
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
    EXPECT_TRUE(PathFileExistsW(Path("folder").c_str()));
    EXPECT_FALSE(PathFileExistsW(Path("missing").c_str()));

    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(Path("file").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(5u, data.nFileSizeLow);

    ASSERT_TRUE(SetFileAttributesW(Path("file").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(GetFileAttributesW(Path("file").c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(DeleteFileW(Path("file").c_str()));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    ASSERT_TRUE(SetFileAttributesW(Path("file").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_FALSE(GetFileAttributesW(Path("file").c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(DeleteFileW(Path("file").c_str()));

    ASSERT_TRUE(SetFileAttributesW(Path("folder").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesW(Path("folder").c_str()));
    Write("folder/inside", "");
    EXPECT_FALSE(RemoveDirectoryW(Path("folder").c_str()));
    EXPECT_EQ(ERROR_DIR_NOT_EMPTY, GetLastError());
    EXPECT_TRUE(DeleteFileW(Path("folder/inside").c_str()));
    HANDLE held = CreateFileW(Path("folder").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    EXPECT_FALSE(RemoveDirectoryW(Path("folder").c_str()));
    EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
    CloseHandle(held);
    EXPECT_TRUE(RemoveDirectoryW(Path("folder").c_str()));
}

TEST_F(FileTest, OpeningAFifoDoesNotBlock) {
    ASSERT_EQ(0, mkfifo((dir_ + "/fifo").c_str(), 0600));
    HANDLE reader = CreateFileW(Path("fifo").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    char c;
    DWORD n = 1;
    EXPECT_TRUE(ReadFile(reader, &c, 1, &n, nullptr));
    EXPECT_EQ(0u, n) << "no writer: end of data";
    CloseHandle(reader);
    EXPECT_EQ(INVALID_HANDLE_VALUE,
              CreateFileW(Path("fifo").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_DEV_NOT_EXIST), GetLastError()) << "no reader";
}

std::set<std::string> FindAll(const std::u16string& pattern, DWORD* error) {
    std::set<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return names;
    }
    do {
        names.insert(Utf16ToUtf8(std::u16string(data.cFileName)) +
                     ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "/" : ""));
    } while (FindNextFileW(find, &data));
    *error = GetLastError();
    EXPECT_TRUE(FindClose(find));
    return names;
}

TEST_F(FileTest, FindMatchesWildcardsWithoutRegardToCase) {
    for (const char* name : {"dec_mp3.dll", "DEC_wav.DLL", "dec_.dll", "readme.txt", "a", "dec_mp3.dll.bak"})
        Write(name, "");
    ASSERT_TRUE(CreateDirectoryW(Path("sub").c_str(), nullptr));
    struct Case {
        const char* pattern;
        std::set<std::string> names;
        DWORD error;
    };
    const Case cases[] = {
        {"dec_*.dll", {"DEC_wav.DLL", "dec_.dll", "dec_mp3.dll"}, ERROR_NO_MORE_FILES},
        {"dec_???.dll", {"DEC_wav.DLL", "dec_mp3.dll"}, ERROR_NO_MORE_FILES},
        {"?", {"./", "a"}, ERROR_NO_MORE_FILES},
        {"*.TXT", {"readme.txt"}, ERROR_NO_MORE_FILES},
        {"*.*",
         {"./", "../", "DEC_wav.DLL", "a", "dec_.dll", "dec_mp3.dll", "dec_mp3.dll.bak", "readme.txt",
          "sub/"},
         ERROR_NO_MORE_FILES},
        {"readme.txt", {"readme.txt"}, ERROR_NO_MORE_FILES},
        {"nothing*", {}, ERROR_FILE_NOT_FOUND},
        {"missing/*", {}, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        DWORD error = 0;
        EXPECT_EQ(c.names, FindAll(Path(c.pattern), &error)) << c.pattern;
        EXPECT_EQ(c.error, error) << c.pattern;
    }
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
}

DWORD CALLBACK CancelAfterFirstChunk(LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, DWORD,
                                     DWORD reason, HANDLE, HANDLE, LPVOID data) {
    auto* reasons = static_cast<std::vector<DWORD>*>(data);
    reasons->push_back(reason);
    return reason == CALLBACK_CHUNK_FINISHED ? PROGRESS_CANCEL : PROGRESS_CONTINUE;
}

TEST_F(FileTest, CopyKeepsOrRefusesTheTargetAndCanBeCancelled) {
    Write("source", "payload");
    Write("target", "old");
    EXPECT_FALSE(CopyFileW(Path("source").c_str(), Path("target").c_str(), TRUE));
    EXPECT_EQ(ERROR_FILE_EXISTS, GetLastError());
    EXPECT_EQ("old", Read("target"));
    EXPECT_TRUE(CopyFileW(Path("source").c_str(), Path("target").c_str(), FALSE));
    EXPECT_EQ("payload", Read("target"));
    EXPECT_FALSE(CopyFileW(Path("nothing").c_str(), Path("target2").c_str(), FALSE));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());

    std::vector<DWORD> reasons;
    EXPECT_FALSE(CopyFileExW(Path("source").c_str(), Path("copy").c_str(), CancelAfterFirstChunk, &reasons,
                             nullptr, 0));
    EXPECT_EQ(ERROR_REQUEST_ABORTED, GetLastError());
    EXPECT_EQ((std::vector<DWORD>{CALLBACK_STREAM_SWITCH, CALLBACK_CHUNK_FINISHED}), reasons);
    EXPECT_EQ("<missing>", Read("copy"));

    BOOL cancel = TRUE;
    EXPECT_FALSE(CopyFileExW(Path("source").c_str(), Path("copy").c_str(), nullptr, nullptr, &cancel, 0));
    EXPECT_EQ(ERROR_REQUEST_ABORTED, GetLastError());
    EXPECT_EQ("<missing>", Read("copy"));
}

TEST_F(FileTest, TempAndFullPathNames) {
    WCHAR first[MAX_PATH], second[MAX_PATH];
    UINT u1 = GetTempFileNameW(Utf8ToUtf16(dir_).c_str(), u"virXYZ", 0, first);
    UINT u2 = GetTempFileNameW(Utf8ToUtf16(dir_).c_str(), u"vir", 0, second);
    ASSERT_NE(0u, u1);
    ASSERT_NE(0u, u2);
    EXPECT_NE(std::u16string(first), std::u16string(second));
    EXPECT_TRUE(std::u16string(first).starts_with(Path("vir")));
    EXPECT_TRUE(std::u16string(first).ends_with(u".tmp"));
    EXPECT_TRUE(PathFileExistsW(first));
    EXPECT_EQ(0x1234u, GetTempFileNameW(u"/x", u"ab", 0x1234, first));
    EXPECT_EQ(u"/x/ab1234.tmp", std::u16string(first));

    WCHAR temp[MAX_PATH];
    DWORD length = GetTempPathW(MAX_PATH, temp);
    EXPECT_GT(length, 0u);
    EXPECT_EQ(u'/', temp[length - 1]);

    struct Case {
        const char16_t* in;
        const char16_t* out;
        const char16_t* file_part;
    };
    const Case cases[] = {
        {u"/a/b/../c", u"/a/c", u"c"}, {u"/a/./b//c", u"/a/b/c", u"c"},        {u"/", u"/", nullptr},
        {u"/a/b/", u"/a/b/", nullptr}, {u"\\a\\b.txt", u"/a/b.txt", u"b.txt"}, {u"/../..", u"/", nullptr},
    };
    for (const Case& c : cases) {
        WCHAR buffer[MAX_PATH];
        LPWSTR part = nullptr;
        DWORD n = GetFullPathNameW(c.in, MAX_PATH, buffer, &part);
        EXPECT_EQ(std::u16string(c.out), std::u16string(buffer, n));
        EXPECT_EQ(c.file_part ? std::u16string(c.file_part) : u"<null>",
                  part ? std::u16string(part) : u"<null>");
    }
    WCHAR small[3];
    EXPECT_EQ(7u, GetFullPathNameW(u"/a/c/d", 3, small, nullptr)) << "size needed with the terminator";

    ULARGE_INTEGER free_to_us, total, free_all;
    ASSERT_TRUE(GetDiskFreeSpaceExW(Utf8ToUtf16(dir_).c_str(), &free_to_us, &total, &free_all));
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_LE(free_to_us.QuadPart, total.QuadPart);
}

TEST_F(FileTest, OpenSharedGivesADescriptorUnderTheSameShareRules) {
    Write("stream", "abc");
    auto file = vireola::kernel::OpenShared(Path("stream"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_TRUE(file);
    char c = 0;
    EXPECT_EQ(1, read(file->fd(), &c, 1));
    EXPECT_EQ('a', c);
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(Path("stream").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                                nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
    file.reset();
    HANDLE h = CreateFileW(Path("stream").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, h);
    CloseHandle(h);
}

}  // namespace
