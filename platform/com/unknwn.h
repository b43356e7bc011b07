// IUnknown and IClassFactory: the root of every component interface.
//
// Differs from Windows: interfaces are plain C++ abstract classes with the same method order;
// there is no binary calling-convention contract beyond the C++ ABI of this compiler.
#pragma once

#include "platform/base/guid.h"
#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"

#define interface struct
#define STDMETHOD(method) virtual HRESULT method
#define STDMETHOD_(type, method) virtual type method
#define STDMETHODIMP HRESULT
#define STDMETHODIMP_(type) type
#define PURE = 0
#define THIS_
#define THIS void
#define STDAPI extern "C" HRESULT
#define STDAPI_(type) extern "C" type
#define DECLSPEC_NOVTABLE
#define DECLSPEC_UUID(x)

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

    template <class Q>
    HRESULT QueryInterface(Q** pp) {
        return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
    }

protected:
    ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;
VIREOLA_DEFINE_UUID(IUnknown, "00000000-0000-0000-c000-000000000046");

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    virtual HRESULT LockServer(BOOL fLock) = 0;
};
typedef IClassFactory* LPCLASSFACTORY;
VIREOLA_DEFINE_UUID(IClassFactory, "00000001-0000-0000-c000-000000000046");

VIREOLA_GUID_CONST(IID_IUnknown, "00000000-0000-0000-c000-000000000046");
VIREOLA_GUID_CONST(IID_IClassFactory, "00000001-0000-0000-c000-000000000046");

#define IID_PPV_ARGS(pp) \
    __uuidof(std::remove_pointer_t<std::remove_reference_t<decltype(*(pp))>>), reinterpret_cast<void**>(pp)
