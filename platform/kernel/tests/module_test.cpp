#include "platform/kernel/module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/base/utf.h"
#include "platform/kernel/environment.h"
#include "platform/kernel/error.h"
#include "platform/kernel/winver.h"

namespace {

using vireola::Utf8ToUtf16;

TEST(Module, LoadFindCallAndFree) {
    const std::u16string path = Utf8ToUtf16(VIREOLA_TEST_MODULE);
    HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(nullptr, module);
    auto answer =
        reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(module, "vireola_test_answer")));
    ASSERT_NE(nullptr, answer);
    EXPECT_EQ(42, answer());
    EXPECT_EQ(nullptr, GetProcAddress(module, "no_such_function"));
    EXPECT_EQ(ERROR_PROC_NOT_FOUND, GetLastError());

    WCHAR name[MAX_PATH];
    DWORD n = GetModuleFileNameW(module, name, MAX_PATH);
    EXPECT_EQ(path, std::u16string(name, n));
    EXPECT_EQ(module, GetModuleHandleW(path.substr(path.find_last_of(u'/') + 1).c_str()));

    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(FreeLibrary(module));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_EQ(nullptr, GetProcAddress(reinterpret_cast<HMODULE>(0x1234), "vireola_test_answer"));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
}

TEST(Module, FailuresSayWhetherTheFileIsMissingOrUnloadable) {
    EXPECT_EQ(nullptr, LoadLibraryW(u"/nonexistent/libnothing.so"));
    EXPECT_EQ(ERROR_MOD_NOT_FOUND, GetLastError());
    EXPECT_EQ(nullptr, LoadLibraryW(u"libvireola-no-such-module.so"));
    EXPECT_EQ(ERROR_MOD_NOT_FOUND, GetLastError());
    char templ[] = "/tmp/vireola-module-XXXXXX";
    int fd = mkstemp(templ);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(4, write(fd, "junk", 4));
    close(fd);
    EXPECT_EQ(nullptr, LoadLibraryW(Utf8ToUtf16(templ).c_str()));
    EXPECT_EQ(ERROR_BAD_EXE_FORMAT, GetLastError());
    unlink(templ);
}

TEST(Module, NullMeansTheExecutable) {
    WCHAR name[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, name, MAX_PATH);
    ASSERT_GT(n, 0u);
    char exe[4096];
    ssize_t len = readlink("/proc/self/exe", exe, sizeof(exe));
    ASSERT_GT(len, 0);
    EXPECT_EQ(Utf8ToUtf16(std::string(exe, len)), std::u16string(name, n));
    // The handle of no name is the executable's: it names the same file.
    const HMODULE self = GetModuleHandleW(nullptr);
    ASSERT_NE(self, nullptr);
    WCHAR byHandle[MAX_PATH];
    const DWORD m = GetModuleFileNameW(self, byHandle, MAX_PATH);
    EXPECT_EQ(std::u16string(byHandle, m), std::u16string(name, n));

    WCHAR small[4];
    EXPECT_EQ(4u, GetModuleFileNameW(nullptr, small, 4));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    EXPECT_EQ(std::u16string(name, 3), std::u16string(small));
}

TEST(Module, VersionResourceIsTheExportedRecord) {
    const std::u16string path = Utf8ToUtf16(VIREOLA_TEST_MODULE);
    DWORD handle = 7;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_EQ(sizeof(VS_FIXEDFILEINFO), size);
    EXPECT_EQ(0u, handle);
    std::string block(size, '\0');
    EXPECT_FALSE(GetFileVersionInfoW(path.c_str(), 0, size - 1, block.data()));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    void* value = nullptr;
    UINT length = 0;
    EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo", &value, &length));
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
    ASSERT_EQ(sizeof(VS_FIXEDFILEINFO), length);
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(0x00090001u, info->dwFileVersionMS);
    EXPECT_EQ(0x012C0004u, info->dwFileVersionLS);

    // Files without the record have no version resource.
    WCHAR kernel[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(vireola::kernel::ModuleFromAddress(reinterpret_cast<void*>(&LoadLibraryW)),
                                 kernel, MAX_PATH),
              0u);
    EXPECT_EQ(0u, GetFileVersionInfoSizeW(kernel, nullptr));
    EXPECT_EQ(ERROR_RESOURCE_TYPE_NOT_FOUND, GetLastError());
    EXPECT_EQ(0u, GetFileVersionInfoSizeW(u"/nonexistent/libnothing.so", nullptr));
    EXPECT_EQ(ERROR_MOD_NOT_FOUND, GetLastError());
}

TEST(Environment, GetSetAndExpand) {
    ASSERT_TRUE(SetEnvironmentVariableW(u"VIREOLA_TEST_VAR", u"wert\u00e4"));
    WCHAR buffer[32];
    EXPECT_EQ(5u, GetEnvironmentVariableW(u"VIREOLA_TEST_VAR", buffer, 32));
    EXPECT_EQ(u"wert\u00e4", std::u16string(buffer));
    EXPECT_EQ(6u, GetEnvironmentVariableW(u"VIREOLA_TEST_VAR", buffer, 5))
        << "size needed with the terminator";

    struct Case {
        const char16_t* in;
        const char16_t* out;
    };
    const Case cases[] = {
        {u"a%VIREOLA_TEST_VAR%b", u"awert\u00e4b"},
        {u"%VIREOLA_UNDEFINED_VAR%", u"%VIREOLA_UNDEFINED_VAR%"},
        {u"100%", u"100%"},
        {u"%%", u"%%"},
    };
    for (const Case& c : cases) {
        DWORD needed = ExpandEnvironmentStringsW(c.in, buffer, 32);
        EXPECT_EQ(std::u16string(c.out), std::u16string(buffer));
        EXPECT_EQ(std::u16string(c.out).size() + 1, needed);
    }

    ASSERT_TRUE(SetEnvironmentVariableW(u"VIREOLA_TEST_VAR", nullptr));
    EXPECT_EQ(0u, GetEnvironmentVariableW(u"VIREOLA_TEST_VAR", buffer, 32));
    EXPECT_EQ(ERROR_ENVVAR_NOT_FOUND, GetLastError());
    EXPECT_FALSE(SetEnvironmentVariableW(u"A=B", u"x"));
}

}  // namespace
