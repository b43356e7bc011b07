// ATL COM objects: object roots, the interface map, object wrappers, creators, class factories,
// coclasses, the object map, error reporting and connection points.
//
// Differs from Windows:
// - Interface and connection-point maps are tables of small functions (no offset arithmetic).
// - Aggregation is not supported: creating with an outer object answers CLASS_E_NOAGGREGATION
//   (COM_INTERFACE_ENTRY_AGGREGATE still forwards to an inner object the class made itself).
// - A constructor that throws CAtlException makes the creation fail with the exception's code;
//   std::bad_alloc gives E_OUTOFMEMORY.
// - A connection point is a small object inside IConnectionPointImpl whose references are the
//   owner's. CONNECTION_POINT_ENTRY(iid) must name the identifier exactly as the matching
//   IConnectionPointImpl<T, &iid> does (the same object), since the entry finds its base by it.
// - Cookies of CComDynamicUnkArray are slot index + 1; freed slots are reused; never 0.
#pragma once

#include <vector>

#include "platform/atl/atlbase.h"

// ---- Object roots ----

struct _ATL_INTMAP_ENTRY {
    const IID* piid;                                   // null: func answers any identifier (chain)
    IUnknown* (*cast)(void* pThis);                    // simple entries
    HRESULT (*func)(void* pThis, REFIID, void** ppv);  // chained and aggregated entries
};

class CComObjectRootBase {
public:
    CComObjectRootBase() noexcept : m_dwRef(0) {}
    // Virtual, so the wrappers' delete of the most derived object is well defined whatever the class.
    virtual ~CComObjectRootBase() = default;
    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}
    HRESULT _AtlInitialConstruct() { return S_OK; }
    void SetVoid(void*) {}
    void InternalFinalConstructAddRef() {}
    void InternalFinalConstructRelease() {}
    static void WINAPI ObjectMain(bool) {}

    static HRESULT InternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* pEntries, REFIID iid,
                                          void** ppvObject) {
        if (!ppvObject)
            return E_POINTER;
        *ppvObject = nullptr;
        if (iid == IID_IUnknown) {
            IUnknown* unk = pEntries[0].cast(pThis);
            unk->AddRef();
            *ppvObject = unk;
            return S_OK;
        }
        for (const _ATL_INTMAP_ENTRY* e = pEntries; e->cast || e->func; ++e) {
            if (e->cast) {
                if (*e->piid == iid) {
                    IUnknown* unk = e->cast(pThis);
                    unk->AddRef();
                    *ppvObject = unk;
                    return S_OK;
                }
            } else if (!e->piid || *e->piid == iid) {
                HRESULT hr = e->func(pThis, iid, ppvObject);
                if (hr == S_OK)
                    return hr;
            }
        }
        return E_NOINTERFACE;
    }

    // Negative while the object is being destroyed, so a reference taken then cannot delete it again.
    LONG m_dwRef;
};

template <class ThreadModel>
class CComObjectRootEx : public CComObjectRootBase {
public:
    typedef ThreadModel _ThreadModel;
    typedef typename ThreadModel::AutoCriticalSection _CritSec;
    typedef typename ThreadModel::AutoDeleteCriticalSection _AutoDelCritSec;

    ULONG InternalAddRef() { return ThreadModel::Increment(&m_dwRef); }
    ULONG InternalRelease() { return ThreadModel::Decrement(&m_dwRef); }
    void Lock() { m_critsec.Lock(); }
    void Unlock() { m_critsec.Unlock(); }

    // Holds the object's lock for a scope.
    class ObjectLock {
    public:
        explicit ObjectLock(CComObjectRootEx* p) : m_p(p) {
            if (m_p)
                m_p->Lock();
        }
        ~ObjectLock() {
            if (m_p)
                m_p->Unlock();
        }

    private:
        CComObjectRootEx* m_p;
    };

    _AutoDelCritSec m_critsec;
};

// Keeps FinalConstruct from destroying the object when it hands out and drops a reference.
#define DECLARE_PROTECT_FINAL_CONSTRUCT()  \
    void InternalFinalConstructAddRef() {  \
        this->InternalAddRef();            \
    }                                      \
    void InternalFinalConstructRelease() { \
        this->InternalRelease();           \
    }

