/*
 * Takes a language text key to the notice strip by way of COM: ShowStripeTip creates the control,
 * looks the text up and hands it to TipMessage. The creation relies on the class object that
 * RegisterStripeTipClassObject registers.
 */
#include "vireola/app/stripe_tip.h"

#include "vireola/app/ui_helper_player.h"
#include "vireola/program_folders.h"

HRESULT CStripeTipCtrl::TipMessage(LPWSTR message) {
    // The strip's state is held for this one call; the acquire is paired with the release below.
    StripeTipState* state = AcquireStripeTipState();
    ShowNoticeStrip(state, message);
    ReleaseStripeTipState();
    return S_OK;
}

HRESULT RegisterStripeTipClassObject(DWORD* cookie) {
    if (!cookie)
        return E_POINTER;
    CComPtr<IUnknown> factory;
    HRESULT hr = CStripeTipCtrl::_ClassFactoryCreatorClass::CreateInstance(
        reinterpret_cast<void*>(&CStripeTipCtrl::_CreatorClass::CreateInstance), IID_IUnknown,
        reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    // COM takes its own reference to the factory, so the local one may go on return.
    return CoRegisterClassObject(CLSID_StripeTipCtrl, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                 cookie);
}

HRESULT ShowStripeTip(LPCWSTR key) {
    CComPtr<IStripeTipCtrl> tip;
    HRESULT hr = tip.CoCreateInstance(CLSID_StripeTipCtrl, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr))
        return hr;
    std::u16string text;
    if (!LookUpText(key, text))
        return E_FAIL;
    return tip->TipMessage(text.data());
}
