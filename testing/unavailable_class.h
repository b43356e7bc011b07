// Makes a class unavailable while the scope lives: a process-local class object, which activation
// consults before the manifest, whose every creation fails.
#pragma once

#include "platform/com/objbase.h"

namespace vireola::testing {

class ScopedUnavailableClass final : public IClassFactory {
public:
    explicit ScopedUnavailableClass(REFCLSID clsid) {
        CoRegisterClassObject(clsid, this, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
    }
    ~ScopedUnavailableClass() { CoRevokeClassObject(cookie_); }
    ScopedUnavailableClass(const ScopedUnavailableClass&) = delete;
    ScopedUnavailableClass& operator=(const ScopedUnavailableClass&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown && riid != IID_IClassFactory)
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = this;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown*, REFIID, void** ppv) override { return *ppv = nullptr, E_FAIL; }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    DWORD cookie_ = 0;
};

}  // namespace vireola::testing
