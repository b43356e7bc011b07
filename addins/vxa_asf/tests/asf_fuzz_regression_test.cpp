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

// The fixtures decoded as the engine plays them, whole and with the header's block size damaged to
// 1 byte (each byte then makes a packet of its own for the decoder).
TEST(AsfFuzzRegression, DecodingStaysWithinTheStreamsLengthAndFullScale) {
    for (const char* fixture : {"wmav2_s44.wma", "wmav1_m22.wma", "wmav2_m48.wma", "wmav1_s32.wma"}) {
        SCOPED_TRACE(fixture);
        std::string data = ReadFile(std::filesystem::path(VIREOLA_TEST_DATA) / fixture);
        uint64_t frames = 0;
        EXPECT_TRUE(CheckAsfDecoding(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &frames));
        EXPECT_GT(frames, 10000u);  // the fixture decodes: the checks below are not vacuous
        // The stream's format: tag 0x0160 or 0x0161, then channels and rate; nBlockAlign 12 bytes on.
        size_t at = std::string::npos;
        for (size_t i = 0; at == std::string::npos && i + 16 <= data.size(); ++i)
            if (data[i + 1] == 0x01 && (data[i] == 0x60 || data[i] == 0x61) && data[i + 3] == 0 &&
                (data[i + 2] == 1 || data[i + 2] == 2) && data[i + 7] == 0)
                at = i;
        ASSERT_NE(at, std::string::npos);
        data[at + 12] = 1;
        data[at + 13] = 0;
        EXPECT_TRUE(CheckAsfDecoding(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    }
}

}  // namespace
