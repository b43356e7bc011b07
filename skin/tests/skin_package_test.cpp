// The built skin package "skin.zip" beside the program: read the way the program reads it (Settings
// library, then the skin framework), checked for consistency, and the main window drawn from it.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "UILibs/ui_base/windows/bk_dialog.h"
#include "UILibs/ui_base/effects/bk_effect.h"
#include "UILibs/ui_base/bkres/bk_skin_pool.h"
#include "UILibs/ui_base/bkres/bk_res_manager.h"
#include "UILibs/ui_base/bkres/bk_zip_package.h"
#include "platform/com/objbase.h"
#include "platform/ui/ui_test.h"
#include "platform/ui/winuser.h"
#include "skin/tests/package_check.h"
#include "common/zip_writer.h"

namespace {

using skincheck::Lookup;
using skincheck::RowContract;

// Every element that application code looks up by id, with the tags its code casts to.
const Lookup kLookups[] = {
    // main window: title bar
    {"main.xml", 10001, "imgbtn", 0},
    {"main.xml", 10002, "imgbtn", 0},
    {"main.xml", 10003, "text", 0},
    {"main.xml", 10004, "imgbtn", 0},
    {"main.xml", 10005, "imgbtn", 0},
    // the playing song, transport and switches
    {"main.xml", 11001, "imgbtn", 0},
    {"main.xml", 11002, "imgbtn", 0},
    {"main.xml", 11003, "imgbtn", 0},
    {"main.xml", 11004, "imgbtn", 0},
    {"main.xml", 11005, "imgbtn", 0},
    {"main.xml", 11006, "imgbtn", 0},
    {"main.xml", 11007, "imgbtn", 0},
    {"main.xml", 11008, "imgbtn", 0},
    {"main.xml", 11009, "imgbtn", 0},
    {"main.xml", 11010, "imgbtn", 0},
    {"main.xml", 11011, "imgbtn", 0},
    {"main.xml", 11012, "imgbtn", 0},
    {"main.xml", 11101, "text", 0},
    {"main.xml", 11102, "text", 0},
    {"main.xml", 11103, "text", 0},
    {"main.xml", 11201, "slider", 0},
    {"main.xml", 11202, "slider", 0},
    {"main.xml", 11301, "imgbtn", 0},
    {"main.xml", 11302, "imgbtn", 0},
    {"main.xml", 11303, "imgbtn", 0},
    {"main.xml", 11304, "imgbtn", 0},
    {"main.xml", 11305, "imgbtn", 0},
    {"main.xml", 11306, "imgbtn", 0},
    {"main.xml", 11307, "imgbtn", 0},
    // advert
    {"main.xml", 11401, "div", 0},
    {"main.xml", 11402, "div", 0},
    {"main.xml", 11403, "imgbtn", 11402},
    {"main.xml", 11404, "imgbtn", 11402},
    // tabs and pages
    {"main.xml", 12101, "imgbtn", 0},
    {"main.xml", 12102, "imgbtn", 0},
    {"main.xml", 12103, "imgbtn", 0},
    {"main.xml", 12002, "div", 0},
    {"main.xml", 12050, "div", 12002},
    {"main.xml", 12051, "text", 12050},
    {"main.xml", 12010, "file div", 12002},
    {"main.xml", 12011, "list_ex", 12010},
    {"main.xml", 12012, "imgbtn", 12010},
    {"main.xml", 12013, "imgbtn", 12010},
    {"main.xml", 12014, "text", 12010},
    {"main.xml", 12015, "div", 12010},
    {"main.xml", 12016, "imgbtn", 12015},
    {"main.xml", 12020, "file div", 12002},
    {"main.xml", 12021, "list", 12027},
    {"main.xml", 12022, "list_ex", 12027},
    {"main.xml", 12023, "text", 12027},
    {"main.xml", 12024, "div", 12027},
    {"main.xml", 12025, "edit", 12021},
    {"main.xml", 12026, "div", 12020},
    {"main.xml", 12027, "div", 12020},
    {"main.xml", 12028, "imgbtn", 12026},
    {"main.xml", 12030, "file div", 12002},
    {"main.xml", 12031, "list", 12042},
    {"main.xml", 12032, "list_ex", 12043},
    {"main.xml", 12033, "imgbtn", 12042},
    {"main.xml", 12034, "text", 12042},
    {"main.xml", 12035, "div", 12041},
    {"main.xml", 12036, "div", 12042},
    {"main.xml", 12037, "div", 12041},
    {"main.xml", 12038, "div", 12042},
    {"main.xml", 12039, "imgbtn", 12037},
    {"main.xml", 12040, "imgbtn", 12038},
    {"main.xml", 12041, "div", 12030},
    {"main.xml", 12042, "div", 12030},
    {"main.xml", 12043, "div", 12042},
    // back window
    {"main_back.xml", 11001, "imgbtn", 0},
    // service page window: frame and tabs
    {"browser.xml", 20001, "imgbtn", 0},
    {"browser.xml", 20002, "imgbtn", 0},
    {"browser.xml", 20003, "imgbtn", 0},
    {"browser.xml", 20004, "imgbtn", 0},
    {"browser.xml", 21000, "imgbtn", 0},
    {"browser.xml", 22000, "imgbtn", 0},
    {"browser.xml", 24000, "imgbtn", 0},
    {"browser.xml", 23001, "check", 0},
    // online music page
    {"browser.xml", 21001, "div", 0},
    {"browser.xml", 21002, "div", 21001},
    {"browser.xml", 21003, "realctrl", 21001},
    {"browser.xml", 21004, "imgbtn", 21002},
    {"browser.xml", 21005, "link", 0},
    // download page
    {"browser.xml", 22001, "div", 0},
    {"browser.xml", 22002, "imgbtn button", 22001},
    {"browser.xml", 22003, "list", 22001},
    {"browser.xml", 22004, "list", 22001},
    {"browser.xml", 22005, "list", 22001},
    // lyric page
    {"browser.xml", 24001, "div", 0},
    {"browser.xml", 24002, "text", 24010},
    {"browser.xml", 24003, "text", 24010},
    {"browser.xml", 24004, "text", 24010},
    {"browser.xml", 24005, "realctrl", 24001},
    {"browser.xml", 24006, "link", 24010},
    {"browser.xml", 24010, "div", 24001},
    {"browser.xml", 24020, "div", 24001},
    {"browser.xml", 24021, "link", 24001},
    {"browser.xml", 24022, "text", 24001},
    {"browser.xml", 24030, "div", 24001},
    // settings dialog: frame, tab control and tab labels
    {"setting.xml", 30001, "imgbtn", 0},
    {"setting.xml", 30002, "imgbtn", 0},
    {"setting.xml", 30003, "imgbtn", 0},
    {"setting.xml", 30004, "imgbtn", 0},
    {"setting.xml", 30005, "tabcontrol", 0},
    {"setting.xml", 35101, "text", 30005},
    {"setting.xml", 35102, "text", 30005},
    {"setting.xml", 35106, "text", 30005},
    {"setting.xml", 35103, "text", 30005},
    {"setting.xml", 35104, "text", 30005},
    // settings pages
    {"setting.xml", 31106, "check", 30005},
    {"setting.xml", 31101, "check", 30005},
    {"setting.xml", 31102, "check", 30005},
    {"setting.xml", 31201, "check", 30005},
    {"setting.xml", 31104, "radio", 30005},
    {"setting.xml", 31105, "radio", 30005},
    {"setting.xml", 31202, "text", 30005},
    {"setting.xml", 31203, "link", 30005},
    {"setting.xml", 32101, "combobox_ex", 30005},
    {"setting.xml", 32201, "combobox_ex", 30005},
    {"setting.xml", 32301, "combobox_ex", 30005},
    {"setting.xml", 36101, "combobox_ex", 30005},
    {"setting.xml", 36201, "combobox_ex", 30005},
    {"setting.xml", 36301, "combobox_ex", 30005},
    {"setting.xml", 33101, "combobox_ex", 30005},
    {"setting.xml", 32401, "imgbtn", 30005},
    {"setting.xml", 33102, "check", 30005},
    {"setting.xml", 33104, "edit", 30005},
    {"setting.xml", 33105, "imgbtn", 30005},
    {"setting.xml", 33310, "radio", 30005},
    {"setting.xml", 33311, "radio", 30005},
    {"setting.xml", 33312, "radio", 30005},
    {"setting.xml", 34101, "check", 30005},
    {"setting.xml", 34102, "imgbtn", 30005},
    {"setting.xml", 34103, "text", 30005},
    {"setting.xml", 34104, "text", 30005},
    {"setting.xml", 34107, "text", 30005},
    {"setting.xml", 34108, "text", 30005},
    {"setting.xml", 34105, "img", 30005},
    {"setting.xml", 34106, "imgbtn", 30005},
    {"setting.xml", 34109, "link", 30005},
    // update dialogs
    {"online_update.xml", 41001, "imgbtn", 0},
    {"online_update.xml", 41002, "imgbtn", 0},
    {"online_update.xml", 41003, "imgbtn", 0},
    {"online_update.xml", 41004, "text", 0},
    {"update_install.xml", 51001, "imgbtn", 0},
    {"update_install.xml", 51002, "imgbtn", 0},
    {"update_install.xml", 51003, "imgbtn", 0},
    // web panes
    {"promo_pane.xml", 60001, "imgbtn", 0},
    {"promo_pane.xml", 60005, "realctrl", 0},
    {"user_login.xml", 50001, "imgbtn", 0},
    {"user_login.xml", 50005, "realctrl", 0},
    {"report_pane.xml", 40001, "imgbtn", 0},
    {"report_pane.xml", 40005, "realctrl", 0},
};

// Play-list rows: favourite marks and the local-file mark; "title - artist"; duration, add and
// download. Channel rows: name and a hidden identifier. Favourite list rows: name and the box of
// the rename edit.
const RowContract kRows[] = {
    {"main.xml",
     12011,
     {"imgbtn button|imgbtn button|img imgbtn", "text", "text|imgbtn button|imgbtn button"}},
    {"main.xml",
     12022,
     {"imgbtn button|imgbtn button|img imgbtn", "text", "text|imgbtn button|imgbtn button"}},
    {"main.xml",
     12032,
     {"imgbtn button|imgbtn button|img imgbtn", "text", "text|imgbtn button|imgbtn button"}},
    {"main.xml", 12021, {"text|div"}},
    {"main.xml", 12031, {"text|text"}},
    // Download tab list: label space, count and its background. Downloading rows: state icons, song,
    // progress and size; state actions and delete. Downloaded rows: song, size, date.
    {"browser.xml", 22003, {"div|text|img div"}},
    {"browser.xml", 22004, {"div|text|progress|text", "div|imgbtn button"}},
    {"browser.xml", 22005, {"text", "text", "text"}},
};

// Pairs of main-window elements that share one place, only one of them showing at a time. The
// window moves the advert's neighbour 11401 out of its way whenever the advert shows.
const std::pair<int, int> kSharedPlaces[] = {
    {11002, 11003}, {11006, 11009}, {11010, 11011}, {11007, 11008}, {10002, 10003}, {11401, 11402},
};

std::string Joined(const std::vector<std::string>& problems) {
    std::string all;
    for (const std::string& p : problems)
        all += "\n  " + p;
    return all;
}

// Reads the package once, the way the program does: through the Settings library's stream, into
// the framework's cache, then its descriptions in order.
class SkinPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        BkZipPackage package;
        ZipReader* reader = package.Load(u"skin.zip");
        loaded_ = reader != nullptr;
        if (loaded_) {
            BkResManager::ClearCache();
            cached_ = BkResManager::_CacheAllZipItems(reader);
            BkLoadAllResources();
        }
        package.Close();
        CoUninitialize();
        const std::string path = BinFolder() + "/skin.zip";
        std::ifstream in(path, std::ios::binary);
        std::ostringstream zip;
        zip << in.rdbuf();
        whole_ = skincheck::ReadPackage(zip.str(), &items_);
    }

    static std::string BinFolder() { return VIREOLA_BIN_DIR; }

    static skincheck::Package Checked() { return skincheck::Package(items_, {}); }

    static bool loaded_;
    static bool cached_;
    static bool whole_;
    static skincheck::Items items_;
};
bool SkinPackage::loaded_ = false;
bool SkinPackage::cached_ = false;
bool SkinPackage::whole_ = false;
skincheck::Items SkinPackage::items_;

