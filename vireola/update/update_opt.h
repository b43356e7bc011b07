// CUpdateOpt: the main program's side of updating. Its hidden window receives the update tool's
// messages, turns them into a state signal and a percentage signal, keeps what the settings window
// asks (check done, checking, new version found), shows the two update dialogs and passes their
// answers on to the update tool.
#pragma once

#include "interfaces/updater.h"
#include "platform/atl/atlbase.h"
#include "platform/atl/atlstr.h"
#include "platform/atl/atlwin.h"
#include "platform/sigslot/sigslot.h"
#include "vireola/update/update_windows.h"

struct IOptionSettings;

typedef enum UPDATE_STATE {
    UPDATE_STATE_NEW_VERSION = 0,
    UPDATE_STATE_NO_NEW_VERSION = 1,
    UPDATE_STATE_DOWNLOADING = 2,
    UPDATE_STATE_READY = 3,
    UPDATE_STATE_FAILED = 4,
} UPDATE_STATE;

class IUpdateOpt {
public:
    virtual BOOL IsCheckDone() = 0;
    virtual BOOL IsChecking() = 0;
    virtual BOOL IsNewVersionFound() = 0;
    // TRUE when the last answer of no newer version came from a check that could not be made.
    virtual BOOL IsCheckFailed() = 0;
    // FALSE without an update tool object or when the tool cannot tell.
    virtual BOOL GetNewVersion(CString& version) = 0;
    virtual BOOL StartCheck() = 0;
    virtual sigslot::signal1<UPDATE_STATE>& StateSignal() = 0;
    virtual sigslot::signal1<int>& ProgressSignal() = 0;
    virtual sigslot::signal1<int>& DownloadAnswerSignal() = 0;
    virtual sigslot::signal1<int>& InstallAnswerSignal() = 0;

protected:
    ~IUpdateOpt() = default;
};

// The update client while its window exists (null otherwise).
extern IUpdateOpt* g_pUpdateOpt;

// What the client needs of the program shell; both may be left null (no main window).
struct UpdateOptShell {
    HWND (*ownerWindow)() = nullptr;      // the main window's back window, owner of the dialogs
    void (*exitApplication)() = nullptr;  // ends the program after the install answer
};
UpdateOptShell& GetUpdateOptShell();

// The version this program registers with the update tool.
inline constexpr char16_t kProgramFileVersion[] = u"1.0.6.40";

class CUpdateOpt
    : public IUpdateOpt,
      public sigslot::has_slots<>,
      public ATL::CWindowImpl<
          CUpdateOpt, ATL::CWindow,
          ATL::CWinTraits<WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_NOPARENTNOTIFY>> {
public:
    DECLARE_WND_CLASS(u"VireolaUpdateOpt")

    CUpdateOpt();
    ~CUpdateOpt() override;

    BOOL IsCheckDone() override { return m_checkDone; }
    BOOL IsChecking() override { return m_checking; }
    BOOL IsNewVersionFound() override { return m_newVersionFound; }
    BOOL IsCheckFailed() override { return m_checkFailed; }
    BOOL GetNewVersion(CString& version) override;
    BOOL StartCheck() override;
    sigslot::signal1<UPDATE_STATE>& StateSignal() override { return m_stateSignal; }
    sigslot::signal1<int>& ProgressSignal() override { return m_progressSignal; }
    sigslot::signal1<int>& DownloadAnswerSignal() override { return m_onlineUpdateWnd.m_answerSignal; }
    sigslot::signal1<int>& InstallAnswerSignal() override { return m_updateInstallWnd.m_answerSignal; }

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override;

    void OnDownloadAnswer(int answer);
    // A yes ends the program only when the update tool has taken the update; otherwise the program
    // stays and the update counts as failed.
    void OnInstallAnswer(int answer);

    // While held, a check waits to start the update tool's process: the program holds it during
    // start-up, so that the two do not compete, and lets it go once its windows have painted.
    void HoldToolStart(bool hold);

    // The download percentage of a progress message; -1 when it is to be ignored.
    static int ProgressPercent(WPARAM done, LPARAM total);

    COnlineUpdateWnd& OnlineUpdateWnd() { return m_onlineUpdateWnd; }
    CUpdateInstallWnd& UpdateInstallWnd() { return m_updateInstallWnd; }

protected:
    // Makes the update tool's object. The object answers at once: MakeTool runs on a thread of its
    // own (see HoldToolStart), and the first calls wait for it there.
    virtual HRESULT CreateUpdater(IUpdater** updater);
    // Reaches the update tool out of process, starting it when it does not run; called off the
    // window's thread, and waited for when the window goes.
    virtual HRESULT MakeTool(IUpdater** tool);

private:
    void CheckForUpdate();
    void ShowDialog(CBkDialog& dialog, LPCWSTR layout);

    sigslot::signal1<UPDATE_STATE> m_stateSignal;
    sigslot::signal1<int> m_progressSignal;
    COnlineUpdateWnd m_onlineUpdateWnd;
    CUpdateInstallWnd m_updateInstallWnd;
    CComPtr<IOptionSettings> m_options;
    CComPtr<IUpdater> m_updater;
    bool m_holdToolStart = false;
    CComPtr<IUpdater> m_heldTool;  // made while held, waiting to start
    LONG m_checkDone = 0;
    LONG m_checking = 0;
    LONG m_newVersionFound = 0;
    LONG m_checkFailed = 0;
};
