/*
 * Tests the window when it is stored and again at each post, since it may be destroyed in between.
 */
#include "vireola/accounts/module_events.h"

BOOL CModuleEvents::SetWindow(HWND hwnd) {
    if (!::IsWindow(hwnd))
        return FALSE;
    m_window.store(hwnd);
    return TRUE;
}

BOOL CModuleEvents::Post(WPARAM kind, LPARAM value) const {
    HWND window = m_window.load();
    return window && ::IsWindow(window) && ::PostMessageW(window, m_message, kind, value);
}