TEST_F(SkinPackage, LoadsThroughTheSettingsLibraryAndTheFramework) {
    ASSERT_TRUE(loaded_);
    EXPECT_TRUE(cached_);
    ASSERT_TRUE(whole_);

    // Every skin, style and text the descriptions declare is one the framework now holds.
    TiXmlDocument skins, styles, strings, effects;
    skins.Parse(items_["skin.xml"].c_str());
    size_t count = 0;
    for (TiXmlElement* e = skins.RootElement()->FirstChildElement(); e;
         e = e->NextSiblingElement(), ++count) {
        CBkSkinBase* skin = BkSkinPool::GetSkin(e->Attribute("name"));
        ASSERT_NE(skin, nullptr) << e->Attribute("name");
        EXPECT_TRUE(skin->IsClass(e->Value())) << e->Attribute("name");
    }
    EXPECT_GT(count, 40u);
    strings.Parse(items_["string.xml"].c_str());
    for (TiXmlElement* s = strings.RootElement()->FirstChildElement("s"); s; s = s->NextSiblingElement("s")) {
        LPCWSTR text = BkString::GetString(static_cast<UINT>(std::atoi(s->Attribute("id"))));
        ASSERT_NE(text, nullptr) << s->Attribute("id");
        EXPECT_NE(std::u16string(text), u"") << s->Attribute("id");
    }
    styles.Parse(items_["style.xml"].c_str());
    for (TiXmlElement* c = styles.RootElement()->FirstChildElement("class"); c;
         c = c->NextSiblingElement("class"))
        EXPECT_EQ(BkStyle::GetStyle(c->Attribute("name")).m_strName, c->Attribute("name"));
    effects.Parse(items_["effect.xml"].c_str());
    for (TiXmlElement* e = effects.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement())
        EXPECT_NE(BkEffect::Lookup(e->Attribute("name")), nullptr) << e->Attribute("name");
}

