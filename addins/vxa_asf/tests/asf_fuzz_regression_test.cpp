// Inputs the ASF fuzz targets once failed on, kept so the faults stay fixed, and the fixtures
// through the same checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "addins/vxa_asf/tests/asf_checks.h"

namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AsfFuzzRegression, FoundInputsAndFixturesPassTheChecks) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(VIREOLA_ASF_FUZZ_DATA))
        files.push_back(entry.path());
    for (const char* fixture : {"wmav2_s44.wma", "wmav1_m22.wma", "wmav2_m48.wma", "wmav1_s32.wma"})
        files.push_back(std::filesystem::path(VIREOLA_TEST_DATA) / fixture);
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        const std::string data = ReadFile(path);
        const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
        if (name.rfind("descriptions-", 0) == 0)
            EXPECT_TRUE(CheckAsfDescriptions(bytes, data.size())) << name;
        else
            EXPECT_TRUE(CheckAsfFile(bytes, data.size())) << name;
    }
}

}  // namespace
