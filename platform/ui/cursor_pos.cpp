// The pointer's place: asked of the display system, which knows it also while the pointer is over
// other programs' windows or nothing of ours (a menu opened from the tray icon goes to the icon, not
// to where the pointer last crossed a window of the program).
#include "platform/ui/backend.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/winuser.h"

using namespace vireola::ui;

BOOL GetCursorPos(LPPOINT pt) {
    if (!pt)
        return FALSE;
    if (CurrentBackend().QueryPointer(pt))
        return TRUE;
    // The system cannot tell (headless): the last place the program saw.
    Guard g(Mutex());
    *pt = State().cursor;
    return TRUE;
}