TEST_F(SkinPackage, EverythingNamedExistsAndEveryLayoutParses) {
    ASSERT_TRUE(whole_);
    const skincheck::Package package = Checked();
    EXPECT_EQ(Joined(package.CheckDescriptions()), "");
    EXPECT_EQ(Joined(package.CheckImages()), "");
    EXPECT_EQ(Joined(package.CheckLayouts()), "");
    const std::vector<std::string> windows = package.Windows();
    for (const char* window :
         {"main.xml", "main_back.xml", "eq.xml", "browser.xml", "setting.xml", "online_update.xml",
          "update_install.xml", "promo_pane.xml", "user_login.xml", "report_pane.xml"})
        EXPECT_NE(std::find(windows.begin(), windows.end(), window), windows.end()) << window;
}

TEST_F(SkinPackage, ElementsTheProgramLooksUpAreWhereItLooks) {
    ASSERT_TRUE(whole_);
    const skincheck::Package package = Checked();
    EXPECT_EQ(Joined(package.CheckLookups(kLookups)), "");
    EXPECT_EQ(Joined(package.CheckRowContracts(kRows)), "");
}

// The desktop lyric bar's own archive: the bar and every button in its four states, at their sizes.
TEST(LyricBarPictures, EveryButtonInEveryState) {
    std::ifstream in(VIREOLA_LYRIC_PICTURES, std::ios::binary);
    std::ostringstream zip;
    zip << in.rdbuf();
    skincheck::Items items;
    ASSERT_TRUE(skincheck::ReadPackage(zip.str(), &items));
    std::set<std::string> expected{"screen_lrc/screen_lrc_bg.png"};
    for (const char* button : {"prev", "play", "pause", "next", "zoom-", "zoom+", "color", "set", "close"})
        for (const char* state : {"", "2", "3", "4"})
            expected.insert(std::string("screen_lrc/desk_") + button + state + ".png");
    std::set<std::string> names;
    for (const auto& [name, bytes] : items) {
        names.insert(name);
        int w = 0, h = 0;
        ASSERT_TRUE(skincheck::PngSize(bytes, &w, &h)) << name;
        EXPECT_EQ(w, name == "screen_lrc/screen_lrc_bg.png" ? 256 : 28) << name;
        EXPECT_EQ(h, 28) << name;
    }
    EXPECT_EQ(names, expected);
}

