// CReportPaneWnd: the lyric-error report window, a skinned dialog from "report_pane.xml" that hosts
// the service's report form (the report page host) at the address "lyric_error_report_url". The
// lyric page owns it, opens it from its report link and hands the page host the playing song.
#pragma once

#include <string>

#include "UILibs/ui_base/windows/bk_dialog.h"
#include "interfaces/report_pane.h"
#include "platform/atl/atlbase.h"
#include "platform/sigslot/sigslot.h"

class CReportPaneWnd : public CBkDialog, public INotify, public sigslot::has_slots<> {
public:
    enum { kClose = 40001, kPage = 40005 };

    CReportPaneWnd() = default;
    ~CReportPaneWnd() override;

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override;
    // The page host is made and its window put into element 40005; the window centres on its owner.
    void OnCreated() override;
    BOOL OnNotify(BkNotifyEvent* event) override;
    // Keys go to the page first while it is shown and in front.
    BOOL PreTranslateMessage(MSG* msg) override;

    // Loads the form afresh; nothing without a page host.
    void Navigate();
    // The page host (null when it could not be made): the lyric page gives it the playing song.
    IReportPane* PageHost() const { return m_pageHost; }
    const std::u16string& PageAddress() const { return m_pageAddress; }

private:
    void CreatePageHost();

    CComPtr<IReportPane> m_pageHost;
    std::u16string m_pageAddress;
};
