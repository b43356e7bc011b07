#include "vireola/app/stripe_tip.h"

#include "vireola/app/ui_helper_player.h"
#include "vireola/program_folders.h"

namespace {

StripeTipState* g_state = nullptr;
constexpr UINT_PTR kHideTimerId = 1001;

void CALLBACK HideNoticeStrip(HWND, UINT, UINT_PTR, DWORD) {
    if (!g_state)
        return;
    if (g_state->hideTimer)
        KillTimer(nullptr, g_state->hideTimer);
    g_state->hideTimer = 0;
    if (g_state->strip)
        g_state->strip->SetVisible(FALSE, TRUE);
}

}  // namespace

StripeTipState* AcquireStripeTipState() {
    if (!g_state)
        g_state = new StripeTipState;
    ++g_state->useCount;
    return g_state;
}

void ReleaseStripeTipState() {
    if (g_state && --g_state->useCount <= 0) {
        if (g_state->hideTimer)
            KillTimer(nullptr, g_state->hideTimer);
        delete g_state;
        g_state = nullptr;
    }
}

StripeTipState* CurrentStripeTipState() {
    return g_state;
}

void ShowNoticeStrip(StripeTipState* state, LPCWSTR text) {
    if (!state || !state->strip)
        return;
    if (IBkWnd* line = state->strip->FindChildByCmdID(12051))
        line->SetText(text);
    if (state->hideTimer) {
        KillTimer(nullptr, state->hideTimer);
        state->hideTimer = 0;
    }
    state->strip->SetVisible(TRUE, TRUE);
    state->hideTimer = SetTimer(nullptr, kHideTimerId, 3000, HideNoticeStrip);
}

HRESULT CStripeTipCtrl::TipMessage(LPWSTR message) {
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
