// The notice strip: a one-line band of the play-list panel (element 12050 with its text 12051) that
// confirms an action for three seconds. Any code of the process shows a notice through the COM class
// StripeTipCtrl; the strip element is handed to the shared record by the play-list panel's owner.
#pragma once

#include "UILibs/ui_base/bk_wnd.h"
#include "interfaces/vireola.h"
#include "platform/atl/atlcom.h"

// One per process while someone uses it.
struct StripeTipState {
    UINT_PTR hideTimer = 0;
    int useCount = 0;
    IBkWnd* strip = nullptr;
};

// The record, made when missing, with one more use.
StripeTipState* AcquireStripeTipState();
// One use less; the record goes with the last.
void ReleaseStripeTipState();
StripeTipState* CurrentStripeTipState();

// Shows the text in the strip and (re)starts the 3000 ms hide timer; nothing without a strip.
void ShowNoticeStrip(StripeTipState* state, LPCWSTR text);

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
