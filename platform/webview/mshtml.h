// The document of the web browser control: write only, and the host-flag values of the document host.
//
// Differs from Windows: write replaces what the document shows with the HTML given (as writing into a
// completed document does there) without a new navigation, so no DocumentComplete follows.
#pragma once

#include "platform/base/guid.h"
#include "platform/com/oleauto.h"

struct IHTMLDocument2 : IDispatch {
    // The elements' texts (VT_BSTR) are joined and shown. E_INVALIDARG for a null array; E_FAIL when
    // the page is gone.
    virtual HRESULT write(SAFEARRAY* psarray) = 0;
};

VIREOLA_DEFINE_UUID(IHTMLDocument2, "332c4425-26cb-11d0-b483-00c04fd90119");

enum DOCHOSTUIFLAG : DWORD {
    DOCHOSTUIFLAG_DIALOG = 0x1,
    DOCHOSTUIFLAG_DISABLE_HELP_MENU = 0x2,
    DOCHOSTUIFLAG_NO3DBORDER = 0x4,
    DOCHOSTUIFLAG_SCROLL_NO = 0x8,
    DOCHOSTUIFLAG_ENABLE_INPLACE_NAVIGATION = 0x10000,
    DOCHOSTUIFLAG_IME_ENABLE_RECONVERSION = 0x20000,
    DOCHOSTUIFLAG_THEME = 0x40000,
};
