// The two dialogs of the online-update client: a new version exists (answer: download it?) and the
// package is ready (answer: install it now?). Each answers once per showing, on its answer signal:
// 1 for yes, 0 for no or closed.
#pragma once

#include "UILibs/ui_base/windows/bk_dialog.h"
#include "platform/sigslot/sigslot.h"

// Shared by both: the answer signal, the buttons that answer, and the closing.
class CUpdateAnswerWnd : public CBkDialog, public INotify {
public:
    sigslot::signal1<int> m_answerSignal;

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override;
    BOOL OnNotify(BkNotifyEvent* event) override;

protected:
    CUpdateAnswerWnd(int noId1, int noId2, int yesId) : m_noId1(noId1), m_noId2(noId2), m_yesId(yesId) {}
    void BindButtons();

private:
    int m_noId1, m_noId2, m_yesId;
};

// "online_update.xml": buttons 41001 and 41002 (no), 41003 (yes), text 41004 with the new version.
class COnlineUpdateWnd : public CUpdateAnswerWnd {
public:
    COnlineUpdateWnd() : CUpdateAnswerWnd(41001, 41002, 41003) {}
    void OnCreated() override;
};

// "update_install.xml": buttons 51001 and 51002 (no), 51003 (yes).
class CUpdateInstallWnd : public CUpdateAnswerWnd {
public:
    CUpdateInstallWnd() : CUpdateAnswerWnd(51001, 51002, 51003) {}
    void OnCreated() override { BindButtons(); }
};
