// The hosted-controls scenario with input injected into the window layer (the headless backend).
#include <gtest/gtest.h>

#include "platform/ui/tests/hosted_scenario.h"

using namespace uitest;
namespace t = vireola::ui::test;

namespace {

class InjectedInput : public InputDriver {
public:
    HWND MakeDialog(int x, int y, int width, int height) override {
        HWND h = MakeWindow(WS_POPUP | WS_VISIBLE, x, y, width, height);
        SetActiveWindow(h);
        return h;
    }
    // Only queued: a modal loop that is waiting (a menu's) takes them itself.
    void Keys(const std::vector<BYTE>& keys) override {
        for (BYTE k : keys)
            InjectChord(k);
    }
    void Chord(BYTE key, int mods) override { InjectChord(key, mods); }
    // No keyboard layout here: the composed character comes as an input method's text.
    void ComposeAcute(BYTE letter) override {
        ASSERT_EQ(letter, 'E');
        t::Text(u"\u00e9");
    }
    void PointerTo(int screenX, int screenY) override { t::MouseMove(screenX, screenY); }
    bool Until(const std::function<bool()>& done) override {
        Pump();
        return done();
    }
};

class HostedTest : public UiTest {};

TEST_F(HostedTest, ControlsOfOneDialogTakeTypedTextMenusAndTips) {
    t::UseManualClock();
    InjectedInput input;
    RunHostedScenario(input);
}

}  // namespace
