// Stand-in for an object of the main window that later work builds: the settings dialog's owner. It
// says honestly that it is not available: the dialog does not open, and asked to show it, the notice
// strip says "not available yet" (SayNotAvailableYet). It keeps the calls the main window makes, so it
// starts, shows its menus, hides to the tray and closes as it will with the real one.
#pragma once

#include "platform/ui/winuser.h"

// The notice strip says that what the user asked for is not available yet.
void SayNotAvailableYet();

// The settings dialog's owner: the dialog does not exist.
class CDoSettingStandIn {
public:
    BOOL IsVisible() const { return FALSE; }
    BOOL GetReshowFlag() const { return m_reshow; }
    void SetReshowFlag(BOOL reshow) { m_reshow = reshow; }
    BOOL Show(BOOL show, int page) {
        if (show)
            SayNotAvailableYet();
        return FALSE;
    }
    HWND GetWindow() const { return nullptr; }

private:
    BOOL m_reshow = FALSE;
};
