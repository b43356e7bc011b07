// The play manager fires its state events on its own thread, with the sink it took, which may be as
// the window or facade that listens ends: the sink outlives its holder, and what it still delivers
// finds none.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/ui/ui_test.h"
#include "testing/connected_sinks.h"
#include "vireola/app/tray_wnd.h"
#include "vireola/app/ui_helper_player.h"

namespace {

// The sinks the play manager holds for its state events.
std::vector<CComPtr<ISoundTaskEvents>> SoundEventSinks() {
    CComPtr<IPlayManager> manager;
    manager.CoCreateInstance(CLSID_PlayManager, nullptr, CLSCTX_INPROC_SERVER);
    return vireola::testing::ConnectedSinks<ISoundTaskEvents>(manager);
}

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

class StateSignalRecorder : public sigslot::has_slots<> {
public:
    void OnState(STATE_PLAYER state) { states.push_back(state); }
    std::vector<STATE_PLAYER> states;
};

TEST(SoundEventsTest, AnEventUnderWayWhenTheFacadeEndsFindsNoFacade) {
    ASSERT_TRUE(vireola::ui::test::RegisterTestClass(u"FacadeEvents", DefWindowProcW, 0));
    HWND window =
        CreateWindowExW(0, u"FacadeEvents", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    auto player = std::make_shared<CUiHelperPlayer>();
    ASSERT_TRUE(player->Init());
    ASSERT_TRUE(player->SetEventWindow(window));
    StateSignalRecorder recorder;
    player->GetStateSignal().connect(&recorder, &StateSignalRecorder::OnState);
    std::vector<CComPtr<ISoundTaskEvents>> sinks = SoundEventSinks();
    ASSERT_FALSE(sinks.empty());
    for (auto& sink : sinks)
        sink->OnSoundTaskStateChange(SOUNDTASK_PLAYING);
    Pump();
    EXPECT_EQ(recorder.states, std::vector<STATE_PLAYER>{PLAYER_STATE_PLAYING});

    player.reset();
    for (auto& sink : sinks)
        EXPECT_EQ(sink->OnSoundTaskStateChange(SOUNDTASK_PAUSED), S_OK);
    sinks.clear();
    Pump();
    EXPECT_EQ(recorder.states, std::vector<STATE_PLAYER>{PLAYER_STATE_PLAYING});
    DestroyWindow(window);
}

TEST(SoundEventsTest, AnEventUnderWayWhenTheTrayWindowEndsFindsNoWindow) {
    auto tray = std::make_shared<CTrayWnd>();
    ASSERT_TRUE(tray->Create());
    std::vector<CComPtr<ISoundTaskEvents>> sinks = SoundEventSinks();
    ASSERT_FALSE(sinks.empty());
    tray.reset();
    for (auto& sink : sinks)
        EXPECT_EQ(sink->OnSoundTaskStateChange(SOUNDTASK_STOPPED), S_OK);
    sinks.clear();
    Pump();
}

}  // namespace
