#include "platform/kernel/sysinfo.h"

#include <gtest/gtest.h>

#include "platform/base/last_error.h"
#include "platform/base/winerror.h"

TEST(GetVersionExW, FillsEitherRecordAndRefusesOtherSizes) {
    OSVERSIONINFOEXW ex{};
    ex.dwOSVersionInfoSize = sizeof ex;
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&ex)));
    EXPECT_EQ(ex.dwMajorVersion, 10u);
    EXPECT_EQ(ex.dwPlatformId, DWORD(VER_PLATFORM_WIN32_NT));
    EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);

    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.dwMajorVersion, 10u);

    for (DWORD size : {0u, 275u, 280u, 1000u}) {
        OSVERSIONINFOEXW other{};
        other.dwOSVersionInfoSize = size;
        SetLastError(0);
        EXPECT_FALSE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&other))) << size;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(other.dwMajorVersion, 0u);
    }
    EXPECT_FALSE(GetVersionExW(nullptr));
}
