#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/base/utf.h"
#include "platform/kernel/module.h"
#include "platform/ui/icon_pixels.h"
#include "platform/ui/tests/ui_test_support.h"
#include "testing/image_builder.h"

namespace {

HBITMAP Bitmap32(int w, int h, const std::vector<uint32_t>& px) {
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB};
    void* bits = nullptr;
    HBITMAP b = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::copy(px.begin(), px.end(), static_cast<uint32_t*>(bits));
    return b;
}

std::vector<uint32_t> Pixels(HBITMAP b, int* w, int* h) {
    BITMAP bm{};
    GetObjectW(b, sizeof bm, &bm);
    *w = bm.bmWidth;
    *h = bm.bmHeight;
    std::vector<uint32_t> px(static_cast<size_t>(bm.bmWidth) * bm.bmHeight);
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), bm.bmWidth, -bm.bmHeight, 1, 32, BI_RGB};
    HDC dc = CreateCompatibleDC(nullptr);
    GetDIBits(dc, b, 0, bm.bmHeight, px.data(), &bi, DIB_RGB_COLORS);
    DeleteDC(dc);
    return px;
}

TEST(Icons, AlphaIconRoundTripsAndBlendsWhenDrawn) {
    // 2x1: opaque red, half-transparent blue.
    HBITMAP color = Bitmap32(2, 1, {0xFFFF0000u, 0x800000FFu});
    HBITMAP mask = Bitmap32(2, 1, {0xFF000000u, 0xFF000000u});
    ICONINFO ii{TRUE, 0, 0, mask, color};
    HICON icon = CreateIconIndirect(&ii);
    ASSERT_NE(icon, nullptr);
    ICONINFO back{};
    ASSERT_TRUE(GetIconInfo(icon, &back));
    int w = 0, h = 0;
    EXPECT_EQ(Pixels(back.hbmColor, &w, &h), (std::vector<uint32_t>{0xFFFF0000u, 0x800000FFu}));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(Pixels(back.hbmMask, &w, &h)[0] & 0xFFFFFF, 0u);  // black where the icon shows
    DeleteObject(back.hbmColor);
    DeleteObject(back.hbmMask);

    // Drawn onto white in its own size at (1, 1): red stays, the half-transparent blue mixes with white;
    // stretched, it covers the whole rectangle.
    HBITMAP target = Bitmap32(20, 10, std::vector<uint32_t>(200, 0xFFFFFFFFu));
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, target);
    ASSERT_TRUE(DrawIconEx(dc, 1, 1, icon, 0, 0, 0, nullptr, DI_NORMAL));
    auto px = Pixels(target, &w, &h);
    EXPECT_EQ(px[0], 0xFFFFFFFFu);
    EXPECT_EQ(px[20 + 1] & 0xFFFFFF, 0xFF0000u);
    uint32_t mixed = px[20 + 2];
    EXPECT_NEAR(static_cast<int>(mixed & 0xFF), 255, 2);
    EXPECT_NEAR(static_cast<int>((mixed >> 16) & 0xFF), 127, 3);
    ASSERT_TRUE(DrawIconEx(dc, 0, 0, icon, 20, 10, 0, nullptr, DI_NORMAL));
    SelectObject(dc, old);
    DeleteDC(dc);
    px = Pixels(target, &w, &h);
    EXPECT_NE(px[9 * 20 + 19], 0xFFFFFFFFu);

    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(DestroyIcon(icon));
    EXPECT_FALSE(DrawIconEx(nullptr, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
    for (HBITMAP b : {color, mask, target})
        DeleteObject(b);
}

TEST(Icons, ColourWithoutAlphaTakesTheMask) {
    HBITMAP color = Bitmap32(2, 1, {0x0000FF00u, 0x0000FF00u});
    HBITMAP mask = Bitmap32(2, 1, {0xFF000000u, 0xFFFFFFFFu});
    ICONINFO ii{TRUE, 0, 0, mask, color};
    HICON icon = CreateIconIndirect(&ii);
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    ASSERT_TRUE(vireola::ui::ReadIconPixels(icon, &w, &h, &px));
    EXPECT_EQ(px, (std::vector<uint32_t>{0xFF00FF00u, 0u}));
    ii.hbmMask = nullptr;
    EXPECT_EQ(CreateIconIndirect(&ii), nullptr);
    DestroyIcon(icon);
    DeleteObject(color);
    DeleteObject(mask);
}

class LoadImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        png_ = "/tmp/vireola_icon_test_" + std::to_string(getpid()) + ".png";
        std::vector<uint32_t> px(8 * 8, 0xFF00FF00u);
        Write(png_, vireola::testing::MakePng(8, 8, px));
    }
    void TearDown() override { std::remove(png_.c_str()); }
    static void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::string png_;
};

