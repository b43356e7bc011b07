// Test support of skinned windows: a skin package with a few images, skins and styles cached, and
// input driven through the ui layer's injection at client points of a window.
#pragma once

#include <string>
#include <vector>

#include "UILibs/ui_base/bk_skin_pool.h"
#include "UILibs/ui_base/tests/element_fixture.h"
#include "UILibs/ui_base/tests/skin_fixture.h"
#include "testing/image_builder.h"

namespace dialogtest {

namespace test = vireola::ui::test;

class WindowFixture : public elementtest::UiFixture {
protected:
    // Caches the layouts with an image "five.png" (five 4 x 4 bands: red, green, blue, black,
    // yellow), the skins "five" (image list) and "face" (button) over it and the extra skins, and the
    // style class "o" and the extra classes.
    void SetUpPackage(std::vector<skintest::ZipEntry> layouts, const std::string& skins = "",
                      const std::string& styles = "") {
        layouts.push_back({"five.png", skintest::Bytes(vireola::testing::MakeBandsPng(
                                           4, 4,
                                           {skintest::kArgbRed, skintest::kArgbGreen, skintest::kArgbBlue,
                                            0xFF000000, 0xFFFFFF00}))});
        skintest::CachePackage(layouts);
        BkSkinPool::LoadSkinXmlText(
            "<skins><imglst name=\"five\" src=\"five.png\" subwidth=\"4\"/>"
            "<button name=\"face\" src=\"five.png\" subwidth=\"4\"/>" +
            skins + "</skins>");
        BkStyle::LoadStyleXmlText("<style><class name=\"o\" alpha=\"255\"/>" + styles + "</style>");
    }
    void TearDown() override {
        Pump();
        BkSkinPool::Clear();
        BkStyle::LoadStyleXmlText("<style/>");
        UiFixture::TearDown();
    }
    static void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // Queues a click at the client point of the window (a second apart, so never a double click).
    static void ClickAt(HWND hwnd, int x, int y) {
        POINT pt{x, y};
        ClientToScreen(hwnd, &pt);
        test::AdvanceClock(1000);
        test::MouseMove(pt.x, pt.y);
        test::MouseButton(test::Button::Left, true);
        test::MouseButton(test::Button::Left, false);
    }
    static void Type(BYTE vk) {
        test::Key(vk, true);
        test::Key(vk, false);
    }
};

}  // namespace dialogtest
