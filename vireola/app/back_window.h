// The back window that owns the main window: it carries the program's icon and task-bar button,
// follows the main window when it moves, turns the system close command into the main window's close
// request and tells the main window when the display changes. CWndZOrderOpt restores the stacking
// order of the program's top-level windows.
#pragma once

#include <vector>

#include "UILibs/ui_base/windows/bk_dialog.h"

enum {
    UM_RESTORE_ZORDER = WM_USER + 0x201,
    UM_DISPLAY_CHANGED = WM_USER + 0x202,
    UM_SELECT_TAB = WM_USER + 0x203,
};

// Loads the program's icon (resource 131) at the size; null when it is missing.
HICON LoadProgramIcon(int size);

class CMainWindowBack : public CBkDialog {
public:
    ~CMainWindowBack() override;
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override;
    void OnCreated() override;

private:
    HICON m_smallIcon = nullptr;
    HICON m_largeIcon = nullptr;
};

class CWndZOrderOpt {
public:
    // 0 for null or a dialog already listed; else appended (the front), 1.
    int Add(CBkDialog* dialog);
    // 0 when not listed; otherwise the dialog becomes the last (front) entry, 1.
    int MoveToEnd(CBkDialog* dialog);
    // Puts every entry on top in turn, back to front; hidden ones stay hidden. 0 for an empty list.
    int RestoreZOrder();
    const std::vector<CBkDialog*>& Entries() const { return m_list; }

private:
    std::vector<CBkDialog*> m_list;
};

// The equaliser window: made hidden and never shown; its layout only draws.
class CEqWnd : public CBkDialog {
public:
    void OnCreated() override;
};
