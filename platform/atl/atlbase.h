// ATL base: thread models and critical sections, smart pointers (CComPtr, CComQIPtr), CComBSTR,
// CComVariant, the module object and AtlAdvise/AtlUnadvise.
//
// Differs from Windows:
// - Critical sections are recursive std mutexes; Init() cannot fail.
// - The module object (_pAtlModule) and the object map are private to each shared object (hidden
//   visibility), so every component library counts its own locks, as a Windows DLL does.
// - Without a module object, objects still work; their module locks are simply not counted.
// - CComPtr's operator-> does not hide AddRef/Release.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/atl/atlexcept.h"
#include "platform/com/objbase.h"

#define ATL_NO_VTABLE
// The expression is dropped, not evaluated, so it must have no side effect the program relies on,
// and a false condition does not stop execution.
#define ATLASSERT(expr) ((void)0)
// Returns from the enclosing function, which must therefore return HRESULT. The do/while form
// makes it a single statement, so it can stand in an unbraced if/else.
#define ATLENSURE_RETURN(expr) \
    do {                       \
        if (!(expr))           \
            return E_FAIL;     \
    } while (0)
#define ATL_HIDDEN __attribute__((visibility("hidden")))
#define _ATL_FREE_THREADED

// ---- Critical sections and thread models ----

class CComCriticalSection {
public:
    HRESULT Init() noexcept { return S_OK; }
    HRESULT Term() noexcept { return S_OK; }
    HRESULT Lock() {
        m_sec.lock();
        return S_OK;
    }
    HRESULT Unlock() {
        m_sec.unlock();
        return S_OK;
    }

    // Recursive, so a thread already inside may enter again; it must call Unlock() once for each
    // Lock() before another thread can get in.
    std::recursive_mutex m_sec;
};

class CComAutoCriticalSection : public CComCriticalSection {};
class CComSafeDeleteCriticalSection : public CComCriticalSection {};
class CComAutoDeleteCriticalSection : public CComCriticalSection {};

// Has the same methods as the real section but locks nothing, so code written against a thread
// model's section types compiles unchanged for models that need no lock.
class CComFakeCriticalSection {
public:
    HRESULT Init() noexcept { return S_OK; }
    HRESULT Term() noexcept { return S_OK; }
    HRESULT Lock() noexcept { return S_OK; }
    HRESULT Unlock() noexcept { return S_OK; }
};

// Holds a lock for a scope; Unlock() may end it early.
template <class TLock>
class CComCritSecLock {
public:
    explicit CComCritSecLock(TLock& cs, bool bInitialLock = true) : m_cs(cs), m_bLocked(false) {
        if (bInitialLock)
            Lock();
    }
    ~CComCritSecLock() {
        if (m_bLocked)
            Unlock();
    }
    // Call it only while the lock is not held: m_bLocked records one level, so a second Lock() on
    // a recursive section would be undone only once by the destructor.
    HRESULT Lock() {
        HRESULT hr = m_cs.Lock();
        if (SUCCEEDED(hr))
            m_bLocked = true;
        return hr;
    }
    // Does not test m_bLocked, so the lock must be held. Clearing the flag keeps the destructor
    // from unlocking a second time.
    void Unlock() {
        m_cs.Unlock();
        m_bLocked = false;
    }
    CComCritSecLock(const CComCritSecLock&) = delete;
    CComCritSecLock& operator=(const CComCritSecLock&) = delete;

private:
    TLock& m_cs;
    bool m_bLocked;
};

// Counts are atomic but the section types are fake: reference counting works across threads, while
// the object's own Lock() protects nothing.
class CComMultiThreadModelNoCS {
public:
    static ULONG Increment(LONG* p) noexcept { return ULONG(std::atomic_ref<LONG>(*p).fetch_add(1) + 1); }
    // fetch_sub answers the old value, so 1 is taken off again to give the new count: going from 1
    // to 0 returns 0. The result comes from the atomic step itself, so when several threads
    // release at once only one of them sees 0.
    static ULONG Decrement(LONG* p) noexcept { return ULONG(std::atomic_ref<LONG>(*p).fetch_sub(1) - 1); }
    typedef CComFakeCriticalSection AutoCriticalSection;
    typedef CComFakeCriticalSection AutoDeleteCriticalSection;
    typedef CComFakeCriticalSection CriticalSection;
    typedef CComMultiThreadModelNoCS ThreadModelNoCS;
};

class CComMultiThreadModel {
public:
    static ULONG Increment(LONG* p) noexcept { return CComMultiThreadModelNoCS::Increment(p); }
    static ULONG Decrement(LONG* p) noexcept { return CComMultiThreadModelNoCS::Decrement(p); }
    typedef CComAutoCriticalSection AutoCriticalSection;
    typedef CComAutoDeleteCriticalSection AutoDeleteCriticalSection;
    typedef CComCriticalSection CriticalSection;
    typedef CComMultiThreadModelNoCS ThreadModelNoCS;
};

