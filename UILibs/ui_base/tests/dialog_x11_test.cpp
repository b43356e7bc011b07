// The dialog of every control as a real window on an X server of the test's own: driven through the
// window layer's input injection, its pixels read back from the server as another program sees them.
#include <gtest/gtest.h>

#include "UILibs/ui_base/windows/bk_dialog.h"
#include "UILibs/ui_base/tests/dialog_fixture.h"
#include "platform/ui/backend.h"
// X's macros last: they would break the headers above.
#include "platform/ui/tests/x11_test_support.h"

std::string& uitest::TestDisplay() {
    static std::string display;
    return display;
}

namespace {

// The program draws on its own X server, whatever backend the test command asks for.
class XServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        uitest::TestDisplay() = server_.Start();
        ASSERT_FALSE(uitest::TestDisplay().empty()) << "Xvfb did not start";
        setenv("DISPLAY", uitest::TestDisplay().c_str(), 1);
        auto backend = vireola::ui::MakeX11Backend(uitest::TestDisplay().c_str());
        ASSERT_TRUE(backend);
        ASSERT_TRUE(vireola::ui::InstallBackend(std::move(backend)));
    }

private:
    uitest::Xvfb server_;
};

[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new XServerEnvironment);

class DialogOnX : public dialogtest::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        SetUpPackage({{"dlg.xml", dialogtest::kEveryControl}});
        probe = std::make_unique<uitest::Probe>(uitest::TestDisplay());
        ASSERT_TRUE(probe->dpy);
    }
    void TearDown() override {
        dialog.Destroy();
        probe.reset();
        WindowFixture::TearDown();
    }
    // Waits until the server shows the colour at the dialog's client point.
    bool Shows(int x, int y, uint32_t rgb) {
        POINT pt{x, y};
        ClientToScreen(dialog.m_hWnd, &pt);
        return uitest::WaitFor([&] { return uitest::Near(probe->Pixel(pt.x, pt.y), rgb); });
    }
    CBkDialog dialog;
    std::unique_ptr<uitest::Probe> probe;
};

TEST_F(DialogOnX, RunsModallyAsARealWindowAndShowsTheSkinsPixels) {
    ASSERT_TRUE(dialog.CreateAndShow(u"dlg.xml", nullptr));
    ASSERT_TRUE(Shows(11, 91, 0x00FF00));  // mapped and painted: the image's picture 1
    dialogtest::Ender ender(&dialog);
    ScriptEveryControl(dialog.m_hWnd);
    EXPECT_EQ(dialog.DoModal(), 111);
    EXPECT_EQ(ender.radioClicks, 1);
    EXPECT_TRUE(Shows(11, 151, 0xFF0000));  // the image button's normal face
    EXPECT_TRUE(Shows(30, 170, 0xFFFFFF));  // the dialog's background
    EXPECT_TRUE(Shows(11, 101, 0xFFFFFF));
    EXPECT_TRUE(Shows(11, 100, 0x000000));  // the line
}

}  // namespace
