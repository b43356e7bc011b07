// The process-wide element registry and the protocol between elements and the window that hosts
// them.
//
// Elements never hold their parent's address: they keep its handle and look it up here, so an
// element whose parent is gone finds nothing. Handles count up from 1 and are not handed out again
// while the counter has not wrapped (after 2^32 registrations it wraps and skips 0 and live handles).
#pragma once

#include "platform/ui/winuser.h"

class CBkWnd;

// WM_NOTIFY codes an element sends to its host window.
#define BKN_REPAINT_RECT 1001
#define BKN_CAPTURE 1002
// Posted by an element to be destroyed and deleted after the current message (wParam the parent
// handle, lParam the element's handle).
#define WM_BK_DESTROY_ELEMENT 0x3EC
// Sent by a panel: wParam 1 when a press on a background element starts moving the window, 0 on
// every left-button release the panel handles.
#define WM_BK_CAPTION_DRAG 0x2401

struct BKNMREPAINTRECT {
    NMHDR hdr;  // hwndFrom null, idFrom the element's id, code BKN_REPAINT_RECT
    DWORD dwHandle;
    RECT rc;
};

enum { BKN_CAPTURE_GET = 0, BKN_CAPTURE_SET = 1 };
struct BKNMCAPTURE {
    NMHDR hdr;  // hwndFrom null, idFrom the element's id, code BKN_CAPTURE
    DWORD dwHandle;
    int nOperation;
    CBkWnd* pElement;  // the new holder (null releases) for a set; written by the host for a get
};

class BkWndRegistry {
public:
    // A new handle for the element; 0 (and no handle used up) for null.
    static DWORD Register(CBkWnd* element);
    // Null for 0, an unknown handle or one whose element was destroyed.
    static CBkWnd* GetWindow(DWORD handle);
    static void Unregister(DWORD handle);

    // Host side of WM_BK_DESTROY_ELEMENT: the element's OnDestroy, then delete. FALSE (nothing done)
    // when the handle names no element.
    static BOOL DestroyElement(DWORD handle);
    // Posts the deferred destroy of the element to target and remembers it, so that a host destroyed
    // before it handles the message does not lose it. FALSE when target is not a window.
    static BOOL PostDestroy(HWND target, DWORD parentHandle, DWORD handle);
    // Called by a host window when it is destroyed: the destroys still posted to it move to a
    // message-only window of the thread, which runs them after the current message.
    static void OnHostDestroyed(HWND host);
};