#define DECLARE_REGISTRY_RESOURCEID(x)                    \
    static HRESULT WINAPI UpdateRegistry(BOOL) noexcept { \
        return S_OK;                                      \
    }
#define DECLARE_REGISTRY_RESOURCE(x) DECLARE_REGISTRY_RESOURCEID(x)
#define DECLARE_NO_REGISTRY() DECLARE_REGISTRY_RESOURCEID(0)
#define DECLARE_GET_CONTROLLING_UNKNOWN() \
    IUnknown* GetControllingUnknown() {   \
        return this->GetUnknown();        \
    }

// ---- Interface map ----

#define BEGIN_COM_MAP(x)                                                                              \
public:                                                                                               \
    typedef x _ComMapClass;                                                                           \
    ULONG AddRef() override = 0;                                                                      \
    ULONG Release() override = 0;                                                                     \
    HRESULT QueryInterface(REFIID, void**) override = 0;                                              \
    template <class Q>                                                                                \
    HRESULT QueryInterface(Q** pp) {                                                                  \
        return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));                             \
    }                                                                                                 \
    IUnknown* GetUnknown() {                                                                          \
        return _GetEntries()[0].cast(static_cast<void*>(this));                                       \
    }                                                                                                 \
    HRESULT _InternalQueryInterface(REFIID iid, void** ppvObject) {                                   \
        return this->InternalQueryInterface(static_cast<void*>(this), _GetEntries(), iid, ppvObject); \
    }                                                                                                 \
    static const _ATL_INTMAP_ENTRY* _GetEntries() {                                                   \
        static const _ATL_INTMAP_ENTRY _entries[] = {
#define COM_INTERFACE_ENTRY2_IID(iid, x, x2)                                                                 \
    {&(iid),                                                                                                 \
     +[](void* p) -> IUnknown* { return static_cast<x*>(static_cast<x2*>(static_cast<_ComMapClass*>(p))); }, \
     nullptr},
#define COM_INTERFACE_ENTRY_IID(iid, x) COM_INTERFACE_ENTRY2_IID(iid, x, x)
#define COM_INTERFACE_ENTRY(x) COM_INTERFACE_ENTRY2_IID(__uuidof(x), x, x)
#define COM_INTERFACE_ENTRY2(x, x2) COM_INTERFACE_ENTRY2_IID(__uuidof(x), x, x2)
#define COM_INTERFACE_ENTRY_CHAIN(classname)                             \
    {nullptr, nullptr, +[](void* p, REFIID iid, void** ppv) -> HRESULT { \
         return static_cast<classname*>(static_cast<_ComMapClass*>(p))   \
             ->classname::_InternalQueryInterface(iid, ppv);             \
     }},
#define COM_INTERFACE_ENTRY_AGGREGATE(iid, punk)                          \
    {&(iid), nullptr, +[](void* p, REFIID riid, void** ppv) -> HRESULT {  \
         IUnknown* inner = static_cast<_ComMapClass*>(p)->punk;           \
         return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE; \
     }},

#define END_COM_MAP()             \
    { nullptr, nullptr, nullptr } \
    }                             \
    ;                             \
    return _entries;              \
    }

// ---- Object wrappers ----

namespace vireola::atl {
// A heap object that counts itself and deletes itself at zero; kLocksModule keeps the module loaded
// while it lives.
template <class Base, bool kLocksModule>
class HeapObject : public Base {
public:
    HeapObject() {
        if (kLocksModule)
            AtlModuleLock();
    }
    ~HeapObject() {
        if (kLocksModule)
            AtlModuleUnlock();
    }
    ULONG AddRef() override { return this->InternalAddRef(); }
    ULONG Release() override {
        ULONG l = this->InternalRelease();
        if (l == 0)
            delete this;
        return l;
    }
    HRESULT QueryInterface(REFIID iid, void** ppvObject) override {
        return this->_InternalQueryInterface(iid, ppvObject);
    }
    template <class Q>
    HRESULT QueryInterface(Q** pp) {
        return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
    }
};
}  // namespace vireola::atl

// FinalRelease runs in the most derived destructor, while the object is still whole: a worker thread
// of the object may be running until FinalRelease stops it.
template <class Base>
class CComObject : public vireola::atl::HeapObject<Base, true> {
public:
    typedef Base _BaseClass;
    explicit CComObject(void* = nullptr) {}
    ~CComObject() {
        this->m_dwRef = -(0x7FFFFFFF / 2);
        this->FinalRelease();
    }

