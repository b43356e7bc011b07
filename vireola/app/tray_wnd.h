// The player's icon in the notification area: its tip shows the playing song, a left click brings the
// main window back, a right click opens the main menu. The icon comes back when a notification area
// appears again ("TaskbarCreated"). Where there is none, HasIcon says so and the main window closes
// instead of hiding to the tray.
#pragma once

#include <memory>
#include <string>

#include "interfaces/player.h"
#include "platform/atl/atlbase.h"
#include "platform/atl/atlwin.h"
#include "platform/sigslot/sigslot.h"
#include "platform/ui/notify_icon.h"
#include "vireola/update/update_opt.h"

class CMainMenu;
class CUiPoster;

enum { UM_TRAY_CALLBACK = WM_USER + 0x201, UM_TRAY_EVENT = WM_USER + 0x103 };

class ITrayWnd {
public:
    virtual BOOL Create() = 0;
    virtual HWND GetHwnd() = 0;
    virtual sigslot::signal1<int>& GetCreatedSignal() = 0;

protected:
    ~ITrayWnd() = default;
};

class CTrayWnd : public ATL::CWindowImpl<CTrayWnd, ATL::CWindow, ATL::CWinTraits<WS_POPUP, 0>>,
                 public ITrayWnd,
                 public sigslot::has_slots<>,
                 public std::enable_shared_from_this<CTrayWnd> {
public:
    DECLARE_WND_CLASS(u"VireolaTrayWnd")

    CTrayWnd();
    ~CTrayWnd();

    BOOL Create() override;
    HWND GetHwnd() override { return ::IsWindow(m_hWnd) ? m_hWnd : nullptr; }
    sigslot::signal1<int>& GetCreatedSignal() override { return m_created; }
    // Whether the icon is in a notification area now.
    BOOL HasIcon() const { return m_bIconAdded; }
    const std::u16string& Tip() const { return m_tip; }

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override;

    // The tip for a sound-task state (window thread).
    void OnState(SoundTaskState state);
    void OnUpdateState(UPDATE_STATE state);
    void OnUpdateProgress(int percent);
    void OnRightClick();

private:
    void AddIcon();
    void SetTip(const std::u16string& tip);

    sigslot::signal1<int> m_created;
    CComPtr<IPlayManager> m_playManager;
    std::shared_ptr<CMainMenu> m_mainMenu;
    NOTIFYICONDATAW m_data{};
    std::u16string m_tip;
    UINT m_taskbarCreated = 0;
    // The play manager's events, which arrive on its thread and are handled on the window's.
    CComPtr<ISoundTaskEvents> m_soundEvents;
    DWORD m_cookie = 0;
    HICON m_icon = nullptr;
    BOOL m_bIconAdded = FALSE;
    std::shared_ptr<CUiPoster> m_poster;
};
