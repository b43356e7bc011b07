// The notification-area icon (Shell_NotifyIconW) with Windows' names, values and record layout.
//
// Differs from Windows:
// - Where there is no notification area (no system tray on the screen, or the headless backend),
//   NIM_ADD fails, so the caller can fall back; when a tray appears later, the registered message
//   "TaskbarCreated" goes to every top-level window, as after the shell restarted on Windows.
// - Balloons (NIF_INFO) are desktop notifications over D-Bus (org.freedesktop.Notifications);
//   without a session bus they are dropped. Their icon flags (dwInfoFlags) are not shown.
// - Clicks arrive as uCallbackMessage with wParam uID and lParam the mouse message (the original
//   protocol); NIM_SETVERSION is accepted and changes nothing. NIF_STATE, NIM_SETFOCUS: no effect.
#pragma once

#include <cstddef>

#include "platform/base/guid.h"
#include "platform/ui/winuser.h"

#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIM_SETFOCUS 0x00000003
#define NIM_SETVERSION 0x00000004

#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004
#define NIF_STATE 0x00000008
#define NIF_INFO 0x00000010

#define NIIF_NONE 0x00000000
#define NIIF_INFO 0x00000001
#define NIIF_WARNING 0x00000002
#define NIIF_ERROR 0x00000003

typedef struct _NOTIFYICONDATAW {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    WCHAR szTip[128];
    DWORD dwState;
    DWORD dwStateMask;
    WCHAR szInfo[256];
    union {
        UINT uTimeout;
        UINT uVersion;
    };
    WCHAR szInfoTitle[64];
    DWORD dwInfoFlags;
    GUID guidItem;
    HICON hBalloonIcon;
} NOTIFYICONDATAW, *PNOTIFYICONDATAW;

// The size of the record up to dwInfoFlags, which older callers pass as cbSize (952 bytes).
#define NOTIFYICONDATAW_V2_SIZE offsetof(NOTIFYICONDATAW, guidItem)

// NIM_ADD: FALSE when the icon (hWnd, uID) exists, hWnd is not a window or there is no notification
// area. NIM_MODIFY: FALSE for an unknown icon. NIM_DELETE: FALSE for an unknown icon. FALSE for a
// null record or a cbSize below NOTIFYICONDATAW_V2_SIZE. Texts are read up to their array's end.
BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data);
