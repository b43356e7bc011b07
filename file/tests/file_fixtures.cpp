#include "file/tests/file_fixtures.h"

#include <gtest/gtest.h>

#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "testing/com_environment.h"

namespace filetest {
namespace {

const auto* const g_environment = testing::AddGlobalTestEnvironment(new vireola::testing::ComEnvironment);

}  // namespace

fs::path DataFolder() {
    return fs::path(VIREOLA_SOURCE_DIR) / "testing/data";
}

std::u16string Wide(const fs::path& path) {
    return vireola::Utf8ToUtf16(path.string());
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
