#include "common/running_instance.h"

#include <string_view>

#include "platform/atl/atlbase.h"

HRESULT RegisterRunningInstance(DWORD* cookie, IUnknown* object) {
    if (!cookie || *cookie)
        return E_FAIL;
    CComPtr<IRunningObjectTable> rot;
    HRESULT hr = GetRunningObjectTable(0, &rot);
    if (FAILED(hr))
        return hr;
    CComPtr<IMoniker> name;
    hr = CreateItemMoniker(nullptr, kRunningInstanceItem, &name);
    if (FAILED(hr))
        return hr;
    return rot->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, object, name, cookie);
}

HRESULT RevokeRunningInstance(DWORD* cookie) {
    if (!cookie || !*cookie)
        return E_FAIL;
    CComPtr<IRunningObjectTable> rot;
    HRESULT hr = GetRunningObjectTable(0, &rot);
    if (SUCCEEDED(hr))
        hr = rot->Revoke(*cookie);
    if (SUCCEEDED(hr))
        *cookie = 0;
    return hr;
}

HRESULT FindRunningInstance(LPCWSTR itemText, IUnknown** object) {
    if (!object || !itemText)
        return E_FAIL;
    *object = nullptr;
    CComPtr<IRunningObjectTable> rot;
    CComPtr<IEnumMoniker> running;
    if (FAILED(GetRunningObjectTable(0, &rot)) || FAILED(rot->EnumRunning(&running)))
        return E_FAIL;
    for (;;) {
        IMoniker* batch[64] = {};
        ULONG got = 0;
        running->Next(64, batch, &got);
        HRESULT found = E_FAIL;
        for (ULONG i = 0; i < got; ++i) {
            CComPtr<IMoniker> moniker;
            moniker.Attach(batch[i]);
            if (found == S_OK)
                continue;
            CComPtr<IBindCtx> bc;
            LPOLESTR text = nullptr;
            if (FAILED(CreateBindCtx(0, &bc)) || FAILED(moniker->GetDisplayName(bc, nullptr, &text)))
                continue;
            bool match = text && std::u16string_view(text) == itemText;
            CoTaskMemFree(text);
            if (match)
                found = rot->GetObject(moniker, object);
        }
        if (found == S_OK)
            return S_OK;
        if (got < 64)
            return E_FAIL;
    }
}
