// Test support of the skin framework: packages built in memory and cached, and a small surface to
// draw on.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UILibs/ui_base/bkres/bk_res_manager.h"
#include "common/zip_reader.h"
#include "common/zip_writer.h"
#include "platform/ui/wingdi.h"

namespace skintest {

using ::ZipEntry;

inline std::string Bytes(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// Caches the items as the resource manager does at start-up, from an archive in memory.
inline void CachePackage(const std::vector<ZipEntry>& entries) {
    const std::vector<uint8_t> zip = BuildZip(entries);
    ZipReader* reader = ZipReader::OpenFromMemory(zip.data(), static_cast<uint32_t>(zip.size()));
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(BkResManager::_CacheAllZipItems(reader));
    ZipReader::Close(reader);
}

// A w x h 32-bit memory surface, filled white.
class Surface {
public:
    Surface(int w, int h) : w_(w), h_(h) {
        dc_ = CreateCompatibleDC(nullptr);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
        Fill(RGB(255, 255, 255));
    }
    ~Surface() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    void Fill(COLORREF c) {
        RECT rc{0, 0, w_, h_};
        HBRUSH brush = CreateSolidBrush(c);
        FillRect(dc_, &rc, brush);
        DeleteObject(brush);
    }
    HDC dc() const { return dc_; }
    COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }

private:
    int w_, h_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
    uint32_t* bits_ = nullptr;
};

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr uint32_t kArgbRed = 0xFFFF0000, kArgbGreen = 0xFF00FF00, kArgbBlue = 0xFF0000FF,
                   kArgbBlack = 0xFF000000;

}  // namespace skintest
