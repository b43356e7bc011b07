#include "file/tests/file_fixtures.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/base/utf.h"
#include "platform/com/objbase.h"

namespace filetest {
namespace {

// COM with the build's manifest for the whole program, and a private data folder for anything
// the components store.
class ComEnvironment : public testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/file-tests-XXXXXX";
        home_ = mkdtemp(pattern);
        setenv("XDG_DATA_HOME", home_.c_str(), 1);
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        ASSERT_EQ(VireolaLoadActivationManifest(nullptr), S_OK);
    }
    void TearDown() override {
        CoUninitialize();
        fs::remove_all(home_);
    }

private:
    std::string home_;
};

const auto* const g_environment = testing::AddGlobalTestEnvironment(new ComEnvironment);

}  // namespace

fs::path DataFolder() {
    return fs::path(VIREOLA_SOURCE_DIR) / "testing/data";
}

TempFolder::TempFolder() {
    char pattern[] = "/tmp/file-test-XXXXXX";
    path_ = mkdtemp(pattern);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::u16string Wide(const fs::path& path) {
    return vireola::Utf8ToUtf16(path.string());
}

std::u16string Take(LPWSTR text) {
    std::u16string value = text ? std::u16string(text) : std::u16string();
    CoTaskMemFree(text);
    return value;
}

CComPtr<IAudioFileTag> NewTag() {
    CComPtr<IAudioFileTag> tag;
    EXPECT_EQ(tag.CoCreateInstance(CLSID_AudioFileTag, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    return tag;
}

CComPtr<IAudioFileInfo> NewInfo() {
    CComPtr<IAudioFileInfo> info;
    EXPECT_EQ(info.CoCreateInstance(CLSID_AudioFileInfo, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    return info;
}

CComPtr<IAudioFileTag> LoadTag(const fs::path& path) {
    CComPtr<IAudioFileTag> tag = NewTag();
    if (!tag || FAILED(tag->Load(Wide(path).c_str())))
        return nullptr;
    return tag;
}

}  // namespace filetest
