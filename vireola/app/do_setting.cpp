/*
 * Makes the settings window and afterwards shows, hides or raises it. Create hands both lyric
 * controllers to the window before its handle is made; IsVisible, Show and Restore check that
 * handle first, so they may be called before Create has succeeded.
 */
#include "vireola/app/do_setting.h"

#include "UILibs/ui_base/controls/bk_tab_control.h"
#include "vireola/app/main_window.h"

CDoSetting::CDoSetting() {
    m_dialog.SetOwner(this);
}

BOOL CDoSetting::Create(std::shared_ptr<IDoDesktopLyric> desktopLyric,
                        std::shared_ptr<IDoWindowLyric> windowLyric) {
    if (m_created)
        return TRUE;
    if (!desktopLyric || !windowLyric)
        return FALSE;
    HWND owner = nullptr;
    if (CMainWindow* main = CMainWindow::Instance(); main && main->m_hWnd && main->BackWindow())
        owner = main->BackWindow()->m_hWnd;
    m_dialog.SetLyricControllers(std::move(desktopLyric), std::move(windowLyric));
    m_dialog.Create(u"setting.xml", owner);
    // A failed creation leaves this FALSE, so a later Create tries again.
    m_created = m_dialog.m_hWnd && ::IsWindow(m_dialog.m_hWnd);
    return m_created;
}

BOOL CDoSetting::IsVisible() {
    return m_dialog.m_hWnd && ::IsWindow(m_dialog.m_hWnd) && ::IsWindowVisible(m_dialog.m_hWnd);
}

BOOL CDoSetting::Show(BOOL bShow, LONG page) {
    if (!m_dialog.m_hWnd || !::IsWindow(m_dialog.m_hWnd))
        return TRUE;
    m_dialog.ShowWindow(bShow);
    // The page is selected on hiding too. Where the control is missing or of another type, the
    // cast gives null and the page stays.
    if (auto* tabs = dynamic_cast<CBkTabControl*>(m_dialog.FindChildByCmdID(CSettingWnd::kTabs)))
        tabs->SetCurSel(static_cast<int>(page));
    ::SetWindowPos(m_dialog.m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // SetWindowPos above changes only the stacking order, so activation is a separate step,
    // skipped on hiding.
    if (bShow)
        ::SetForegroundWindow(m_dialog.m_hWnd);
    return TRUE;
}

BOOL CDoSetting::Restore() {
    if (!m_dialog.m_hWnd || !::IsWindow(m_dialog.m_hWnd))
        return TRUE;
    if (!IsVisible()) {
        m_dialog.ShowWithoutActivation();
        if (auto* tabs = dynamic_cast<CBkTabControl*>(m_dialog.FindChildByCmdID(CSettingWnd::kTabs)))
            tabs->SetCurSel(0);
    }
    ::SetWindowPos(m_dialog.m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return TRUE;
}
