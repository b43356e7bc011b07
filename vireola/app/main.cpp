// The player program.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/debug_channel.h"
#include "platform/com/objbase.h"
#include "platform/ui/backend.h"
#include "vireola/app/app.h"
#include "vireola/list_db.h"

namespace {

// The player is a program of windows: without a display it would run unseen and never end. Only an
// explicit VIREOLA_UI_BACKEND=headless runs it without one.
bool OpenDisplayOrSay() {
    const char* want = getenv("VIREOLA_UI_BACKEND");
    if (want && strcmp(want, "headless") == 0)
        return true;
    const char* display = getenv("DISPLAY");
    if (want && strcmp(want, "x11") != 0) {
        fprintf(stderr, "vireola: VIREOLA_UI_BACKEND=%s is not a user-interface backend (x11 or headless)\n",
                want);
        return false;
    }
    if (!display || !*display) {
        fprintf(stderr,
                "vireola: no display: DISPLAY is not set. Start the player in a desktop session, or set "
                "VIREOLA_UI_BACKEND=headless to run it without windows.\n");
        return false;
    }
    // Only looked at: the backend starts its thread later, once the program's stop signals are
    // blocked for every thread.
    if (!vireola::ui::X11DisplayAvailable(display)) {
        fprintf(stderr, "vireola: the display \"%s\" cannot be opened.\n", display);
        return false;
    }
    return true;
}

// The threads of this process other than the calling one that still run code: one that has ended
// may be seen for a moment while the kernel ends it, marked as exiting. Their names by thread id.
std::map<std::string, std::string> OtherThreadsRunning() {
    constexpr unsigned long kExiting = 0x4;  // PF_EXITING
    const std::string self = std::to_string(gettid());
    std::map<std::string, std::string> running;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        const std::string id = task.path().filename();
        std::string stat, name;
        if (id == self || !std::getline(std::ifstream(task.path() / "stat"), stat))
            continue;
        // The kernel's flags are the seventh field after the name.
        std::istringstream fields(stat.substr(std::min(stat.rfind(')') + 1, stat.size())));
        std::string field;
        for (int i = 0; i < 7 && fields >> field; ++i) {
        }
        if (std::strtoul(field.c_str(), nullptr, 10) & kExiting)
            continue;
        std::getline(std::ifstream(task.path() / "comm"), name);
        running[id] = name;
    }
    return running;
}

// The program's clean-up has stopped every thread it started: one still running now would run beside
// the exit handlers, which free what it may use. Said on "+app" with the threads' names. A library's
// thread that has done its work may still be on its way out (the text library's font configuration
// thread): one that is gone within moments is counted apart.
void TraceThreadsLeft() {
    if (!vireola::debug::On(vireola::debug::Area::app))
        return;
    std::map<std::string, std::string> running = OtherThreadsRunning();
    const size_t seen = running.size();
    for (int i = 0; i < 200 && !running.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::map<std::string, std::string> now = OtherThreadsRunning();
        std::erase_if(running, [&](const auto& thread) { return !now.count(thread.first); });
    }
    std::string names;
    for (const auto& [id, name] : running)
        names += (names.empty() ? "" : ", ") + name;
    if (!running.empty())
        vireola::debug::Trace(vireola::debug::Area::app, "%zu threads still run as the program ends: %s",
                              running.size(), names.c_str());
    else
        vireola::debug::Trace(vireola::debug::Area::app,
                              "no other thread runs as the program ends (%zu were ending)", seen);
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything opens a database.
    UseLargePagesForListDbTexts();
    if (!OpenDisplayOrSay())
        return 1;
    if (FAILED(VireolaLoadActivationManifest(nullptr)))
        return -1;
    const int code = RunVireola(std::vector<std::string>(argv + 1, argv + argc));
    TraceThreadsLeft();
    return code;
}