// Plain arithmetic and fake sections: objects using this model must stay on one thread.
class CComSingleThreadModel {
public:
    static ULONG Increment(LONG* p) noexcept { return ULONG(++(*p)); }
    static ULONG Decrement(LONG* p) noexcept { return ULONG(--(*p)); }
    typedef CComFakeCriticalSection AutoCriticalSection;
    typedef CComFakeCriticalSection AutoDeleteCriticalSection;
    typedef CComFakeCriticalSection CriticalSection;
    typedef CComSingleThreadModel ThreadModelNoCS;
};

typedef CComMultiThreadModel CComObjectThreadModel;
typedef CComMultiThreadModel CComGlobalsThreadModel;

// ---- Smart pointers ----

template <class T>
class CComPtr {
public:
    CComPtr() noexcept : p(nullptr) {}
    // Takes a reference of its own and leaves the caller's alone. A pointer whose reference should
    // be handed over goes through Attach() instead, or that reference leaks.
    CComPtr(T* lp) noexcept : p(lp) {
        if (p)
            p->AddRef();
    }
    CComPtr(const CComPtr& lp) noexcept : CComPtr(lp.p) {}
    CComPtr(CComPtr&& lp) noexcept : p(lp.p) { lp.p = nullptr; }
    template <class Q>
    CComPtr(const CComPtr<Q>& lp) noexcept : CComPtr(static_cast<T*>(lp.p)) {}
    ~CComPtr() {
        if (p)
            p->Release();
    }

    T* operator=(T* lp) noexcept {
        // The temporary takes the new reference first and, after the swap, releases the old one as
        // it is destroyed. By then p already holds the new pointer, so code run by that release
        // sees a consistent value.
        if (lp != p)
            CComPtr(lp).Swap(*this);
        return p;
    }
    T* operator=(const CComPtr& lp) noexcept { return *this = lp.p; }
    T* operator=(CComPtr&& lp) noexcept {
        if (this != std::addressof(lp))  // operator& is the out-parameter form
            CComPtr(std::move(lp)).Swap(*this);
        return p;
    }

    operator T*() const noexcept { return p; }
    T& operator*() const { return *p; }
    T* operator->() const noexcept { return p; }
    // For out-parameters: the pointer must be empty.
    T** operator&() noexcept { return &p; }
    bool operator!() const noexcept { return p == nullptr; }
    bool operator==(T* pT) const noexcept { return p == pT; }
    bool operator==(std::nullptr_t) const noexcept { return p == nullptr; }

    void Release() noexcept {
        T* temp = p;
        if (temp) {
            // Cleared before the call, because releasing the last reference can run code that
            // reaches this pointer again; it then finds null instead of a dying object.
            p = nullptr;
            temp->Release();
        }
    }
    // Takes over the caller's reference without AddRef. The old pointer is released first, so p2
    // must carry its own reference even when it equals p.
    void Attach(T* p2) noexcept {
        if (p)
            p->Release();
        p = p2;
    }
    // The reference passes to the caller, who must release it; the destructor then has nothing to
    // do.
    T* Detach() noexcept {
        T* pt = p;
        p = nullptr;
        return pt;
    }
    // The caller gets its own reference. An empty pointer is no error: it stores null and answers
    // S_OK.
    HRESULT CopyTo(T** ppT) noexcept {
        if (!ppT)
            return E_POINTER;
        *ppT = p;
        if (p)
            p->AddRef();
        return S_OK;
    }
    template <class Q>
    HRESULT QueryInterface(Q** pp) const noexcept {
        // There is no null check, so p must be set.
        return p->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
    }
    bool IsEqualObject(IUnknown* pOther) noexcept {
        if (!p && !pOther)
            return true;
        if (!p || !pOther)
            return false;
        // Two interfaces of one object may have different addresses, so both sides are asked for
        // IUnknown, which COM requires to be the same pointer for the same object.
        CComPtr<IUnknown> punk1, punk2;
        p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&punk1));
        pOther->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&punk2));
        return punk1.p == punk2.p;
    }
    HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter = nullptr,
                             DWORD dwClsContext = CLSCTX_ALL) {
        // Writes straight into p without releasing an earlier value, so the pointer must be empty
        // before the call.
        return ::CoCreateInstance(rclsid, pUnkOuter, dwClsContext, __uuidof(T), reinterpret_cast<void**>(&p));
    }
    HRESULT CoCreateInstance(LPCOLESTR szProgID, LPUNKNOWN pUnkOuter = nullptr,
                             DWORD dwClsContext = CLSCTX_ALL) {
        CLSID clsid;
        HRESULT hr = CLSIDFromProgID(szProgID, &clsid);
        return FAILED(hr) ? hr : CoCreateInstance(clsid, pUnkOuter, dwClsContext);
    }
    HRESULT Advise(IUnknown* pUnk, const IID& iid, LPDWORD pdw);

    void Swap(CComPtr& other) noexcept { std::swap(p, other.p); }

    T* p;
};

