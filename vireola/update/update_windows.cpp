#include "vireola/update/update_windows.h"

#include "vireola/update/update_opt.h"

BOOL CUpdateAnswerWnd::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                            LRESULT& lResult, DWORD dwMsgMapID) {
    if (uMsg == WM_CLOSE) {
        EndModal(-1);
        DestroyWindow();
        lResult = 0;
        return TRUE;
    }
    return CBkDialog::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

BOOL CUpdateAnswerWnd::OnNotify(BkNotifyEvent* event) {
    if (!event || event->code != WM_LBUTTONUP || !event->sender)
        return FALSE;
    int id = event->sender->GetCmdID();
    if (id == m_yesId)
        m_answerSignal(1);
    else if (id == m_noId1 || id == m_noId2)
        m_answerSignal(0);
    else
        return FALSE;
    if (IsWindow())
        PostMessage(WM_CLOSE);
    return TRUE;
}

void CUpdateAnswerWnd::BindButtons() {
    for (int id : {m_noId1, m_noId2, m_yesId})
        if (IBkWnd* button = FindChildByCmdID(id))
            button->SetNotify(this);
}

void COnlineUpdateWnd::OnCreated() {
    CBkDialog::OnCreated();
    BindButtons();
    if (IBkWnd* text = FindChildByCmdID(41004)) {
        CString version;
        std::u16string label = u"Vireola ";
        if (g_pUpdateOpt && g_pUpdateOpt->GetNewVersion(version))
            label += static_cast<LPCWSTR>(version);
        text->SetText(label.c_str());
    }
}
