// A class object that lives as long as its library and makes its objects with one function.
#pragma once

#include "platform/com/unknwn.h"

namespace vireola::com {

template <HRESULT (*Create)(REFIID riid, void** ppv)>
class StaticClassFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    // Static: counting is not needed.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return Create(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace vireola::com
