// The main program's update client in a process of its own, answering yes to both dialogs: it
// checks, downloads, asks for the installer and ends. Writes what it saw, a line each, to argv[1].
#include <cstdio>
#include <fstream>

#include <unistd.h>

#include "platform/ui/ui_test.h"
#include "updater/tests/update_fixture.h"
#include "vireola/update/tests/update_skin.h"
#include "vireola/update/update_opt.h"

namespace {

class Recorder : public sigslot::has_slots<> {
public:
    explicit Recorder(const char* path) : out(path) {}
    void OnState(UPDATE_STATE state) {
        out << "state " << state << std::endl;
        last = state;
    }
    void OnProgress(int percent) { out << "progress " << percent << std::endl; }
    std::ofstream out;
    int last = -1;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    std::string root = argv[2];
    alarm(300);  // a message that never comes fails the test instead of hanging it
    vireola::ui::test::UseManualClock();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    updatetest::CacheUpdateLayouts();
    GetUpdateOptShell().exitApplication = [] { PostQuitMessage(0); };

    Recorder recorder(argv[1]);
    int result = 0;
    {
        CUpdateOpt opt;
        opt.StateSignal().connect(&recorder, &Recorder::OnState);
        opt.ProgressSignal().connect(&recorder, &Recorder::OnProgress);
        // The stored options are the defaults: the check starts with the window, as at start-up.
        if (!opt.Create(nullptr) || !opt.IsChecking())
            return 3;
        bool downloadAnswered = false, installAnswered = false, toolSeen = false;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            // The tool starts on a thread of the client's: it listens once it has answered.
            if (!toolSeen && recorder.last != -1) {
                toolSeen = true;
                recorder.out << "tool " << vireola::updater_test::ToolPid(root) << std::endl;
            }
            if (recorder.last == UPDATE_STATE_NO_NEW_VERSION || recorder.last == UPDATE_STATE_FAILED) {
                result = 4;
                break;
            }
            if (!downloadAnswered && opt.OnlineUpdateWnd().m_hWnd) {
                downloadAnswered = true;
                updatetest::Click(opt.OnlineUpdateWnd(), 41003);
            }
            if (!installAnswered && opt.UpdateInstallWnd().m_hWnd) {
                installAnswered = true;
                updatetest::Click(opt.UpdateInstallWnd(), 51003);
            }
        }
        recorder.out << "dialogs " << downloadAnswered << installAnswered << std::endl;
    }
    CoUninitialize();
    return result;
}