// The program's icon at every size its windows and the notification area ask for, and as icon group
// 131 beside the program.
TEST(ProgramIcon, EverySizeAndTheIconGroup) {
    auto size = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        int w = 0, h = 0;
        return skincheck::PngSize(bytes.str(), &w, &h) && w == h ? w : 0;
    };
    const std::string bin = VIREOLA_BIN_DIR;
    for (int px : {16, 32, 48, 256})
        EXPECT_EQ(size(bin + "/icons/vireola_" + std::to_string(px) + ".png"), px);
    EXPECT_EQ(size(bin + "/vireola.res/icon/131.png"), 256);
}

// The checks find what they look for: a package with faults of each kind.
TEST_F(SkinPackage, TheChecksReportFaults) {
    ASSERT_TRUE(whole_);
    skincheck::Items broken = items_;
    broken.erase("img/btn_play@2x.png");
    broken.erase("page_radio.xml");
    std::string& main = broken["main.xml"];
    main.replace(main.find("skin=\"btn_close\""), 16, "skin=\"btn_gone\"");
    main.replace(main.find("%str2%"), 6, "%str999%");
    main.replace(main.find("id=\"11201\""), 10, "id=\"11101\"");
    const skincheck::Package package(broken, {});
    const std::string images = Joined(package.CheckImages());
    EXPECT_NE(images.find("img/btn_play.png: no 2x picture"), std::string::npos) << images;
    const std::string layouts = Joined(package.CheckLayouts());
    for (const char* fault : {"includes page_radio.xml, which is not in the package", "unknown skin btn_gone",
                              "%str999% is not in string.xml", "id also used by"})
        EXPECT_NE(layouts.find(fault), std::string::npos) << fault << layouts;
    const std::string lookups = Joined(package.CheckLookups(kLookups));
    for (const char* fault : {"element 11201 is missing", "element 12031 is not inside 12042"})
        EXPECT_NE(lookups.find(fault), std::string::npos) << fault << lookups;
}

