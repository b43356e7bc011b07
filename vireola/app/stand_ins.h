// Stand-ins for objects of the main window that later work builds: the settings dialog's owner and the
// desktop lyric's controller. Each says honestly that it is not available: the settings dialog and the
// desktop lyric window do not open. They keep the calls the main window makes, so it starts, shows its
// menus, hides to the tray and closes as it will with the real ones.
#pragma once

#include <string>

#include <memory>

#include "interfaces/bedrock.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/sigslot/sigslot.h"
#include "platform/ui/winuser.h"
#include "vireola/app/ui_helper_player.h"
#include "vireola/event_agent.h"

// The settings dialog's owner: the dialog does not exist.
class CDoSettingStandIn {
public:
    BOOL IsVisible() const { return FALSE; }
    BOOL GetReshowFlag() const { return m_reshow; }
    void SetReshowFlag(BOOL reshow) { m_reshow = reshow; }
    BOOL Show(BOOL show, int page) { return FALSE; }
    HWND GetWindow() const { return nullptr; }

private:
    BOOL m_reshow = FALSE;
};

// The desktop lyric window's controller: the window does not exist.
class CDoDesktopLyricStandIn {
public:
    void SetPlaying(BOOL playing) {}
    BOOL IsVisible() const { return FALSE; }
    BOOL GetRect(RECT* rc) const { return FALSE; }
    void MoveToRect(const RECT& rc) {}
    void Show() {}
    void Hide() {}
    void StopScroll(BOOL reset) {}
    void StartScroll() {}
    void LoadLyricFile(const std::u16string& path) {}
    void LoadLyricText(const std::u16string& text) {}
    void ScrollToTime(ULONG ms) {}
    void SetColorProfile(int index) {}
    void OnButton(WPARAM code) {}
};
