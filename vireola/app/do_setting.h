// CDoSetting: the owner of the settings window through which the main window makes, shows and hides
// it. The window is made once (hidden) and lives as long as its owner.
#pragma once

#include <memory>

#include "vireola/app/setting_wnd.h"

class IDoSetting {
public:
    // Makes the window (hidden) with both lyric controllers; TRUE when it exists. Once made, later
    // calls answer TRUE and drop their arguments; without either controller nothing is made (FALSE).
    virtual BOOL Create(std::shared_ptr<IDoDesktopLyric> desktopLyric,
                        std::shared_ptr<IDoWindowLyric> windowLyric) = 0;
    virtual BOOL IsVisible() = 0;
    // TRUE while the main window is hidden to the tray over a shown settings window.
    virtual LONG GetReshowFlag() = 0;
    virtual BOOL SetReshowFlag(LONG reshow) = 0;
    // Shows or hides the window, selects the page (0 general, 1 desktop lyric, 2 window lyric,
    // 3 download, 4 update and about) and raises it. Showing a hidden window reloads its pages; a shown
    // one only changes page. TRUE, also without a window.
    virtual BOOL Show(BOOL bShow, LONG page) = 0;
    virtual CSettingWnd* GetWindow() = 0;

protected:
    ~IDoSetting() = default;
};

class CDoSetting : public IDoSetting {
public:
    CDoSetting();
    CDoSetting(const CDoSetting&) = delete;
    CDoSetting& operator=(const CDoSetting&) = delete;

    BOOL Create(std::shared_ptr<IDoDesktopLyric> desktopLyric,
                std::shared_ptr<IDoWindowLyric> windowLyric) override;
    BOOL IsVisible() override;
    LONG GetReshowFlag() override { return m_reshow; }
    BOOL SetReshowFlag(LONG reshow) override {
        m_reshow = reshow;
        return TRUE;
    }
    BOOL Show(BOOL bShow, LONG page) override;
    // Brings the window back at the top without activating it: a hidden one shows on page 0, a shown
    // one keeps its page. TRUE, also without a window.
    BOOL Restore();
    CSettingWnd* GetWindow() override { return &m_dialog; }

private:
    CSettingWnd m_dialog;
    LONG m_created = FALSE;
    LONG m_reshow = FALSE;
};