class MainWindow : public SkinPackage {
protected:
    void SetUp() override {
        vireola::ui::test::ResetAll();
        vireola::ui::test::UseManualClock();
    }
    void TearDown() override { vireola::ui::test::ResetAll(); }
};

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom && inner.right > inner.left && inner.bottom > inner.top;
}

bool Overlap(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The main window drawn from the package at its default size, saved beside the tests as
// "main_window.png" for a look by eye.
TEST_F(MainWindow, DrawsFromThePackageWithEveryElementInside) {
    ASSERT_TRUE(loaded_);
    CBkDialog dialog;
    HWND hwnd = dialog.CreateAndShow(u"main.xml", nullptr);
    ASSERT_NE(hwnd, nullptr);
    UpdateWindow(hwnd);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);

    int w = 0, h = 0;
    const std::vector<uint32_t> pixels = vireola::ui::test::ClientPixels(hwnd, &w, &h);
    EXPECT_EQ(w, 360);
    EXPECT_EQ(h, 640);
    EXPECT_TRUE(vireola::ui::test::WritePng(hwnd, BinFolder() + "/main_window.png"));
    // Not blank: a dark background with the accent, text and icons drawn over it.
    std::set<uint32_t> colours(pixels.begin(), pixels.end());
    EXPECT_GT(colours.size(), 200u);
    const auto bright = std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) {
        return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) > 3 * 160;
    });
    EXPECT_GT(bright, 500);

    // Every element the window looks up lies inside it; the window's own controls overlap only
    // where two of them take turns in one place.
    const RECT client{0, 0, w, h};
    std::vector<std::pair<int, RECT>> controls;
    for (const Lookup& l : kLookups) {
        if (std::string(l.layout) != "main.xml" || l.id == 12025)  // the rename edit lives in list rows
            continue;
        CBkWnd* element = dialog.FindChildByCmdID(l.id);
        ASSERT_NE(element, nullptr) << l.id;
        const RECT rc = *element->GetRectPtr();
        EXPECT_TRUE(Inside(rc, client))
            << l.id << " at " << rc.left << "," << rc.top << "," << rc.right << "," << rc.bottom;
        if ((l.id < 12000 || l.id > 12100) && l.within == 0)
            controls.emplace_back(l.id, rc);
    }
    auto container = [](int id) { return id == 11401; };
    auto shared = [](int a, int b) {
        return std::any_of(std::begin(kSharedPlaces), std::end(kSharedPlaces), [&](const auto& p) {
            return (p.first == a && p.second == b) || (p.first == b && p.second == a);
        });
    };
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t k = i + 1; k < controls.size(); ++k) {
            const auto& [a, ra] = controls[i];
            const auto& [b, rb] = controls[k];
            if ((container(a) && Inside(rb, ra)) || (container(b) && Inside(ra, rb)))
                continue;
            EXPECT_TRUE(!Overlap(ra, rb) || shared(a, b)) << a << " overlaps " << b;
        }
    dialog.Destroy();
}

