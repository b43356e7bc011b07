// A class object that lives as long as its library and makes its objects with one function.
#pragma once

#include "platform/com/object.h"

namespace vireola::com {

template <HRESULT (*Create)(REFIID riid, void** ppv)>
class StaticClassFactory final : public ScopedObject<IClassFactory> {
public:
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
