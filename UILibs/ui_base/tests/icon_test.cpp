#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "UILibs/ui_base/controls/bk_icon.h"
#include "UILibs/ui_base/tests/element_fixture.h"
#include "platform/base/utf.h"
#include "platform/shell/shellapi.h"
#include "platform/ui/icon_pixels.h"
#include "testing/image_builder.h"
#include "testing/recording_host.h"

namespace {

namespace fs = std::filesystem;
using vireola::testing::RecordingHost;

constexpr uint32_t kOpaqueRed = 0xFFFF0000u;

uint32_t Centre(HICON icon) {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    return vireola::ui::ReadIconPixels(icon, &w, &h, &px) && w > 0 ? px[(h / 2) * w + w / 2] : 0u;
}

// A private icon theme whose folder icon is red, and a folder with a name outside ASCII.
class Icons : public elementtest::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        // A folder of its own for each test: the shell icons stay cached by path for the process.
        static int tests = 0;
        root = fs::temp_directory_path() /
               ("vireola_icons_" + std::to_string(getpid()) + "_" + std::to_string(++tests));
        fs::create_directories(root / "share/icons/VireolaIconTest/32x32/places");
        const auto bytes = vireola::testing::MakePng(32, 32, std::vector<uint32_t>(32 * 32, kOpaqueRed));
        std::ofstream(root / "share/icons/VireolaIconTest/32x32/places/folder.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        folder = root / "Müsik 音乐";
        fs::create_directories(folder);
        for (const char* name : {"XDG_DATA_DIRS", "VIREOLA_ICON_THEME"}) {
            const char* v = std::getenv(name);
            saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        // The system's share stays reachable: the image loaders read their data from it.
        setenv("XDG_DATA_DIRS", ((root / "share").string() + ":/usr/local/share:/usr/share").c_str(), 1);
        setenv("VIREOLA_ICON_THEME", "VireolaIconTest", 1);
    }
    void TearDown() override {
        host.Close();
        for (auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        fs::remove_all(root);
        UiFixture::TearDown();
    }
    fs::path root, folder;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    RecordingHost host;
};

TEST_F(Icons, ShellIconsAreCachedByTheirFullPathAndSharedByElements) {
    ASSERT_TRUE(host.Create(0, 0, 100, 50));
    const std::string src = folder.string();
    ASSERT_TRUE(host.LoadLayoutText("<div><icon id=\"1\" pos=\"0,0\" src=\"" + src +
                                    "\"/><icon id=\"2\" pos=\"40,0\" size=\"32\" src=\"" + src +
                                    "\"/></div>"));
    RecordingHost::Pump();
    auto* a = dynamic_cast<CBkIcon*>(host.Find(1));
    auto* b = dynamic_cast<CBkIcon*>(host.Find(2));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->GetIcon(), nullptr);
    EXPECT_EQ(a->GetIcon(), b->GetIcon());  // one handle for one path
    EXPECT_EQ(Centre(a->GetIcon()), kOpaqueRed);
    EXPECT_EQ(host.Pixel(8, 8), kOpaqueRed);
    EXPECT_EQ(host.Pixel(65, 25), kOpaqueRed);  // stretched into its rectangle
    SIZE want{0, 0};
    b->GetDesiredSize(&want);
    EXPECT_EQ(want.cx, 32);
    EXPECT_EQ(want.cy, 32);
    // Destroying an element leaves the cached icon alive for the other one.
    host.Root()->RemoveChild(b);
    delete b;
    EXPECT_EQ(Centre(a->GetIcon()), kOpaqueRed);

    // Missing files, network paths and URLs give no icon; a later request looks again.
    for (const std::string& bad :
         {(root / "later").string(), std::string("//server/share/x.mp3"),
          std::string("\\\\server\\share\\x.mp3"), std::string("http://example.com/x"), std::string("")}) {
        EXPECT_EQ(CBkIcon::ShellIcon(bad), nullptr) << bad;
    }
    fs::create_directories(root / "later");
    EXPECT_NE(CBkIcon::ShellIcon((root / "later").string()), nullptr);
}

TEST_F(Icons, OwnedIconsLiveUntilTheirLastElementLetsGo) {
    ASSERT_TRUE(host.Create(0, 0, 100, 50));
    ASSERT_TRUE(host.LoadLayoutText("<div><icon id=\"1\" pos=\"0,0,32,32\"/></div>"));
    auto* a = dynamic_cast<CBkIcon*>(host.Find(1));
    ASSERT_NE(a, nullptr);
    HICON own = CBkIcon::ShellIcon(folder.string());
    ASSERT_NE(own, nullptr);
    // An icon of its own (not the cache's): a copy through the shell again.
    SHFILEINFOW info{};
    const std::u16string wide = vireola::Utf8ToUtf16(folder.string());
    ASSERT_NE(SHGetFileInfoW(wide.c_str(), 0, &info, sizeof info, SHGFI_ICON), 0u);
    a->SetIcon(info.hIcon, TRUE);
    // A clone shares it: destroying the original leaves the clone's icon whole.
    auto* clone = dynamic_cast<CBkIcon*>(static_cast<CBkWnd*>(a)->Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetIcon(), info.hIcon);
    a->SetIconFromPath(wide.c_str());  // the original lets go of it
    EXPECT_EQ(a->GetIcon(), own);
    EXPECT_EQ(Centre(info.hIcon), kOpaqueRed);
    delete clone;  // the last holder destroys it
    EXPECT_EQ(Centre(info.hIcon), 0u);
    EXPECT_EQ(Centre(own), kOpaqueRed);  // the cache's icon is never destroyed by elements
}

}  // namespace
