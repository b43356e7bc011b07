// Registers an existing object as the process's class `clsid` while the scope lives: every creation
// hands out that very object. With a null object every creation fails: the class is unavailable
// (activation asks such process-local class objects before the manifest).
#pragma once

#include "platform/atl/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/object.h"

namespace vireola::player::testing {

class ScopedFixedClass final : public vireola::com::ScopedObject<IClassFactory> {
public:
    ScopedFixedClass(REFCLSID clsid, IUnknown* object) : object_(object) {
        CoRegisterClassObject(clsid, this, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
    }
    ~ScopedFixedClass() { CoRevokeClassObject(cookie_); }

    HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
        if (!object_)
            return *ppv = nullptr, E_FAIL;
        return object_->QueryInterface(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    CComPtr<IUnknown> object_;
    DWORD cookie_ = 0;
};

}  // namespace vireola::player::testing
