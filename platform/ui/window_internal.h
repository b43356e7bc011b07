// Helpers shared by the window sources (window.cpp, window_geometry.cpp, window_tree.cpp, ...).
#pragma once

#include "platform/ui/ui_internal.h"

namespace vireola::ui {

// Top-left corner of the window's rectangle on the screen.
POINT WindowOriginOnScreenLocked(Window* w);
// Into / out of its parent's child list (or the top-level z-order), at the top or the bottom.
void LinkWindowLocked(Window* w, bool atTop);
void UnlinkWindowLocked(Window* w);
// The window's answer to WM_GETMINMAXINFO, starting from the work area (maximised geometry).
MINMAXINFO QueryMinMaxInfo(HWND hwnd);

}  // namespace vireola::ui
