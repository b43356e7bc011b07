/*
 * Builds zip packages in memory, feeds them to the resource classes and checks which strings,
 * skins, styles, effects, fonts and images come out. The first test takes the long way, through an
 * archive on disk, an environment variable and COM; later ones put a package straight into the
 * cache with CachePackage or pass XML text to a loader. The cache and the pools are reached
 * through static calls and outlive a single test, so a test loads its own content before it looks
 * anything up. The XML constants mix good elements with ones the loaders must skip.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "UILibs/ui_base/effects/bk_effect.h"
#include "UILibs/ui_base/bkres/bk_skin_pool.h"
#include "UILibs/ui_base/bkres/bk_png_pool.h"
#include "UILibs/ui_base/bkres/bk_res_manager.h"
#include "UILibs/ui_base/bkres/bk_zip_package.h"
#include "UILibs/ui_base/tests/skin_fixture.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/ui/winuser.h"
#include "testing/image_builder.h"

namespace {

using namespace skintest;

// Trace lines go to standard error, where a test can read the order of what was asked for. Set
// before anything traces: the setting is read once.
const bool kTracesToStandardError = setenv("VIREOLA_DEBUG", "+output", 1) == 0;

// Id 1 appears twice and the later text wins; the s without an id and the x element add nothing.
// The escaped bytes are UTF-8 for the two characters U+64AD and U+653E expected from GetString(2).
const char kStrings[] =
    "<string><s id=\"1\">Play</s><s id=\"7\"/><s>no id</s><x id=\"9\">skipped</x>"
    "<s id=\"1\">Play again</s><s id=\"2\">\xE6\x92\xAD\xE6\x94\xBE</s></string>";
// An unknown kind and a png without a name make no skin. Twice and twice differ only in case and
// so name one skin.
const char kSkins[] =
    "<skins><png name=\"bg\" src=\"bands.png\" subwidth=\"4\"/><color name=\"c\"/>"
    "<unknown name=\"u\"/><png src=\"bands.png\"/><color name=\"Twice\" border_width=\"1\"/>"
    "<color name=\"twice\" border_width=\"2\"/></skins>";
// One skin of every kind the factory makes, each drawing something visible on white.
const char kEveryKind[] =
    "<skins><imglst name=\"k_imglst\" src=\"bands.png\" subwidth=\"4\"/><color name=\"k_color\"/>"
    "<gradation name=\"k_gradation\" from=\"000000\" to=\"0000FF\"/><png name=\"k_png\" src=\"bands.png\"/>"
    "<gif name=\"k_gif\" src=\"anim.gif\"/><button name=\"k_button\" src=\"bands.png\" subwidth=\"4\"/>"
    "<background name=\"k_background\" src_c=\"bands.png\"/><tile name=\"k_tile\" src_c=\"bands.png\"/>"
    "<bgborder name=\"k_bgborder\" cr_background=\"00FF00\" alpha=\"255\"/>"
    "<progress name=\"k_progress\" src=\"bands.png\" fixed_size=\"2\"/>"
    "<scroll name=\"k_scroll\" bg=\"bands.png\" arrow1=\"red4.png\" arrow2=\"blue4.png\"/>"
    "<edit name=\"k_edit\"/></skins>";

// The two title elements add up to one style. The cursor name pointer is not recognised, so the
// class odd keeps the arrow.
const char kStyles[] =
    "<style><class name=\"title\" crtext=\"FF0000\"/><class name=\"title\" font=\"104\"/>"
    "<class name=\"link\" cursor=\"hand\" margin=\"3\"/><class name=\"odd\" cursor=\"pointer\"/>"
    "<class crtext=\"00FF00\"/><other name=\"x\"/></style>";
// Numbers go to accepted elements in file order: slide 1, bare-sprite 2, bare-scroll 3, bare-turn
// 4, roll 5, later 6. The bogus kind and the sprite without a name are skipped. The position of
// roll, after slide but before later, decides which of its two references resolves.
const char kEffects[] =
    "<effects><effect-move name=\"slide\" step-horz=\"8\" frame-interval=\"20\"/>"
    "<effect-sprite name=\"bare-sprite\"/><effect-scroll name=\"bare-scroll\"/>"
    "<effect-turnpage3 name=\"bare-turn\"/>"
    "<effect-bogus name=\"b\"/><effect-sprite src=\"bands.png\"/>"
    "<effect-scroll name=\"roll\" effect-start=\"slide\" effect-end=\"later\" type=\"vert-expand\"/>"
    "<effect-turnpage name=\"later\" type=\"next\" zoom=\"2\"/></effects>";

// The four description files sit at the top level under the names BkLoadAllResources asks for. The
// second skin file has a folder in its name, so it stays apart from skin.xml and can be loaded by
// itself later.
std::vector<ZipEntry> FullPackage() {
    return {
        {"string.xml", kStrings},
        {"skin.xml", kSkins},
        {"style.xml", kStyles},
        {"effect.xml", kEffects},
        {"bands.png", Bytes(vireola::testing::MakeBandsPng(4, 4, {kArgbRed, kArgbGreen, kArgbBlue}))},
        {"anim.gif", Bytes(vireola::testing::MakeThreeFrameGif())},
        // Four sub-images of one colour each: the arrows of the scroll skin.
        {"red4.png", Bytes(vireola::testing::MakeBandsPng(8, 8, {kArgbRed, kArgbRed, kArgbRed, kArgbRed}))},
        {"blue4.png",
         Bytes(vireola::testing::MakeBandsPng(8, 8, {kArgbBlue, kArgbBlue, kArgbBlue, kArgbBlue}))},
        {"kinds/skin.xml", kEveryKind}};
}

// The package reaches the framework only through the Settings library, activated by the manifest.
TEST(SkinResources, LoadsThePackageFromTheSettingsLibraryInOrder) {
    const std::string path = testing::TempDir() + "skin_" + std::to_string(getpid()) + ".zip";
    {
        const std::vector<uint8_t> zip = BuildZip(FullPackage());
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the package is opened.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(zip.data()), zip.size());
    }
    // The archive's path is passed on only through this variable, so it must be set before
    // package.Load.
    setenv("VIREOLA_SKIN", path.c_str(), 1);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        // The inner scope destroys the package before CoUninitialize runs.
        BkZipPackage package;
        EXPECT_EQ(package.Load(u""), nullptr);
        ZipReader* reader = package.Load(u"skin.zip");
        ASSERT_NE(reader, nullptr);
        BkResManager::ClearCache();
        ASSERT_TRUE(BkResManager::_CacheAllZipItems(reader));
        BkLoadAllResources();
        package.Close();
        EXPECT_EQ(package.Reader(), nullptr);
    }
    CoUninitialize();
    unsetenv("VIREOLA_SKIN");
    std::remove(path.c_str());

    // Served from the cache after the archive is gone.
    std::string text;
    EXPECT_TRUE(BkResManager::LoadResourceXml(u"skin.xml", text));
    EXPECT_EQ(text, kSkins);

    EXPECT_EQ(std::u16string(BkString::GetString(1)), u"Play again");
    EXPECT_EQ(std::u16string(BkString::GetString(2)), u"\u64AD\u653E");
    EXPECT_EQ(std::u16string(BkString::GetString(7)), u"");
    EXPECT_EQ(BkString::GetString(9), nullptr);

    EXPECT_NE(BkSkinPool::GetSkin("bg"), nullptr);
    EXPECT_TRUE(BkSkinPool::GetSkin("bg")->IsClass("png"));
    EXPECT_EQ(BkSkinPool::GetSkin("u"), nullptr);
    EXPECT_EQ(BkSkinPool::GetSkin("BG"), BkSkinPool::GetSkin("bg"));  // names compare without case

    const BkStyle& title = BkStyle::GetStyle("title");
    EXPECT_EQ(title.m_crText, RGB(255, 0, 0));  // the second element keeps what the first set
    // The font attribute is read as hexadecimal: 104 is the key 0x0104.
    EXPECT_EQ(title.m_ftText, BkFontPool::GetFont(0x0104));
    EXPECT_EQ(title.m_crDisabledText, RGB(0xCC, 0xCC, 0xCC));
    EXPECT_EQ(title.m_nAlpha, 254);
    EXPECT_EQ(title.m_nTextAlign, 0x28u);
    EXPECT_EQ(title.m_nLineSpacing, 20);
    EXPECT_EQ(title.m_lpCursorName, IDC_ARROW);
    EXPECT_EQ(BkStyle::GetStyle("link").m_lpCursorName, IDC_HAND);
    EXPECT_EQ(BkStyle::GetStyle("link").m_nMarginX, 3);
    EXPECT_EQ(BkStyle::GetStyle("link").m_nMarginY, 3);
    EXPECT_EQ(BkStyle::GetStyle("odd").m_lpCursorName, IDC_ARROW);
    // An unknown name does not fail: it gives the very object, compared by address, that an empty
    // name gives.
    EXPECT_EQ(&BkStyle::GetStyle("nowhere"), &BkStyle::GetStyle(""));

    ASSERT_EQ(BkEffect::Count(), 6);  // skipped elements take no number
    ASSERT_NE(BkEffect::Lookup("slide"), nullptr);
    EXPECT_EQ(BkEffect::Lookup("slide")->Number(), 1);
    EXPECT_EQ(BkEffect::Lookup("slide")->FrameInterval(), 20);
    EXPECT_EQ(BkEffect::Lookup("slide")->Setting("step-horz"), "8");
    // What an effect leaves out reads as its kind's default; what has none stays empty.
    const struct {
        const char* effect;
        const char* setting;
        const char* value;
    } defaults[] = {
        {"bare-sprite", "frames", "1"}, {"bare-sprite", "aligment", "1"},
        {"bare-sprite", "src", ""},     {"bare-scroll", "frames", "20"},
        {"bare-turn", "rate", "130"},   {"bare-turn", "color-turnpage", "FFFFFF"},
        {"slide", "step-vert", "0"},    {"later", "turnpage-angle", "45"},
    };
    for (const auto& d : defaults) {
        ASSERT_NE(BkEffect::Lookup(d.effect), nullptr) << d.effect;
        EXPECT_EQ(BkEffect::Lookup(d.effect)->Setting(d.setting), d.value) << d.effect << " " << d.setting;
    }
    EXPECT_EQ(BkEffect::Lookup("bare-sprite")->Type(), 1);  // play-once
    EXPECT_EQ(BkEffect::Lookup("bare-scroll")->Type(), 0);
    const CBkEffectObject* roll = BkEffect::Lookup("roll");
    ASSERT_NE(roll, nullptr);
    EXPECT_EQ(roll->Number(), 5);
    EXPECT_EQ(roll->Type(), 3);
    EXPECT_EQ(roll->StartEffect(), BkEffect::Lookup("slide"));
    EXPECT_EQ(roll->EndEffect(), nullptr);  // "later" comes after it in the file
    EXPECT_EQ(BkEffect::Lookup("later")->Type(), 2);

    // Every skin kind of the package draws from the cached images.
    ASSERT_TRUE(BkResManager::LoadResourceXml(u"kinds/skin.xml", text));
    // Loading a skin file clears the pool first, so the checks on bg and u have to come before
    // this line.
    ASSERT_TRUE(BkSkinPool::LoadSkinXmlText(text));
    for (const char* name : {"k_imglst", "k_color", "k_gradation", "k_png", "k_gif", "k_button",
                             "k_background", "k_tile", "k_bgborder", "k_progress"}) {
        CBkSkinBase* skin = BkSkinPool::GetSkin(name);
        ASSERT_NE(skin, nullptr) << name;
        // A fresh surface for each skin, so that paint left by one cannot pass for the work of the
        // next.
        Surface s(16, 8);
        skin->Draw(s.dc(), 0, 0, 16, 8, 0);
        bool painted = false;
        for (int y = 0; y < 8 && !painted; ++y)
            for (int x = 0; x < 16 && !painted; ++x)
                painted = s.At(x, y) != kWhite;
        EXPECT_TRUE(painted) << name;
    }
    auto* scroll = dynamic_cast<CBkSkinScroll*>(BkSkinPool::GetSkin("k_scroll"));
    ASSERT_NE(scroll, nullptr);
    Surface bar(16, 8);
    scroll->DrawBackground(bar.dc(), RECT{0, 0, 16, 8});
    EXPECT_NE(bar.At(1, 1), kWhite);
    // Each arrow from its own image.
    for (int which : {0, 1}) {
        Surface arrow(16, 8);
        scroll->DrawArrow(arrow.dc(), which, RECT{0, 0, 16, 8}, 0);
        EXPECT_EQ(arrow.At(1, 4), which == 0 ? RGB(255, 0, 0) : RGB(0, 0, 255)) << which;
    }
    auto* edit = dynamic_cast<CBkSkinEdit*>(BkSkinPool::GetSkin("k_edit"));
    ASSERT_NE(edit, nullptr);
    // The background is white, so looking for a changed pixel on a white surface could not prove
    // this skin works; its colours are read instead.
    EXPECT_EQ(edit->GetStateColors(0).background, RGB(255, 255, 255));
}

TEST(SkinResources, DescriptionFilesLoadStringsSkinsStylesThenEffects) {
    ASSERT_TRUE(kTracesToStandardError);
    CachePackage({{"unrelated.xml", "<a/>"}});  // every description file is missing: each is traced
    ::testing::internal::CaptureStderr();
    BkLoadAllResources();
    const std::string traced = ::testing::internal::GetCapturedStderr();
    size_t at = 0;
    for (const char* name : {"string.xml", "skin.xml", "style.xml", "effect.xml"}) {
        // Each search starts behind the previous match, so a file traced too early is not found
        // and the order is proved, not just the presence of the names.
        const size_t found = traced.find(std::string("LoadResourceXml()] ") + name, at);
        ASSERT_NE(found, std::string::npos) << name << " after offset " << at << " in:\n" << traced;
        at = found + 1;
    }
}

TEST(SkinResources, CacheKeepsNamesExactlyAndSkipsWhatCannotBeRead) {
    ZipEntry damaged{"third.xml", "<c/>", false};
    damaged.localUncompressed = 99;  // the local header disagrees: the pass ends here
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "<line n=\"" + std::to_string(i) + "\"/>";
    ZipEntry cutShort{"cut.xml", text};
    cutShort.corruptDeflate = true;  // inflate stops part way
    // The order matters. cut.xml and zeros.bin are merely skipped, as empty.xml behind them is
    // still found, while third.xml ends the pass and so keeps after.xml out of the cache.
    CachePackage({{"main.xml", "<a/>"},
                  {"Main.xml", "<b/>"},
                  {"images/", "", false, 0x10},
                  {"images/play.png", "p"},
                  cutShort,
                  {"zeros.bin", std::string(4 << 20, '\0')},  // far more than 200 times the package
                  {"empty.xml", ""},
                  damaged,
                  {"after.xml", "<d/>"}});
    // A marker value: a failed load must leave the caller's string as it was, which the loop below
    // checks after setting it again.
    text = "untouched";
    EXPECT_TRUE(BkResManager::LoadResourceXml(u"main.xml", text));
    EXPECT_EQ(text, "<a/>");
    EXPECT_TRUE(BkResManager::LoadResourceXml(u"Main.xml", text));
    EXPECT_EQ(text, "<b/>");
    EXPECT_TRUE(BkResManager::LoadResourceXml(u"images/play.png", text));
    EXPECT_TRUE(BkResManager::LoadResourceXml(u"empty.xml", text));
    EXPECT_EQ(text, "");
    text = "untouched";
    // In turn: a folder entry, a backslash that is not turned into a slash, a name in the wrong
    // case, a broken stream, an entry that expands too far, the damaged entry, and the one behind
    // it.
    for (const char16_t* missing : {u"images/", u"images\\play.png", u"MAIN.XML", u"cut.xml", u"zeros.bin",
                                    u"third.xml", u"after.xml"}) {
        EXPECT_FALSE(BkResManager::LoadResourceXml(missing, text));
        EXPECT_EQ(text, "untouched");
    }
    Gdiplus::Image* image = nullptr;
    EXPECT_FALSE(BkResManager::LoadResourceImage(nullptr, &image));
    EXPECT_FALSE(BkResManager::_CacheAllZipItems(nullptr));
}

TEST(SkinResources, AFailedSecondLoadKeepsTheFirstReaderWhole) {
    const std::string path = testing::TempDir() + "skin_reload_" + std::to_string(getpid()) + ".zip";
    auto write = [&](const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    write(BuildZip({{"a.xml", "<first/>"}}));
    setenv("VIREOLA_SKIN", path.c_str(), 1);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        BkZipPackage package;
        ZipReader* reader = package.Load(u"skin.zip");
        ASSERT_NE(reader, nullptr);
        // Overwrites the archive while the first reader is open. The extraction below therefore
        // also shows that this reader no longer depends on what the file holds.
        write(std::vector<uint8_t>(100000, 'x'));  // no archive any more
        EXPECT_EQ(package.Load(u"skin.zip"), nullptr);
        ASSERT_EQ(package.Reader(), reader);
        ZipItemInfo info{};
        ASSERT_EQ(ZipReader::GetItem(reader, 0, &info), ZIP_RESULT_OK);
        // The buffer is one byte larger than the item, so produced, not the buffer's size, gives
        // the length of the text.
        std::string data(info.uncompressedSize + 1, '\0');
        uint32_t produced = 0;
        EXPECT_EQ(
            ZipReader::ExtractItem(reader, 0, data.data(), static_cast<uint32_t>(data.size()), &produced),
            ZIP_RESULT_OK);
        EXPECT_EQ(data.substr(0, produced), "<first/>");
    }
    CoUninitialize();
    unsetenv("VIREOLA_SKIN");
    std::remove(path.c_str());
}

TEST(SkinResources, DescriptionFilesWithTheWrongRootLoadNothing) {
    ASSERT_TRUE(BkSkinPool::LoadSkinXmlText(kSkins));
    EXPECT_NE(BkSkinPool::GetSkin("c"), nullptr);
    ASSERT_NE(BkSkinPool::GetSkin("twice"), nullptr);
    EXPECT_EQ(BkSkinPool::GetSkin("twice"), BkSkinPool::GetSkin("Twice"));
    EXPECT_FALSE(BkSkinPool::LoadSkinXmlText("<skin><color name=\"c\"/></skin>"));
    EXPECT_EQ(BkSkinPool::GetSkin("c"), nullptr);  // the pool is cleared first

    EXPECT_FALSE(BkStyle::LoadStyleXmlText("<style><class name=\"a\""));
    EXPECT_EQ(&BkStyle::GetStyle("a"), &BkStyle::GetStyle(""));

    // Empty text, XML that breaks off and a wrong root each fail and leave no effects, even where
    // an element named m was readable.
    for (const char* text :
         {"", "<effects><effect-move name=\"m\"", "<effect><effect-move name=\"m\"/></effect>"}) {
        EXPECT_FALSE(BkEffect::LoadEffectXmlText(text)) << text;
        EXPECT_EQ(BkEffect::Count(), 0) << text;
    }
}

TEST(SkinPools, FontKeysColoursAndHexNumbers) {
    LOGFONTW lf{};
    // The high byte is a signed amount added to the size: 0x02 turns -11 into -13, and 0xFE, which
    // is -2, gives -9. In the low byte, 4 makes the font bold and 1 italic, so 0x05 is both.
    struct FontCase {
        WORD key;
        LONG height;
        LONG weight;
        BYTE italic;
    } fonts[] = {{0x0004, -11, FW_BOLD, 0}, {0x0205, -13, FW_BOLD, 1}, {0xFE00, -9, FW_NORMAL, 0}};
    for (const FontCase& c : fonts) {
        HFONT font = BkFontPool::GetFont(c.key);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font, BkFontPool::GetFont(c.key));
        ASSERT_EQ(GetObjectW(font, sizeof(lf), &lf), static_cast<int>(sizeof(lf)));
        EXPECT_EQ(lf.lfHeight, c.height) << c.key;
        EXPECT_EQ(lf.lfWeight, c.weight) << c.key;
        EXPECT_EQ(lf.lfItalic, c.italic) << c.key;
        EXPECT_EQ(std::u16string(lf.lfFaceName), u"Tahoma");
    }
    // The bold font is the pool's font with bit 4 added to the key: 0x0102 becomes 0x0106.
    EXPECT_EQ(BkFontPool::GetBoldFont(BkFontPool::GetFont(0x0102)), BkFontPool::GetFont(0x0106));
    // This font has the same description as a pool font but was not made by the pool, so
    // GetBoldFont returns it unchanged, and the test has to delete it.
    HFONT foreign = CreateFontIndirectW(&lf);
    EXPECT_EQ(BkFontPool::GetBoldFont(foreign), foreign);
    DeleteObject(foreign);

    // Digits are read in pairs as red, green and blue, and a pair that is not hexadecimal or is
    // incomplete counts as 0. So #FF0000 splits into #F, F0 and 00, giving green 240, and FFF
    // gives red 255 with a lone F dropped.
    struct ColourCase {
        const char* text;
        COLORREF expected;
    } colours[] = {{"FF0000", 0x0000FF},        {"00ff80", RGB(0, 255, 128)}, {"GG0000", 0},
                   {"#FF0000", RGB(0, 240, 0)}, {"FFF", RGB(255, 0, 0)},      {"", 0}};
    for (const ColourCase& c : colours)
        EXPECT_EQ(BkParseColor(c.text), c.expected) << c.text;
    EXPECT_EQ(BkHexToUInt("104", 4), 0x104u);
    // One bad digit makes the whole number 0, whereas digits beyond the given count are just
    // ignored, as in the next line.
    EXPECT_EQ(BkHexToUInt("1x", 4), 0u);
    EXPECT_EQ(BkHexToUInt("12345", 2), 0x12u);
    // A COLORREF keeps red in its lowest byte and ARGB keeps blue there, so the two swap places,
    // and the alpha is set to opaque.
    EXPECT_EQ(BkColorRefToArgb(RGB(1, 2, 3)), 0xFF010203u);
}

TEST(SkinPools, MissingImagesAreAskedForAgain) {
    // A name of its own for each run: the pool keeps what it loaded for the process.
    static int runs = 0;
    const std::string name = "missing" + std::to_string(++runs) + ".png";
    const std::u16string item = vireola::Utf8ToUtf16(name);
    CachePackage({{"bands.png", Bytes(vireola::testing::MakeBandsPng(2, 2, {kArgbRed}))}});
    // This failure must not be remembered: once a package holds the name, the same request
    // succeeds. A loaded image, in contrast, is kept, and the last line gets the same pointer
    // again.
    EXPECT_EQ(BkPngPool::GetImage(item.c_str()), nullptr);
    CachePackage({{name, Bytes(vireola::testing::MakeBandsPng(2, 2, {kArgbRed}))}});
    Gdiplus::Image* image = BkPngPool::GetImage(item.c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), 2u);
    EXPECT_EQ(BkPngPool::GetImage(item.c_str()), image);
}

}  // namespace