    // A new object with count 0 after FinalConstruct; null and the error when construction fails.
    static HRESULT WINAPI CreateInstance(CComObject<Base>** pp);
};

// As CComObject, without the module lock (for objects of the module itself).
template <class Base>
class CComObjectNoLock : public vireola::atl::HeapObject<Base, false> {
public:
    explicit CComObjectNoLock(void* = nullptr) {}
    ~CComObjectNoLock() {
        this->m_dwRef = -(0x7FFFFFFF / 2);
        this->FinalRelease();
    }
};

// A class object cached by the module: the cache's own reference does not keep the module loaded.
template <class Base>
class CComObjectCached : public Base {
public:
    explicit CComObjectCached(void* = nullptr) {}
    ~CComObjectCached() {
        this->m_dwRef = -(0x7FFFFFFF / 2);
        this->FinalRelease();
    }
    ULONG AddRef() override {
        ULONG l = this->InternalAddRef();
        if (l == 2)
            AtlModuleLock();
        return l;
    }
    ULONG Release() override {
        ULONG l = this->InternalRelease();
        if (l == 0)
            delete this;
        else if (l == 1)
            AtlModuleUnlock();
        return l;
    }
    HRESULT QueryInterface(REFIID iid, void** ppvObject) override {
        return this->_InternalQueryInterface(iid, ppvObject);
    }
};

// An object whose life its owner controls (a member, a stack object, or one held by a smart
// pointer of the owner): references are counted but never delete it. FinalConstruct runs in the
// constructor; its result is in m_hResFinalConstruct.
template <class Base>
class CComObjectStackEx : public Base {
public:
    CComObjectStackEx() {
        m_hResFinalConstruct = this->_AtlInitialConstruct();
        if (SUCCEEDED(m_hResFinalConstruct))
            m_hResFinalConstruct = this->FinalConstruct();
    }
    ~CComObjectStackEx() { this->FinalRelease(); }
    ULONG AddRef() override { return this->InternalAddRef(); }
    ULONG Release() override { return this->InternalRelease(); }
    HRESULT QueryInterface(REFIID iid, void** ppvObject) override {
        return this->_InternalQueryInterface(iid, ppvObject);
    }

    HRESULT m_hResFinalConstruct;
};

// ---- Creators ----

