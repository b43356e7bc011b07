// The layer's choosers as a function, and the hooks through which tests answer or drive dialogs.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/winuser.h"

namespace vireola::ui {

struct DialogRequest {
    enum class Kind { MessageBox, OpenFiles, Folder };
    Kind kind = Kind::MessageBox;
    HWND owner = nullptr;
    std::u16string title;
    std::u16string text;                                             // message box
    UINT style = 0;                                                  // message box MB_* flags
    std::vector<std::pair<std::u16string, std::u16string>> filters;  // description, "*.a;*.b"
    std::u16string folder;                                           // where a chooser starts
    bool multiSelect = false;
};

struct DialogAnswer {
    int button = 0;                     // message box
    std::vector<std::u16string> paths;  // choosers; empty: cancelled
};

// Asks for files or a folder; false when the user cancelled.
bool RunChooser(const DialogRequest& request, std::vector<std::u16string>* paths);
// Runs `work` on a thread of its own while the calling thread keeps serving its messages, the owner's
// window disabled meanwhile, as for any modal dialog. `turn`, when given, runs on the calling thread
// after each message and once more when the work is over; the work calls `wake` when it has news for
// `turn` (calls are folded while one is pending).
void RunBeside(HWND owner, const std::function<void(const std::function<void()>& wake)>& work,
               const std::function<void()>& turn = {});
// How many RunBeside calls are under way (nested ones count each): while any is, the windows whose
// code waits in one must not go.
int BesideWorkDepth();
// Asks the work of every RunBeside under way to stop early; BesideWorkCancelled() says so to the work
// until the outermost RunBeside returns.
void CancelBesideWork();
bool BesideWorkCancelled();
// Tells the shown hook (below) that a dialog window of the layer is up.
void NotifyDialogShown(HWND dialog);

namespace test {
// While installed, the hook is asked first and answers every dialog it returns true for.
void SetDialogHook(std::function<bool(const DialogRequest&, DialogAnswer*)> hook);
// Called with each dialog window the layer shows, once it is up (to drive it with input).
void SetDialogShownHook(std::function<void(HWND)> hook);
// The choosers to try ("portal", "kdialog", "zenity"), in order; empty restores the default.
void SetChooserPrograms(std::vector<std::string> programs);
}  // namespace test

}  // namespace vireola::ui
