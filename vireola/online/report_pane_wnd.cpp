/*
 * Builds the report page inside the dialog once the dialog has been created, and takes it apart
 * when the window is destroyed. Creation makes the page host first, reads the address, then asks
 * the host for a page window and puts that into the skin. The close button quits the page and
 * hides the dialog, while the host itself is kept until WM_DESTROY.
 */
#include "vireola/online/report_pane_wnd.h"

#include "platform/com/objbase.h"
#include "vireola/online/page_host.h"

CReportPaneWnd::~CReportPaneWnd() {
    // Called here, while the object is still a CReportPaneWnd, so that WM_DESTROY reaches the
    // override below; from a base destructor the virtual call would no longer arrive there.
    Destroy();
}

void CReportPaneWnd::OnCreated() {
    CBkDialog::OnCreated();
    if (IBkWnd* close = FindChildByCmdID(kClose))
        close->SetNotify(this);
    CreatePageHost();
    CenterWindow();
}

void CReportPaneWnd::CreatePageHost() {
    // The address is read only once the host exists, so a failed creation leaves m_pageAddress as
    // it was.
    if (FAILED(m_pageHost.CoCreateInstance(CLSID_ReportPane, nullptr, CLSCTX_INPROC_SERVER)) ||
        !ReadPageAddress(u"lyric_error_report_url", &m_pageAddress))
        return;
    CComBSTR address(m_pageAddress.c_str());
    HWND page = nullptr;
    if (SUCCEEDED(m_pageHost->CreateBrowserWnd(address, PageParent(this), &page)))
        HostPageWindow(this, kPage, page);
}

void CReportPaneWnd::Navigate() {
    if (!m_pageHost)
        return;
    CComBSTR address(m_pageAddress.c_str());
    m_pageHost->Navigate(address);
}

BOOL CReportPaneWnd::OnNotify(BkNotifyEvent* event) {
    if (event && event->code == 0x202 && event->sender && event->sender->GetCmdID() == kClose) {
        if (m_pageHost)
            m_pageHost->Quit();
        HideWindow();
    }
    return 0;
}

BOOL CReportPaneWnd::PreTranslateMessage(MSG* msg) {
    if (m_pageHost && m_hWnd && ::IsWindowVisible(m_hWnd) && ::GetForegroundWindow() == m_hWnd)
        if (m_pageHost->TranslateAccelerator(msg) == S_OK)
            return TRUE;
    return CBkDialog::PreTranslateMessage(msg);
}

BOOL CReportPaneWnd::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                          LRESULT& lResult, DWORD dwMsgMapID) {
    if (dwMsgMapID == 0 && uMsg == WM_DESTROY) {
        // The page host goes first; the dialog's own ending (its message filter, its parts) follows.
        HostPageWindow(this, kPage, nullptr);
        m_pageHost.Release();
    }
    return CBkDialog::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}
