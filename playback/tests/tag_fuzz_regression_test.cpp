// Inputs the tag fuzzers once failed on, kept so the faults stay fixed.
#include <gtest/gtest.h>

#include <filesystem>

#include "playback/tests/tag_fuzz_checks.h"
#include "testing/temp_folder.h"

using vireola::testing::ReadBytes;

namespace {

// The file name's prefix selects the check, so a new input needs only a file in the folder and no
// change here.
TEST(TagFuzzRegression, FoundInputsPassTheChecks) {
    const std::filesystem::path folder =
        std::filesystem::path(VIREOLA_SOURCE_DIR) / "playback/tests/data/fuzz";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        std::string data = ReadBytes(entry.path());
        auto bytes = reinterpret_cast<const uint8_t*>(data.data());
        if (name.rfind("id3v2-", 0) == 0) {
            EXPECT_TRUE(CheckId3v2Tag(bytes, data.size())) << name;
        } else if (name.rfind("trailing-", 0) == 0) {
            EXPECT_TRUE(CheckTrailingTags(bytes, data.size())) << name;
        } else {
            // A misnamed file fails by name instead of silently skipping its own check.
            ADD_FAILURE() << "fixture of no known target: " << name;
        }
        // Every file also takes this check, whatever its prefix.
        EXPECT_TRUE(CheckTagPart(bytes, data.size())) << name;
        ++count;
    }
    // An empty folder would otherwise pass without checking anything.
    EXPECT_GE(count, 2);
}

}  // namespace
