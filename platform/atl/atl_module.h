// The module object: lock count, cached Global Interface Table, object map and the exports of a
// COM server. Part of atlbase.h; include that.
//
// A server shared object declares one module object, lists its classes with OBJECT_ENTRY_AUTO and
// exports the two entry points:
//     class CBedrockModule : public CAtlDllModuleT<CBedrockModule> {} _AtlModule;
//     VIREOLA_COM_EXPORT HRESULT DllGetClassObject(REFCLSID c, REFIID i, LPVOID* p) {
//         return _AtlModule.DllGetClassObject(c, i, p); }
//     VIREOLA_COM_EXPORT HRESULT DllCanUnloadNow() { return _AtlModule.DllCanUnloadNow(); }
// The object files holding OBJECT_ENTRY_AUTO must be linked in whole (a static library linked
// into the server with $<LINK_LIBRARY:WHOLE_ARCHIVE,...>), or their entries are dropped.
#pragma once

#include "platform/atl/atlbase.h"
#include "platform/base/debug_channel.h"

typedef HRESULT(_ATL_CREATORFUNC)(void* pv, REFIID riid, LPVOID* ppv);

struct _ATL_OBJMAP_ENTRY {
    const CLSID* pclsid;
    _ATL_CREATORFUNC* pfnGetClassObject;  // makes the class object; pv is pfnCreateInstance
    _ATL_CREATORFUNC* pfnCreateInstance;
    IUnknown* pCF;  // the class object, made once and kept until the module ends
    DWORD dwRegister;
    _ATL_OBJMAP_ENTRY* pNext;
};

class CAtlModule;
// Private to each shared object (see atlbase.h).
ATL_HIDDEN inline CAtlModule* _pAtlModule = nullptr;
ATL_HIDDEN inline _ATL_OBJMAP_ENTRY* _AtlObjectMapHead = nullptr;

class CAtlModule {
public:
    CAtlModule() noexcept { _pAtlModule = this; }
    virtual ~CAtlModule() {
        if (m_pGIT)
            m_pGIT->Release();
        if (_pAtlModule == this)
            _pAtlModule = nullptr;
    }
    CAtlModule(const CAtlModule&) = delete;
    CAtlModule& operator=(const CAtlModule&) = delete;

    virtual LONG Lock() noexcept { return LONG(CComGlobalsThreadModel::Increment(&m_nLockCnt)); }
    virtual LONG Unlock() noexcept { return LONG(CComGlobalsThreadModel::Decrement(&m_nLockCnt)); }
    virtual LONG GetLockCount() noexcept { return std::atomic_ref<LONG>(m_nLockCnt).load(); }

    // The process's Global Interface Table, made on first use and kept; the caller gets a reference.
    HRESULT GetGITPtr(IGlobalInterfaceTable** ppGIT) noexcept {
        if (!ppGIT)
            return E_POINTER;
        *ppGIT = nullptr;
        CComCritSecLock<CComCriticalSection> lock(m_csStaticDataInitAndTypeInfo);
        if (!m_pGIT) {
            HRESULT hr = ::CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&m_pGIT));
            if (FAILED(hr))
                return hr;
        }
        m_pGIT->AddRef();
        *ppGIT = m_pGIT;
        return S_OK;
    }

    LONG m_nLockCnt = 0;
    IGlobalInterfaceTable* m_pGIT = nullptr;
    CComCriticalSection m_csStaticDataInitAndTypeInfo;
    CComCriticalSection m_csObjMap;

protected:
    // The class object of an entry, made on first use and cached in it.
    HRESULT GetEntryClassObject(_ATL_OBJMAP_ENTRY* e, REFIID riid, LPVOID* ppv) {
        CComCritSecLock<CComCriticalSection> lock(m_csObjMap);
        if (!e->pCF) {
            HRESULT hr = e->pfnGetClassObject(reinterpret_cast<void*>(e->pfnCreateInstance), IID_IUnknown,
                                              reinterpret_cast<void**>(&e->pCF));
            if (FAILED(hr))
                return hr;
        }
        return e->pCF->QueryInterface(riid, ppv);
    }

    void ReleaseClassObjects() noexcept {
        for (_ATL_OBJMAP_ENTRY* e = _AtlObjectMapHead; e; e = e->pNext) {
            IUnknown* cf = e->pCF;
            e->pCF = nullptr;
            if (cf)
                cf->Release();
        }
    }
};

