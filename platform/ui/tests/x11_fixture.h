// The fixture of the tests on the X server: a clean window layer and a probe connection.
#pragma once

// gtest first: X's macros (None) would break its headers.
#include "platform/ui/tests/ui_test_support.h"
// clang-format off
#include "platform/ui/tests/x11_test_support.h"
// clang-format on

namespace uitest {

class ProbeTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        probe_ = std::make_unique<Probe>(TestDisplay());
        ASSERT_TRUE(probe_->dpy);
    }
    // The X window of a program window, found by a title given here.
    Window XWindowOf(HWND h, const std::string& title) {
        std::u16string wide(title.begin(), title.end());
        SetWindowTextW(h, wide.c_str());
        Window xid = None;
        WaitFor([&] { return (xid = FindByTitle(probe_->dpy, title)) != None; });
        return xid;
    }

    std::unique_ptr<Probe> probe_;
};

}  // namespace uitest
