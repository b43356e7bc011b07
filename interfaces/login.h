// The Login type library as its other users see it: the process's one login object, which hosts the
// service's login page and holds the listener's login state.
//
// Texts coming out are allocated with CoTaskMemAlloc and freed by the caller.
#pragma once

#include "platform/base/guid.h"
#include "platform/com/oleauto.h"

struct tagMSG;

struct IQuilLoginBrowser : IUnknown {
    virtual HRESULT CreateLoginWnd(BSTR url, HWND parentHWND, HWND* loginHWND) = 0;
    virtual HRESULT TranslateAccelerator(tagMSG* msg) = 0;
    virtual HRESULT Navigate(BSTR url) = 0;
    // Nothing is written when accountType or userToken is null.
    virtual HRESULT GetLoginInfo(LPWSTR* accountType, LPWSTR* userToken, LPWSTR* userId, LPWSTR* userName,
                                 LONG* isLogin) = 0;
    virtual HRESULT GetSessionId(LPWSTR* sessinid) = 0;
    virtual HRESULT autoLogin() = 0;
    virtual HRESULT UserLogout() = 0;
    // A non-empty token replaces the user token; an empty one logs the listener out.
    virtual HRESULT UpdateToken(LPWSTR userToken) = 0;
    virtual HRESULT Quit() = 0;
    virtual LONG isLogin() = 0;
};

// Raised on the thread that changed the state.
struct IQuilLoginEvents : IUnknown {
    virtual HRESULT OnLoginStatusChange(LONG isLogin) = 0;
    virtual HRESULT OnError() = 0;
};

// The usage report of a login, made by the main program.
struct ILoginFeedbacker : IUnknown {
    virtual HRESULT InitFeedbacker(LPWSTR uid, LPWSTR utype, LONG bLoginSuc, LONG bAutoLogin) = 0;
};

VIREOLA_DEFINE_UUID(IQuilLoginBrowser, "9239c59f-1b65-4cd7-9439-f02e814eb531");
VIREOLA_DEFINE_UUID(IQuilLoginEvents, "fb059b4a-2fb0-4d4a-9a72-5d382543c633");
VIREOLA_DEFINE_UUID(ILoginFeedbacker, "df01e2fa-cc5f-4eef-9a99-147e26524cfc");

// The script object of the login page (dispatch interface, reached by name).
VIREOLA_GUID_CONST(IID_IQuilLogin, "0f829404-7d09-4f4a-b825-1f1ec2615ab8");
VIREOLA_GUID_CONST(IID_IQuilLoginBrowser, "9239c59f-1b65-4cd7-9439-f02e814eb531");
VIREOLA_GUID_CONST(IID_IQuilLoginEvents, "fb059b4a-2fb0-4d4a-9a72-5d382543c633");

struct QuilLogin;
VIREOLA_GUID_CONST(LIBID_QuilLoginLib, "0d951693-9cad-454e-a456-5bf5d129e887");
VIREOLA_GUID_CONST(CLSID_QuilLogin, "19d1bd29-d80f-4a3d-8a8a-564a4f78d619");
