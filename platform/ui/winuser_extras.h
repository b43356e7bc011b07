// USER32 services besides windows and controls: registered messages, thread input, the scroll-bar
// functions' hook point, and scroll-bar codes. Included by winuser.h. (GetVersionExW is the kernel's:
// platform/kernel/sysinfo.h.)
//
// Differs from Windows:
// - AttachThreadInput only checks its threads: focus, activation and key state are shared by every
//   thread of the process already.
// - Registered message numbers are valid in this process only.
#pragma once

#include <functional>

#include "platform/base/wintypes.h"
#include "platform/ui/winuser.h"

// Registers a message name (case-insensitive); the same name always gives the same number in
// 0xC000..0xFFFF. 0 for a null or empty name, or when the range is used up.
UINT RegisterWindowMessageW(LPCWSTR name);
BOOL AttachThreadInput(DWORD idAttach, DWORD idAttachTo, BOOL attach);

// WM_HSCROLL / WM_VSCROLL codes.
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8

// The eight scroll-bar functions, as a table a skin can route through replacements of its own.
struct ScrollBarFunctions {
    int (*SetScrollInfo)(HWND, int, LPCSCROLLINFO, BOOL);
    BOOL (*GetScrollInfo)(HWND, int, LPSCROLLINFO);
    int (*SetScrollPos)(HWND, int, int, BOOL);
    int (*GetScrollPos)(HWND, int);
    BOOL (*SetScrollRange)(HWND, int, int, int, BOOL);
    BOOL (*GetScrollRange)(HWND, int, LPINT, LPINT);
    BOOL (*ShowScrollBar)(HWND, int, BOOL);
    BOOL (*EnableScrollBar)(HWND, UINT, UINT);
};

struct tagLOGFONTW;  // wingdi.h

namespace vireola::ui {
// The layer's own functions: what a replacement calls to hand a call on unchanged.
const ScrollBarFunctions& SystemScrollBarFunctions();
// From now on the public functions call the replacements (a null entry keeps the layer's own);
// null puts the layer's own back. Meant for start-up and shutdown on the user-interface thread.
void InterceptScrollBarFunctions(const ScrollBarFunctions* replacements);
// Loads fonts on a thread of its own for the first texts of this thread: every font this thread
// creates (CreateFontIndirectW) until its first text is handed to `warm` there, which lays a sample
// out in it as this thread's texts will be; the first text drawn or measured on this thread takes the
// fonts so loaded over. Meant for start-up, on the user-interface thread, before any text.
void PrepareFonts(std::function<void(const tagLOGFONTW&)> warm);
// Ends the preparation and waits for its thread, when no text has taken the fonts over yet (a start
// that ended early): that thread lays text out, which must not go on while the text library's exit
// handlers free its tables. For the program's clean-up, before main returns.
void EndFontPreparation();
// Held, the work queued to run once a queue has nothing to do (the web page helper's start) waits
// until the hold ends. The program holds it through its start and a moment after its first picture,
// which the display and a compositing window manager are then still showing.
void HoldIdleWork(bool hold);
// Whether the layered window gets the pointer's messages also while it shows nothing (a constant
// alpha of 0), as it does where a compositing manager blends it. Elsewhere it is cut away then, and
// only asking where the pointer is (GetCursorPos) tells that the pointer came over it.
bool LayeredWindowTakesPointerWhenClear(HWND hwnd);
// Opens the input method, which otherwise opens at the first key (reading its compose tables takes a
// while). Edit controls call it when they get the focus.
void PrepareTextInput();
// Runs handler once the display the windows show on has gone away (its server ended with the
// session): from a thread of the layer that holds none of its locks, so it may post or signal but
// should leave the windows to their own thread. Replaces an earlier handler; null removes it.
void OnDisplayLost(std::function<void()> handler);
// Called by a backend whose display went away.
void DisplayLost();
// While a window handles its activation (WM_ACTIVATE): whether the user activated it (a click, a task
// bar, the window manager giving it the focus) rather than a call of the program's own.
bool ActivatedByUser();
}  // namespace vireola::ui
