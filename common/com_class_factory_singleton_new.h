// CComClassFactorySingletonNew and CComObjectNew: a class factory that makes its class a process-wide
// singleton. The one object is kept in the Global Interface Table; every CreateInstance fetches it
// from there. When the clients' last reference goes (only the table's is left) the entry is revoked
// and the object dies; the next CreateInstance makes a fresh one.
//
// A served class declares DECLARE_CLASSFACTORY_SINGLETON_NEW(CMyClass) and derives from
// CComObjectRootEx<CComMultiThreadModel>. Its FinalConstruct runs once per object.
//
// The transitions of the count to 1 and to 0 run under the factory's lock, so a creation racing the
// last release either revives the object (registering it again when its entry is already being
// revoked) or finds the slot empty and makes a new one; it never sees a half-dead object.
#pragma once

#include <atomic>

#include "platform/atl/atlcom.h"

namespace vireola::atl {

// The factory's state that the objects reach: the lock, the object slot and the table cookie.
struct SingletonSlot {
    CComCriticalSection lock;  // recursive: a release inside a locked call takes it again
    IUnknown* object = nullptr;
    DWORD cookie = 0;
};

// The process's table: the module's cached one, else one made for the call.
inline HRESULT GetSingletonGIT(IGlobalInterfaceTable** git) {
    if (_pAtlModule)
        return _pAtlModule->GetGITPtr(git);
    return ::CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IGlobalInterfaceTable, reinterpret_cast<void**>(git));
}

}  // namespace vireola::atl

template <class Base>
class CComObjectNew : public Base {
public:
    explicit CComObjectNew(vireola::atl::SingletonSlot* slot) : m_pSlot(slot) { AtlModuleLock(); }
    ~CComObjectNew() {
        this->m_dwRef = -(0x7FFFFFFF / 2);
        this->FinalRelease();
        AtlModuleUnlock();
    }

    // Makes the object (count 0) and writes it into the slot; the caller holds the slot's lock.
    static HRESULT CreateInstance(vireola::atl::SingletonSlot* slot, CComObjectNew** pp) {
        *pp = nullptr;
        CComObjectNew* p = nullptr;
        HRESULT hr = vireola::atl::GuardedNew([&]() -> HRESULT {
            p = new CComObjectNew(slot);
            return S_OK;
        });
        if (FAILED(hr))
            return hr;
        p->m_dwRef = 1;  // FinalConstruct may hand out and drop references
        hr = vireola::atl::GuardedNew([&] { return p->FinalConstruct(); });
        p->m_dwRef = 0;
        if (FAILED(hr)) {
            delete p;
            return hr;
        }
        slot->object = p->GetUnknown();
        *pp = p;
        return S_OK;
    }

    ULONG AddRef() override { return ULONG(Count().fetch_add(1) + 1); }

    ULONG Release() override {
        // Above 2 nothing can end; below, the step is taken under the lock (see the header note).
        for (LONG c = Count().load(); c > 2;)
            if (Count().compare_exchange_weak(c, c - 1))
                return ULONG(c - 1);
        DWORD revoke = 0;
        LONG left;
        {
            CComCritSecLock<CComCriticalSection> guard(m_pSlot->lock);
            left = Count().fetch_sub(1) - 1;
            if (left == 1 && m_pSlot->object == this->GetUnknown() && m_pSlot->cookie) {
                revoke = m_pSlot->cookie;  // only the table's reference is left
                m_pSlot->cookie = 0;
            } else if (left == 0 && m_pSlot->object == this->GetUnknown()) {
                m_pSlot->object = nullptr;
            }
        }
        if (revoke) {
            CComPtr<IGlobalInterfaceTable> git;
            // The revocation releases the table's reference, which ends the object.
            if (SUCCEEDED(vireola::atl::GetSingletonGIT(&git)))
                git->RevokeInterfaceFromGlobal(revoke);
        }
        if (left == 0)
            delete this;
        return ULONG(left);
    }

    HRESULT QueryInterface(REFIID iid, void** ppvObject) override {
        return this->_InternalQueryInterface(iid, ppvObject);
    }

    // The count, for tests.
    LONG GetRefCountForTesting() { return Count().load(); }

private:
    std::atomic_ref<LONG> Count() { return std::atomic_ref<LONG>(this->m_dwRef); }

    vireola::atl::SingletonSlot* m_pSlot;
};

template <class T>
class CComClassFactorySingletonNew : public CComClassFactory {
public:
    ~CComClassFactorySingletonNew() {
        DWORD cookie = 0;
        {
            CComCritSecLock<CComCriticalSection> guard(m_slot.lock);
            cookie = m_slot.cookie;
            m_slot.cookie = 0;
        }
        CComPtr<IGlobalInterfaceTable> git;
        if (cookie && SUCCEEDED(vireola::atl::GetSingletonGIT(&git)))
            git->RevokeInterfaceFromGlobal(cookie);
    }

    HRESULT CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppvObj) override {
        if (!ppvObj)
            return E_POINTER;
        *ppvObj = nullptr;
        if (pUnkOuter)
            return CLASS_E_NOAGGREGATION;

        CComPtr<IGlobalInterfaceTable> git;
        HRESULT hr = vireola::atl::GetSingletonGIT(&git);
        if (FAILED(hr))
            return hr;

        IUnknown* fetched = nullptr;
        {
            CComCritSecLock<CComCriticalSection> guard(m_slot.lock);
            if (!m_slot.object) {
                CComObjectNew<T>* p = nullptr;
                hr = CComObjectNew<T>::CreateInstance(&m_slot, &p);
                if (FAILED(hr))
                    return hr;
            }
            // A live object whose entry is being revoked by its last release is registered again;
            // the revocation then drops only the old entry's reference.
            if (!m_slot.cookie)
                git->RegisterInterfaceInGlobal(m_slot.object, IID_IUnknown, &m_slot.cookie);
            hr = git->GetInterfaceFromGlobal(m_slot.cookie, IID_IUnknown, reinterpret_cast<void**>(&fetched));
        }
        if (FAILED(hr))
            return hr;
        hr = fetched->QueryInterface(riid, ppvObj);
        fetched->Release();
        return hr;
    }

private:
    vireola::atl::SingletonSlot m_slot;
};

#define DECLARE_CLASSFACTORY_SINGLETON_NEW(x) DECLARE_CLASSFACTORY_EX(CComClassFactorySingletonNew<x>)
