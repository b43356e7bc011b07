// Skinned scroll bars for native windows: the eight scroll-bar functions are routed through
// replacements (bk_api_hook.h) while the application host lives. A window carrying the property
// "PROP_SkinSB" (its value a BkSkinScrollBars*) keeps its bars' values there and has them drawn with
// its scroll skin along the right and bottom edges of its client area; every other call is handed on
// to the ui layer unchanged.
#pragma once

#include "platform/ui/winuser.h"

class CBkSkinScroll;

#define BK_PROP_SKINSB u"PROP_SkinSB"

// What a marked window's bars are: SB_HORZ and SB_VERT.
struct BkSkinScrollBars {
    CBkSkinScroll* skin = nullptr;
    SCROLLINFO bars[2] = {{sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0}, {sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0}};
    BOOL shown[2] = {FALSE, FALSE};
    UINT arrows[2] = {ESB_ENABLE_BOTH, ESB_ENABLE_BOTH};
};

// Routes the eight functions through the replacements in one transaction; when that fails every call
// keeps reaching the ui layer directly.
void InstallScrollBarHooks();
// Takes the replacements out again, in one transaction.
BOOL RemoveScrollBarHooks();

// Draws the shown bars of a marked window into dc (its client coordinates): background, arrows when
// the skin has both, and the thumb. Nothing for an unmarked window.
void BkDrawSkinScrollBars(HWND hwnd, HDC dc);
// The rectangle of a marked window's bar (SB_HORZ or SB_VERT) in client coordinates; empty when the
// bar is not shown.
RECT BkSkinScrollBarRect(HWND hwnd, int bar);
