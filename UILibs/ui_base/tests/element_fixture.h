// Test support of the element tree: trees built from layout text without a window, and the ui
// layer reset around each test.
#pragma once

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <string>

#include "UILibs/ui_base/layout/bk_div.h"
#include "UILibs/ui_base/layout/bk_file.h"
#include "platform/ui/ui_test.h"

namespace elementtest {

// A root div loaded from the layout's root element and placed at (0, 0, w, h); no host window.
inline std::unique_ptr<CBkDiv> Tree(const std::string& xml, int w, int h) {
    TiXmlDocument doc;
    EXPECT_TRUE(BkParseLayoutXml(xml, doc)) << xml;
    auto root = std::make_unique<CBkDiv>();
    if (doc.RootElement())
        root->Load(doc.RootElement());
    BkPlaceElement(root.get(), 0, 0, w, h);
    return root;
}

inline RECT RectOf(CBkWnd* w) {
    return w ? *w->GetRectPtr() : RECT{-1, -1, -1, -1};
}

inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline std::string Str(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

class UiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        vireola::ui::test::ResetAll();
        vireola::ui::test::UseManualClock();
    }
    void TearDown() override { vireola::ui::test::ResetAll(); }
};

}  // namespace elementtest
