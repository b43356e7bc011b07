// The pointer's place as the display system knows it.
#include "platform/ui/backend.h"
#include "platform/ui/winuser.h"

BOOL GetPhysicalCursorPos(LPPOINT pt) {
    if (!pt)
        return FALSE;
    if (vireola::ui::CurrentBackend().QueryPointer(pt))
        return TRUE;
    return GetCursorPos(pt);
}