// Module locks taken by objects; without a module object they are not counted.
inline void AtlModuleLock() noexcept {
    if (_pAtlModule)
        _pAtlModule->Lock();
}
inline void AtlModuleUnlock() noexcept {
    if (_pAtlModule)
        _pAtlModule->Unlock();
}

#define DECLARE_LIBID(libid)                     \
    static const GUID& GetLibraryId() noexcept { \
        return libid;                            \
    }
#define DECLARE_REGISTRY_APPID_RESOURCEID(resid, appid) \
    static HRESULT UpdateRegistryAppId(BOOL) noexcept { \
        return S_OK;                                    \
    }

// The module of a COM server shared object.
template <class T>
class CAtlDllModuleT : public CAtlModule {
public:
    ~CAtlDllModuleT() override { ReleaseClassObjects(); }

    HRESULT DllCanUnloadNow() noexcept { return GetLockCount() == 0 ? S_OK : S_FALSE; }

    // CLASS_E_CLASSNOTAVAILABLE for a class the module does not serve.
    HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) noexcept {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        for (_ATL_OBJMAP_ENTRY* e = _AtlObjectMapHead; e; e = e->pNext)
            if (*e->pclsid == rclsid)
                return GetEntryClassObject(e, riid, ppv);
        vireola::debug::Trace(vireola::debug::Area::com, "the server's object map has no such class");
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) noexcept {
        return DllGetClassObject(rclsid, riid, ppv);
    }

    // Nothing is registered: activation reads the application manifest.
    HRESULT DllRegisterServer(BOOL = TRUE) noexcept { return S_OK; }
    HRESULT DllUnregisterServer(BOOL = TRUE) noexcept { return S_OK; }
    HRESULT DllInstall(BOOL, LPCWSTR) noexcept { return S_OK; }
};

// The older module class (also the base of a program's application module).
class CComModule : public CAtlDllModuleT<CComModule> {
public:
    HRESULT Init(_ATL_OBJMAP_ENTRY* = nullptr, HINSTANCE hInst = nullptr, const GUID* = nullptr) noexcept {
        m_hInst = hInst;
        return S_OK;
    }
    void Term() noexcept { ReleaseClassObjects(); }
    HINSTANCE GetModuleInstance() const noexcept { return m_hInst; }
    HINSTANCE GetResourceInstance() const noexcept { return m_hInst; }

    HINSTANCE m_hInst = nullptr;
};

// The module of a program that serves classes to itself through CoRegisterClassObject.
template <class T>
class CAtlExeModuleT : public CAtlModule {
public:
    ~CAtlExeModuleT() override {
        RevokeClassObjects();
        ReleaseClassObjects();
    }

    HRESULT RegisterClassObjects(DWORD dwClsContext, DWORD dwFlags) noexcept {
        for (_ATL_OBJMAP_ENTRY* e = _AtlObjectMapHead; e; e = e->pNext) {
            if (e->dwRegister)
                continue;
            CComPtr<IUnknown> cf;
            HRESULT hr = GetEntryClassObject(e, IID_IUnknown, reinterpret_cast<void**>(&cf));
            if (SUCCEEDED(hr))
                hr = CoRegisterClassObject(*e->pclsid, cf, dwClsContext, dwFlags, &e->dwRegister);
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    }
    HRESULT RevokeClassObjects() noexcept {
        for (_ATL_OBJMAP_ENTRY* e = _AtlObjectMapHead; e; e = e->pNext) {
            if (e->dwRegister)
                CoRevokeClassObject(e->dwRegister);
            e->dwRegister = 0;
        }
        return S_OK;
    }
};
