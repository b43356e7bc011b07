#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "common/channel_id.h"
#include "platform/registry/winreg.h"

namespace {

TEST(ChannelIdTest, OnlyATerminatedStringValueCounts) {
    std::string hive = ::testing::TempDir() + "/channel_id_machine_hive";
    setenv("VIREOLA_REGISTRY_MACHINE", hive.c_str(), 1);
    std::remove(hive.c_str());
    EXPECT_EQ(ReadChannelId(), u"");  // no key

    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Orvik Corporation\\Vireola", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    struct Case {
        DWORD type;
        std::u16string bytes;  // as stored, terminator included when there is one
        DWORD cutBytes;        // bytes dropped from the end
        std::u16string expected;
    } cases[] = {
        {REG_SZ, std::u16string(u"ch-042", 7), 0, u"ch-042"},
        {REG_EXPAND_SZ, std::u16string(u"web", 4), 0, u"web"},
        {REG_SZ, std::u16string(u"", 1), 0, u""},
        {REG_SZ, std::u16string(u"open", 4), 0, u""},         // no terminator
        {REG_SZ, std::u16string(u"odd", 4), 1, u""},          // half a character
        {REG_BINARY, std::u16string(u"bin", 4), 0, u""},      // not a string
        {REG_SZ, std::u16string(600, u'x') + u'\0', 0, u""},  // larger than the buffer
    };
    for (const Case& c : cases) {
        DWORD size = static_cast<DWORD>(c.bytes.size() * 2) - c.cutBytes;
        ASSERT_EQ(
            RegSetValueExW(key, u"ChannelID", 0, c.type, reinterpret_cast<const BYTE*>(c.bytes.data()), size),
            ERROR_SUCCESS);
        EXPECT_EQ(ReadChannelId(), c.expected) << int(c.type) << " " << c.bytes.size();
    }
    RegCloseKey(key);
    unsetenv("VIREOLA_REGISTRY_MACHINE");
}

}  // namespace