TEST_F(LoadImageTest, FromFileAtTheAskedSize) {
    std::u16string path = vireola::Utf8ToUtf16(png_);
    auto icon = static_cast<HICON>(LoadImageW(nullptr, path.c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE));
    ASSERT_NE(icon, nullptr);
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    ASSERT_TRUE(vireola::ui::ReadIconPixels(icon, &w, &h, &px));
    EXPECT_EQ(w, 16);
    EXPECT_EQ(px[0], 0xFF00FF00u);
    DestroyIcon(icon);
    auto bmp = static_cast<HBITMAP>(LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    ASSERT_NE(bmp, nullptr);
    BITMAP bm{};
    GetObjectW(bmp, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 8);
    DeleteObject(bmp);
    EXPECT_EQ(LoadImageW(nullptr, u"/no/such/file.png", IMAGE_ICON, 16, 16, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(LoadImageW(nullptr, path.c_str(), IMAGE_ICON, 5000, 5000, LR_LOADFROMFILE), nullptr);
}

TEST_F(LoadImageTest, ResourceOfTheExecutableAndSharedIcons) {
    WCHAR exe[4096];
    DWORD n = GetModuleFileNameW(nullptr, exe, 4096);
    std::string dir = vireola::Utf16ToUtf8(std::u16string_view(exe, n)) + ".res";
    mkdir(dir.c_str(), 0755);
    mkdir((dir + "/icon").c_str(), 0755);
    std::vector<uint32_t> px(4 * 4, 0xFF0000FFu);
    Write(dir + "/icon/131.png", vireola::testing::MakePng(4, 4, px));
    auto icon = static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(131), IMAGE_ICON, 16, 16, 0));
    auto shared1 = LoadImageW(nullptr, MAKEINTRESOURCEW(131), IMAGE_ICON, 32, 32, LR_SHARED);
    auto shared2 = LoadImageW(nullptr, MAKEINTRESOURCEW(131), IMAGE_ICON, 32, 32, LR_SHARED);
    std::remove((dir + "/icon/131.png").c_str());
    rmdir((dir + "/icon").c_str());
    rmdir(dir.c_str());
    ASSERT_NE(icon, nullptr);
    EXPECT_NE(shared1, nullptr);
    EXPECT_EQ(shared1, shared2);
    EXPECT_TRUE(DestroyIcon(static_cast<HICON>(shared1)));
    int w = 0, h = 0;
    std::vector<uint32_t> got;
    EXPECT_TRUE(vireola::ui::ReadIconPixels(static_cast<HICON>(shared2), &w, &h, &got));  // shared icons stay
    EXPECT_EQ(w, 32);
    EXPECT_EQ(LoadImageW(nullptr, MAKEINTRESOURCEW(132), IMAGE_ICON, 16, 16, 0), nullptr);
    EXPECT_EQ(LoadImageW(nullptr, u"../icon/131", IMAGE_ICON, 16, 16, 0), nullptr);
    DestroyIcon(icon);
}

}  // namespace
