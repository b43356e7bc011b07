// What the login window and the advertisement window share: a skinned dialog that shows the page of
// one page host (Host: IQuilLoginBrowser, IPromoPane) in a native-window element. The host is made by
// class identifier when the window is built and shows the Settings address of `addressKey`; the close
// button tells the host to quit and hides the window (it is shown again later); while the window is
// in front the page gets the keys first; the host is let go when the window is destroyed, before the
// dialog's own ending runs.
//
// Without the host's class, Settings or the element the window shows no page; nothing else changes.
#pragma once

#include <string>

#include "UILibs/ui_base/windows/bk_dialog.h"
#include "platform/atl/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/sigslot/sigslot.h"
#include "vireola/online/page_host.h"

template <class Host>
class CPageDialog : public CBkDialog, public INotify, public sigslot::has_slots<> {
public:
    CPageDialog(const CLSID& hostClass, LPCWSTR addressKey, int closeId, int pageId)
        : m_hostClass(hostClass), m_addressKey(addressKey), m_closeId(closeId), m_pageId(pageId) {}
    ~CPageDialog() override { Destroy(); }

    void OnCreated() override {
        CBkDialog::OnCreated();
        if (IBkWnd* close = FindChildByCmdID(m_closeId))
            close->SetNotify(this);
        CreatePageHost();
        Place();
    }

    BOOL OnNotify(BkNotifyEvent* event) override {
        if (event && event->code == 0x202 && event->sender && event->sender->GetCmdID() == m_closeId) {
            if (m_pageHost)
                m_pageHost->Quit();
            HideWindow();
        }
        return 0;
    }

    BOOL PreTranslateMessage(MSG* msg) override {
        if (m_pageHost && m_hWnd && ::IsWindowVisible(m_hWnd) && ::GetForegroundWindow() == m_hWnd &&
            m_pageHost->TranslateAccelerator(msg) == S_OK)
            return TRUE;
        return CBkDialog::PreTranslateMessage(msg);
    }

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override {
        if (dwMsgMapID == 0 && uMsg == WM_DESTROY) {
            HostPageWindow(this, m_pageId, nullptr);
            m_pageHost.Release();
        }
        return CBkDialog::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    }

    // The page loaded afresh at the window's address; nothing without a host.
    void Navigate() {
        if (!m_pageHost)
            return;
        CComBSTR address(m_pageAddress.c_str());
        m_pageHost->Navigate(address);
    }

    Host* PageHost() const { return m_pageHost; }
    const std::u16string& PageAddress() const { return m_pageAddress; }

protected:
    // Makes the page window of the host under parent.
    virtual HRESULT CreatePage(Host* host, BSTR address, HWND parent, HWND* page) = 0;
    // Puts the window where it shows.
    virtual void Place() = 0;

private:
    void CreatePageHost() {
        if (FAILED(CoCreateInstance(m_hostClass, nullptr, CLSCTX_INPROC_SERVER, __uuidof(Host),
                                    reinterpret_cast<void**>(&m_pageHost))) ||
            !m_pageHost || !ReadPageAddress(m_addressKey, &m_pageAddress))
            return;
        CComBSTR address(m_pageAddress.c_str());
        HWND page = nullptr;
        if (SUCCEEDED(CreatePage(m_pageHost, address, PageParent(this), &page)) && ::IsWindow(page))
            HostPageWindow(this, m_pageId, page);
    }

    const CLSID m_hostClass;
    const LPCWSTR m_addressKey;
    const int m_closeId, m_pageId;
    CComPtr<Host> m_pageHost;
    std::u16string m_pageAddress;
};
