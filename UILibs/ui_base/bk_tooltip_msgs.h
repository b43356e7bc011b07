// The tool-tip control messages elements send to their host's tool-tip control.
#pragma once

#include "platform/ui/winuser.h"

#if __has_include("platform/ui/commctrl.h")
#include "platform/ui/commctrl.h"
#endif

#ifndef TTM_ADDTOOLW
#define TTS_ALWAYSTIP 0x01
#define TTS_NOPREFIX 0x02
#define TTM_ACTIVATE (WM_USER + 1)
#define TTM_RELAYEVENT (WM_USER + 7)
#define TTM_SETMAXTIPWIDTH (WM_USER + 24)
#define TTM_ADDTOOLW (WM_USER + 50)
#define TTM_DELTOOLW (WM_USER + 51)
#define TTM_NEWTOOLRECTW (WM_USER + 52)
#define TTM_GETTOOLINFOW (WM_USER + 53)
#define TTM_UPDATETIPTEXTW (WM_USER + 57)
#define TOOLTIPS_CLASSW u"tooltips_class32"

typedef struct tagTOOLINFOW {
    UINT cbSize;
    UINT uFlags;
    HWND hwnd;
    UINT_PTR uId;
    RECT rect;
    HINSTANCE hinst;
    LPWSTR lpszText;
    LPARAM lParam;
    void* lpReserved;
} TOOLINFOW, *LPTOOLINFOW;
#endif
