// The player program.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/objbase.h"
#include "platform/ui/backend.h"
#include "vireola/app/app.h"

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

}  // namespace

int main(int argc, char** argv) {
    if (!OpenDisplayOrSay())
        return 1;
    if (FAILED(VireolaLoadActivationManifest(nullptr)))
        return -1;
    return RunVireola(std::vector<std::string>(argv + 1, argv + argc));
}
