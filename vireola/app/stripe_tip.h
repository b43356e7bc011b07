// The notice strip's COM class: any code of the process shows a notice through StripeTipCtrl, in the
// strip whose record the play-list panel's owner holds.
#pragma once

#include "interfaces/vireola.h"
#include "platform/atl/atlcom.h"
#include "vireola/notice/notice_strip.h"

class ATL_NO_VTABLE CStripeTipCtrl : public CComObjectRootEx<CComSingleThreadModel>,
                                     public CComCoClass<CStripeTipCtrl, &CLSID_StripeTipCtrl>,
                                     public IStripeTipCtrl {
public:
    BEGIN_COM_MAP(CStripeTipCtrl)
    COM_INTERFACE_ENTRY(IStripeTipCtrl)
    END_COM_MAP()

    HRESULT TipMessage(LPWSTR message) override;
};

// Registers the class object for this process; *cookie is what CoRevokeClassObject takes.
HRESULT RegisterStripeTipClassObject(DWORD* cookie);
// The notice of the language text key (the program's own routine); the failure when there is none.
HRESULT ShowStripeTip(LPCWSTR key);