template <class T, const IID* piid = &__uuidof(T)>
class CComQIPtr : public CComPtr<T> {
public:
    CComQIPtr() noexcept {}
    CComQIPtr(T* lp) noexcept : CComPtr<T>(lp) {}
    CComQIPtr(const CComQIPtr& lp) noexcept : CComPtr<T>(lp.p) {}
    // Unlike the T* constructor, which only adds a reference, this asks the object for the
    // interface. The result code is dropped, so callers detect an unsupported interface by testing
    // for null.
    CComQIPtr(IUnknown* lp) noexcept {
        if (lp)
            lp->QueryInterface(*piid, reinterpret_cast<void**>(&this->p));
    }
    template <class Q>
    requires(!std::is_convertible_v<Q*, T*>) CComQIPtr(const CComPtr<Q>& lp)
    noexcept : CComQIPtr(static_cast<IUnknown*>(lp.p)) {}
    T* operator=(T* lp) noexcept { return CComPtr<T>::operator=(lp); }
    T* operator=(const CComQIPtr& lp) noexcept { return CComPtr<T>::operator=(lp.p); }
    T* operator=(IUnknown* lp) noexcept {
        // After the swap, fresh holds the old pointer and releases it on return. If the query
        // fails, this pointer ends up empty rather than keeping its former value.
        CComQIPtr fresh(lp);
        this->Swap(fresh);
        return this->p;
    }
};

// IUnknown itself: a QI pointer to it is a plain pointer (no query needed).
template <>
class CComQIPtr<IUnknown, &__uuidof(IUnknown)> : public CComPtr<IUnknown> {
public:
    CComQIPtr() noexcept {}
    CComQIPtr(IUnknown* lp) noexcept {
        if (lp)
            lp->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&p));
    }
    CComQIPtr(const CComQIPtr& lp) noexcept : CComPtr<IUnknown>(lp.p) {}
    IUnknown* operator=(IUnknown* lp) noexcept {
        CComQIPtr fresh(lp);
        Swap(fresh);
        return p;
    }
    IUnknown* operator=(const CComQIPtr& lp) noexcept { return CComPtr<IUnknown>::operator=(lp.p); }
};

// ---- Connecting event sinks ----

namespace vireola::atl {
// Goes from the object to its container and from there to the point for iid. A null source answers
// E_INVALIDARG; on success the caller owns the reference in cp.
inline HRESULT FindConnectionPoint(IUnknown* pUnkCP, const IID& iid, IConnectionPoint** cp) {
    if (!pUnkCP)
        return E_INVALIDARG;
    CComPtr<IConnectionPointContainer> cpc;
    HRESULT hr = pUnkCP->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc));
    return FAILED(hr) ? hr : cpc->FindConnectionPoint(iid, cp);
}
}  // namespace vireola::atl

// Connects pUnk (queried for iid by the connection point) to pUnkCP's connection point for iid.
inline HRESULT AtlAdvise(IUnknown* pUnkCP, IUnknown* pUnk, const IID& iid, LPDWORD pdw) {
    // Checked before connecting, since without the cookie the connection could not be undone.
    if (!pdw)
        return E_INVALIDARG;
    CComPtr<IConnectionPoint> cp;
    HRESULT hr = vireola::atl::FindConnectionPoint(pUnkCP, iid, &cp);
    return FAILED(hr) ? hr : cp->Advise(pUnk, pdw);
}

// Looks the point up afresh, so it needs the same source and iid as AtlAdvise as well as the
// cookie it gave.
inline HRESULT AtlUnadvise(IUnknown* pUnkCP, const IID& iid, DWORD dw) {
    CComPtr<IConnectionPoint> cp;
    HRESULT hr = vireola::atl::FindConnectionPoint(pUnkCP, iid, &cp);
    return FAILED(hr) ? hr : cp->Unadvise(dw);
}

template <class T>
HRESULT CComPtr<T>::Advise(IUnknown* pUnk, const IID& iid, LPDWORD pdw) {
    // The held pointer is the event source and pUnk the sink; an empty pointer answers
    // E_INVALIDARG.
    return AtlAdvise(p, pUnk, iid, pdw);
}

// Makes an error object (description, interface, and the class's ProgID as source) the thread's
// current one; answers hRes, or DISP_E_EXCEPTION when hRes is 0.
inline HRESULT AtlReportError(const CLSID& clsid, LPCOLESTR lpszDesc, const IID& iid = GUID_NULL,
                              HRESULT hRes = 0) {
    CComPtr<ICreateErrorInfo> create;
    // Error details are best effort: if a step here fails, the function still answers the same
    // code.
    if (SUCCEEDED(CreateErrorInfo(&create))) {
        create->SetDescription(const_cast<LPOLESTR>(lpszDesc));
        create->SetGUID(iid);
        LPOLESTR progId = nullptr;
        // A class without a ProgID still gets an error object, with no source set. The string was
        // allocated for this caller, hence the CoTaskMemFree.
        if (SUCCEEDED(ProgIDFromCLSID(clsid, &progId))) {
            create->SetSource(progId);
            CoTaskMemFree(progId);
        }
        CComPtr<IErrorInfo> info;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))))
            SetErrorInfo(0, info);
    }
    return hRes == 0 ? DISP_E_EXCEPTION : hRes;
}

#include "platform/atl/atl_module.h"
#include "platform/atl/com_bstr.h"
#include "platform/atl/com_variant.h"