// A package with an item missing still gives the main window: the missing picture draws nothing and
// the missing page is left out, the rest stays.
TEST_F(MainWindow, OpensWithAnItemMissing) {
    ASSERT_TRUE(whole_);
    auto cache = [](const skincheck::Items& items) {
        std::vector<ZipEntry> entries;
        for (const auto& [name, bytes] : items)
            entries.push_back({name, bytes});
        const std::vector<uint8_t> zip = BuildZip(entries);
        ZipReader* reader = ZipReader::OpenFromMemory(zip.data(), static_cast<uint32_t>(zip.size()));
        ASSERT_NE(reader, nullptr);
        BkResManager::ClearCache();
        ASSERT_TRUE(BkResManager::_CacheAllZipItems(reader));
        ZipReader::Close(reader);
        BkLoadAllResources();
    };
    skincheck::Items partial = items_;
    partial.erase("img/btn_play.png");
    partial.erase("page_radio.xml");
    cache(partial);
    {
        CBkDialog dialog;
        ASSERT_NE(dialog.CreateAndShow(u"main.xml", nullptr), nullptr);
        EXPECT_NE(dialog.FindChildByCmdID(11002), nullptr);
        EXPECT_NE(dialog.FindChildByCmdID(12011), nullptr);
        EXPECT_EQ(dialog.FindChildByCmdID(12031), nullptr);
        dialog.Destroy();
    }
    cache(items_);
}

// Every window of the package opens in the framework and draws something; each is saved as
// "skin_<layout>.png" beside the tests.
TEST_F(MainWindow, EveryWindowOpensAndDraws) {
    ASSERT_TRUE(whole_);
    for (const std::string& layout : Checked().Windows()) {
        SCOPED_TRACE(layout);
        CBkDialog dialog;
        const std::u16string name(layout.begin(), layout.end());
        HWND hwnd = dialog.CreateAndShow(name.c_str(), nullptr);
        ASSERT_NE(hwnd, nullptr);
        UpdateWindow(hwnd);
        int w = 0, h = 0;
        const std::vector<uint32_t> pixels = vireola::ui::test::ClientPixels(hwnd, &w, &h);
        EXPECT_GT(std::set<uint32_t>(pixels.begin(), pixels.end()).size(), 20u);
        EXPECT_TRUE(vireola::ui::test::WritePng(
            hwnd, BinFolder() + "/skin_" + layout.substr(0, layout.size() - 4) + ".png"));
        dialog.Destroy();
    }
}

}  // namespace
