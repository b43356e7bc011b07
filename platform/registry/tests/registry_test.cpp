#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/winerror.h"
#include "platform/registry/winreg.h"

namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/registry-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("VIREOLA_REGISTRY_MACHINE", (dir_ + "/machine").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string dir_;
};

TEST_F(RegistryTest, ValuesWrittenUnderOneKeyAreReadBackThroughAnother) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Maker\\Product", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
    const char16_t text[] = u"channel\t7%\n";
    ASSERT_EQ(RegSetValueExW(key, u"Channel ID", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
              ERROR_SUCCESS);
    const DWORD number = 0xA1B2C3D4;
    ASSERT_EQ(
        RegSetValueExW(key, nullptr, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
        ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // Levels open one by one and names in another case find the same key and value.
    HKEY software = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &software), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(software, u"maker\\product", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(software);

    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExW(key, u"channel id", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(size, sizeof text);
    char16_t small[4];
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExW(key, u"Channel ID", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof text);
    char16_t read[32] = {};
    size = sizeof read;
    ASSERT_EQ(RegQueryValueExW(key, u"Channel ID", nullptr, &type, reinterpret_cast<BYTE*>(read), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(read), text);

    DWORD got = 0;
    size = sizeof got;
    ASSERT_EQ(RegQueryValueExW(key, u"", nullptr, &type, reinterpret_cast<BYTE*>(&got), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_DWORD));
    EXPECT_EQ(got, number);

    // Opened for reading only: cannot be written.
    EXPECT_EQ(RegSetValueExW(key, u"x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegQueryValueExW(key, u"missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, HivesAreSeparateFilesAndMissingKeysAreNotFound) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Nothing", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);

    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Mine", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/config/vireola/registry"));
    EXPECT_EQ(std::filesystem::status(dir_ + "/config/vireola/registry").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Mine", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(RegistryTest, NamesWithPercentTabAndNewlineSurviveTheFile) {
    const char16_t* keyName = u"Software\\100%\tkey\n";
    const char16_t* valueName = u"a%20b\tc\nd\r";
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, keyName, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    const DWORD number = 7;
    ASSERT_EQ(
        RegSetValueExW(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
        ERROR_SUCCESS);
    RegCloseKey(key);
    // Each line of the file holds one record whatever the names hold.
    std::string file;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_ + "/config"))
        if (entry.is_regular_file())
            file = entry.path().string();
    ASSERT_FALSE(file.empty());
    std::ifstream in(file);
    int lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    EXPECT_EQ(lines, 3);  // header, the key, its value

    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, keyName, 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD got = 0, type = 0, size = sizeof got;
    ASSERT_EQ(RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&got), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(got, number);
    EXPECT_EQ(RegQueryValueExW(key, u"a b\tc\nd\r", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryTest, MalformedHiveFileIsRefused) {
    const char* bodies[] = {
        "not a registry\n",
        "VIREOLA-REGISTRY 1\nV\tSoftware\tname\t1\t4G\n",    // bad hex
        "VIREOLA-REGISTRY 1\nV\tSoftware\tname\tx\t00\n",    // bad type
        "VIREOLA-REGISTRY 1\nV\tSoft%2ware\tname\t1\t00\n",  // bad escape
        "VIREOLA-REGISTRY 1\nX\tSoftware\n",
    };
    for (const char* body : bodies) {
        std::ofstream(dir_ + "/machine", std::ios::trunc) << body;
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &key), ERROR_BADDB) << body;
    }
}

}  // namespace
