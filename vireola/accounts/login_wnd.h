// CLoginWnd: the login window, a skinned dialog from "user_login.xml" that shows the service's login
// page (the process's login object) at the address "user_login_url", centred on its owner. The login
// module owns it, reloads the page each time it shows it, and hides it once somebody is logged in.
#pragma once

#include "interfaces/login.h"
#include "vireola/accounts/page_dialog.h"

class CLoginWnd : public CPageDialog<IQuilLoginBrowser> {
public:
    enum { kClose = 50001, kPage = 50005 };

    CLoginWnd() : CPageDialog(CLSID_QuilLogin, u"user_login_url", kClose, kPage) {}

    // The page again from its address; nothing without a login object.
    void Reload() { Navigate(); }

protected:
    HRESULT CreatePage(IQuilLoginBrowser* host, BSTR address, HWND parent, HWND* page) override {
        return host->CreateLoginWnd(address, parent, page);
    }
    void Place() override { CenterWindow(); }
};