namespace vireola::atl {
// Runs `make`, turning the exceptions a constructor may raise into the creation's result.
template <class F>
HRESULT GuardedNew(F&& make) noexcept {
    try {
        return make();
    } catch (const CAtlException& e) {
        return FAILED(e.m_hr) ? e.m_hr : E_FAIL;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

// Makes a T1 (an object wrapper) and runs its final construction; on failure nothing is left.
template <class T1>
HRESULT ConstructObject(void* pv, T1** pp) {
    *pp = nullptr;
    T1* p = nullptr;
    HRESULT hr = GuardedNew([&]() -> HRESULT {
        p = new T1(pv);
        return S_OK;
    });
    if (FAILED(hr))
        return hr;
    p->SetVoid(pv);
    p->InternalFinalConstructAddRef();
    hr = p->_AtlInitialConstruct();
    if (SUCCEEDED(hr))
        hr = GuardedNew([&] { return p->FinalConstruct(); });
    p->InternalFinalConstructRelease();
    if (FAILED(hr)) {
        delete p;
        return hr;
    }
    *pp = p;
    return S_OK;
}
}  // namespace vireola::atl

template <class T1>
class CComCreator {
public:
    static HRESULT WINAPI CreateInstance(void* pv, REFIID riid, LPVOID* ppv) {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        T1* p;
        HRESULT hr = vireola::atl::ConstructObject(pv, &p);
        if (FAILED(hr))
            return hr;
        hr = p->QueryInterface(riid, ppv);
        if (FAILED(hr))
            delete p;
        return hr;
    }
};

template <HRESULT hr>
class CComFailCreator {
public:
    static HRESULT WINAPI CreateInstance(void*, REFIID, LPVOID* ppv) {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        return hr;
    }
};

// The first creator without an outer object, the second with one.
template <class T1, class T2>
class CComCreator2 {
public:
    static HRESULT WINAPI CreateInstance(void* pv, REFIID riid, LPVOID* ppv) {
        return pv == nullptr ? T1::CreateInstance(nullptr, riid, ppv) : T2::CreateInstance(pv, riid, ppv);
    }
};

template <class Base>
HRESULT WINAPI CComObject<Base>::CreateInstance(CComObject<Base>** pp) {
    if (!pp)
        return E_POINTER;
    return vireola::atl::ConstructObject(nullptr, pp);
}

#define DECLARE_NOT_AGGREGATABLE(x) \
    typedef CComCreator2<CComCreator<CComObject<x>>, CComFailCreator<CLASS_E_NOAGGREGATION>> _CreatorClass;
#define DECLARE_AGGREGATABLE(x) DECLARE_NOT_AGGREGATABLE(x)
#define DECLARE_CLASSFACTORY_EX(cf) typedef CComCreator<CComObjectCached<cf>> _ClassFactoryCreatorClass;

// ---- Class factory and coclass ----

// The ordinary class factory: creates through the creator function it was given (SetVoid).
class CComClassFactory : public IClassFactory, public CComObjectRootEx<CComGlobalsThreadModel> {
public:
    BEGIN_COM_MAP(CComClassFactory)
    COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    HRESULT CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppvObj) override {
        if (!ppvObj)
            return E_POINTER;
        *ppvObj = nullptr;
        if (pUnkOuter && riid != IID_IUnknown)
            return CLASS_E_NOAGGREGATION;
        return m_pfnCreateInstance(pUnkOuter, riid, ppvObj);
    }
    HRESULT LockServer(BOOL fLock) override {
        if (fLock)
            AtlModuleLock();
        else
            AtlModuleUnlock();
        return S_OK;
    }
    void SetVoid(void* pv) { m_pfnCreateInstance = reinterpret_cast<_ATL_CREATORFUNC*>(pv); }

    _ATL_CREATORFUNC* m_pfnCreateInstance = nullptr;
};

#define DECLARE_CLASSFACTORY() DECLARE_CLASSFACTORY_EX(CComClassFactory)

template <class T, const CLSID* pclsid = &GUID_NULL>
class CComCoClass {
public:
    DECLARE_CLASSFACTORY()
    DECLARE_NOT_AGGREGATABLE(T)

    static const CLSID& WINAPI GetObjectCLSID() { return *pclsid; }
    static LPCOLESTR WINAPI GetObjectDescription() { return nullptr; }

    // Sets the thread's error information (source: the class's ProgID) and answers hRes, or
    // DISP_E_EXCEPTION when hRes is 0.
    static HRESULT WINAPI Error(LPCOLESTR lpszDesc, const IID& iid = GUID_NULL, HRESULT hRes = 0) {
        return AtlReportError(GetObjectCLSID(), lpszDesc, iid, hRes);
    }
    static HRESULT WINAPI Error(LPCOLESTR lpszDesc, HRESULT hRes) {
        return AtlReportError(GetObjectCLSID(), lpszDesc, GUID_NULL, hRes);
    }

    template <class Q>
    static HRESULT CreateInstance(Q** pp) {
        return T::_CreatorClass::CreateInstance(nullptr, __uuidof(Q), reinterpret_cast<void**>(pp));
    }
};

// ---- Object map ----

// Lists a class in the module's object map (see atl_module.h).
struct _ATL_OBJMAP_ENTRY_AUTO : _ATL_OBJMAP_ENTRY {
    _ATL_OBJMAP_ENTRY_AUTO(const CLSID* clsid, _ATL_CREATORFUNC* getClassObject, _ATL_CREATORFUNC* create)
    noexcept : _ATL_OBJMAP_ENTRY{clsid, getClassObject, create, nullptr, 0, _AtlObjectMapHead} {
        _AtlObjectMapHead = this;
    }
};

#define OBJECT_ENTRY_AUTO(clsid, class)             \
    static _ATL_OBJMAP_ENTRY_AUTO __objMap_##class( \
        &(clsid), class ::_ClassFactoryCreatorClass::CreateInstance, class ::_CreatorClass::CreateInstance);

// ---- Error information ----

template <const IID* piid>
class ISupportErrorInfoImpl : public ISupportErrorInfo {
public:
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == *piid ? S_OK : S_FALSE; }
};

#include "platform/atl/connection_point.h"
