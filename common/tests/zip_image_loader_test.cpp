/*
 * Checks that the loader turns archive items into pictures, keeps each under the name it was asked
 * for, and gives nothing when the archive cannot be opened. The helpers make real PNG data and
 * write archives to a temporary folder, because the loader takes a path. ExtractCount tells a kept
 * answer from a fresh read.
 */
#include "common/zip_image_loader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/zip_writer.h"
#include "platform/gdiplus/gdiplus.h"
#include "testing/image_builder.h"
#include "testing/temp_folder.h"

namespace {

using vireola::testing::TempFolder;

std::u16string Write(const TempFolder& temp, const char* name, const std::vector<uint8_t>& bytes) {
    const auto path = temp / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string text = path.string();
    // Widens byte by byte, which holds for ASCII paths.
    return std::u16string(text.begin(), text.end());
}

std::string Png(int w, int h) {
    // One opaque colour throughout; the tests look at the size alone.
    const auto png =
        vireola::testing::MakePng(w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h, 0xFF102030));
    return std::string(png.begin(), png.end());
}

TEST(ZipImageLoaderTest, ExtractsAnItemOnceAndKeepsItsNameAsAsked) {
    TempFolder temp;
    CZipImageLoader loader(Write(temp, "pictures.zip",
                                 BuildZip({{"menu_sep.png", Png(108, 1)},
                                           {"menu_arrow.png", Png(7, 10)},
                                           {"broken.png", "not a picture"}})));
    ASSERT_TRUE(loader.HasArchive());
    auto first = loader.GetImage(u"menu_sep.png");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetWidth(), 108u);
    EXPECT_EQ(first->GetHeight(), 1u);
    EXPECT_EQ(loader.GetImage(u"menu_sep.png"), first);
    EXPECT_EQ(loader.ExtractCount(), 1);
    // Another spelling finds the item (the archive ignores case) but is a picture of its own.
    auto upper = loader.GetImage(u"MENU_SEP.PNG");
    ASSERT_TRUE(upper);
    EXPECT_NE(upper, first);
    EXPECT_EQ(loader.ExtractCount(), 2);
    // A missing item and one that is no picture give nothing; the broken one is not read again.
    EXPECT_FALSE(loader.GetImage(u"missing.png"));
    EXPECT_FALSE(loader.GetImage(u"broken.png"));
    EXPECT_FALSE(loader.GetImage(u"broken.png"));
    // The missing name added nothing and the broken item added one, 2 to 3; its second request
    // added none, so a failed decode is remembered too.
    EXPECT_EQ(loader.ExtractCount(), 3);
}

TEST(ZipImageLoaderTest, AMissingOrDamagedArchiveGivesNoPictures) {
    TempFolder temp;
    std::vector<uint8_t> garbage(1000, 0x5A);
    auto damaged = BuildZip({{"menu_sep.png", Png(108, 1)}});
    // Without a comment the end record is 22 bytes, so cutting 30 also takes the last 8 bytes of
    // the central directory.
    damaged.resize(damaged.size() - 30);  // the end record cut off
    for (const std::u16string& path :
         {std::u16string(), Write(temp, "garbage.zip", garbage), Write(temp, "empty.zip", {}),
          Write(temp, "cut.zip", damaged), std::u16string(u"/nonexistent/pictures.zip")}) {
        CZipImageLoader loader(path);
        EXPECT_FALSE(loader.HasArchive());
        EXPECT_FALSE(loader.GetImage(u"menu_sep.png"));
    }
    EXPECT_EQ(std::u16string(CZipImageLoader::ArchiveFileName(203)), u"screen_lrc.zip");
    EXPECT_EQ(std::u16string(CZipImageLoader::ArchiveFileName(201)), u"widgets.zip");
    // An unknown id gives null, which must be checked before a string is made from it.
    EXPECT_EQ(CZipImageLoader::ArchiveFileName(7), nullptr);
}

}  // namespace
