// Connection points of ATL objects: the sink arrays, IConnectionPointImpl, the container and its
// map. Part of atlcom.h; include that.
//
// Firing follows the class library's pattern: take the number of slots once, then for each slot
// take the sink under the object's lock and call it outside the lock; an empty slot (a sink that
// unadvised meanwhile) is skipped. FireEach does exactly that.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/atl/atlbase.h"

// Sinks in slots; a cookie is the slot index + 1, and freed slots are reused.
class CComDynamicUnkArray {
public:
    // The cookie, or 0 when the array cannot grow.
    DWORD Add(IUnknown* pUnk) {
        // Freed slots are filled first: with cookies 1, 2 and 3 handed out and 2 removed, the next
        // sink gets cookie 2 again. A cookie is therefore meaningless once its sink has been
        // removed.
        for (size_t i = 0; i < m_slots.size(); ++i) {
            if (!m_slots[i]) {
                m_slots[i] = pUnk;
                return DWORD(i + 1);
            }
        }
        // Keeps the slot count within int, which GetSize and GetAt use.
        if (m_slots.size() >= 0x7FFFFFFF)
            return 0;
        try {
            m_slots.push_back(pUnk);
        } catch (const std::bad_alloc&) {
            // Advise calls Add between Lock and Unlock, so an exception escaping here would leave
            // the object locked.
            return 0;
        }
        return DWORD(m_slots.size());
    }
    BOOL Remove(DWORD dwCookie) {
        // The empty-slot test makes a second removal with the same cookie fail.
        if (dwCookie == 0 || dwCookie > m_slots.size() || !m_slots[dwCookie - 1])
            return FALSE;
        // Only the slot is cleared. Its reference is not released, so the caller must fetch the
        // pointer first, as Unadvise does. The vector does not shrink, which keeps the other
        // cookies valid.
        m_slots[dwCookie - 1] = nullptr;
        return TRUE;
    }
    int GetSize() const { return int(m_slots.size()); }
    // The sink in slot nIndex (no reference added), null for an empty or missing slot.
    IUnknown* GetAt(int nIndex) const {
        return nIndex >= 0 && size_t(nIndex) < m_slots.size() ? m_slots[size_t(nIndex)] : nullptr;
    }
    IUnknown* GetUnknown(DWORD dwCookie) const { return dwCookie ? GetAt(int(dwCookie - 1)) : nullptr; }
    // Compares raw pointers. Advise stores what the sink's QueryInterface returned for the event
    // interface, which can differ from the pointer passed to Advise.
    DWORD GetCookie(IUnknown** pp) const {
        for (size_t i = 0; i < m_slots.size(); ++i)
            if (m_slots[i] == *pp)
                return DWORD(i + 1);
        return 0;
    }
    // The range includes empty slots, so callers must test for null. An Add that grows the vector
    // invalidates it.
    IUnknown** begin() { return m_slots.data(); }
    IUnknown** end() { return m_slots.data() + m_slots.size(); }

private:
    std::vector<IUnknown*> m_slots;
};

// At most nMaxSize sinks; one more answers CONNECT_E_ADVISELIMIT.
template <unsigned int nMaxSize>
class CComUnkArray {
public:
    DWORD Add(IUnknown* pUnk) {
        for (unsigned int i = 0; i < nMaxSize; ++i) {
            if (!m_arr[i]) {
                m_arr[i] = pUnk;
                return i + 1;
            }
        }
        // All slots are taken; Advise turns this 0 into CONNECT_E_ADVISELIMIT.
        return 0;
    }
    BOOL Remove(DWORD dwCookie) {
        if (dwCookie == 0 || dwCookie > nMaxSize || !m_arr[dwCookie - 1])
            return FALSE;
        m_arr[dwCookie - 1] = nullptr;
        return TRUE;
    }
    // The capacity, not the number of sinks, so loops over it meet empty slots.
    int GetSize() const { return int(nMaxSize); }
    IUnknown* GetAt(int nIndex) const {
        return nIndex >= 0 && unsigned(nIndex) < nMaxSize ? m_arr[nIndex] : nullptr;
    }
    IUnknown* GetUnknown(DWORD dwCookie) const { return dwCookie ? GetAt(int(dwCookie - 1)) : nullptr; }
    IUnknown** begin() { return m_arr; }
    IUnknown** end() { return m_arr + nMaxSize; }

private:
    // Null marks a free slot, so the array must start zeroed for Add to work.
    IUnknown* m_arr[nMaxSize] = {};
};

namespace vireola::atl {
// An enumerator over a snapshot of items that each hold a reference.
template <class Enum, class Item>
class SnapshotEnum final : public Enum {
public:
    // Takes over the references the items already hold; none are added here.
    explicit SnapshotEnum(std::vector<Item> items) : m_items(std::move(items)) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == __uuidof(Enum)) {
            *ppv = static_cast<Enum*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return CComMultiThreadModel::Increment(&m_ref); }
    ULONG Release() override {
        ULONG n = CComMultiThreadModel::Decrement(&m_ref);
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT Next(ULONG count, Item* out, ULONG* fetched) override {
        // fetched may be null only when count is at most 1, where the return code alone tells
        // whether an item was delivered.
        if (!out || (count > 1 && !fetched))
            return E_POINTER;
        ULONG n = 0;
        for (; n < count && m_pos < m_items.size(); ++n, ++m_pos) {
            out[n] = m_items[m_pos];
            // The caller gets its own reference to each item and must release it; the snapshot
            // keeps its own.
            AddRefItem(out[n]);
        }
        if (fetched)
            *fetched = n;
        // With 3 items and m_pos at 2, a request for 2 delivers 1, sets *fetched to 1 and returns
        // S_FALSE.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        size_t left = m_items.size() - m_pos;
        // Clamped to the end: skipping 3 with 1 left moves past the last item and returns S_FALSE.
        m_pos += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        m_pos = 0;
        return S_OK;
    }
    HRESULT Clone(Enum** ppEnum) override {
        if (!ppEnum)
            return E_POINTER;
        auto* copy = new (std::nothrow) SnapshotEnum(m_items, 0);
        *ppEnum = copy;
        if (!copy)
            return E_OUTOFMEMORY;
        // The clone continues from the same position, and from then on the two advance
        // independently.
        copy->m_pos = m_pos;
        return S_OK;
    }

    // These two overloads find the interface pointer inside an item, letting one template serve
    // both connections and connection points.
    static IUnknown* Unknown(const CONNECTDATA& cd) { return cd.pUnk; }
    static IUnknown* Unknown(IConnectionPoint* cp) { return cp; }

private:
    // Private, so the object can end only through Release, which deletes it at zero.
    ~SnapshotEnum() {
        for (Item& item : m_items)
            ReleaseItem(item);
    }
    static void AddRefItem(const Item& item) {
        if (IUnknown* u = Unknown(item))
            u->AddRef();
    }
    static void ReleaseItem(const Item& item) {
        if (IUnknown* u = Unknown(item))
            u->Release();
    }
    SnapshotEnum(const SnapshotEnum&) = delete;
    // The unused int separates this from the public constructor: here the items are shared with
    // another enumerator, so each needs a reference of its own.
    SnapshotEnum(const std::vector<Item>& items, int) : m_items(items) {
        for (Item& item : m_items)
            AddRefItem(item);
    }

    std::vector<Item> m_items;  // each item holds a reference
    size_t m_pos = 0;
    // Starts at 1, the reference handed to whoever asked for the enumerator.
    LONG m_ref = 1;
};

// Hands the items (each holding a reference) to a new enumerator, or releases them on failure.
template <class Enum, class Item>
HRESULT MakeSnapshotEnum(std::vector<Item> items, Enum** ppEnum) {
    *ppEnum = new (std::nothrow) SnapshotEnum<Enum, Item>(std::move(items));
    // When allocation yields null the constructor does not run and nothing is moved out of items,
    // so the references are still there for the loop below to release.
    if (*ppEnum)
        return S_OK;
    for (Item& item : items)
        if (IUnknown* u = SnapshotEnum<Enum, Item>::Unknown(item))
            u->Release();
    return E_OUTOFMEMORY;
}
}  // namespace vireola::atl

// Finds the connection point for one event interface among an object's bases.
template <const IID* piid>
class _ICPLocator {
public:
    // Returns the point without adding a reference; callers that hand it out must call AddRef.
    virtual IConnectionPoint* _GetConnectionPoint() = 0;
};

// T must derive from this class and supply Lock, Unlock and GetUnknown. Each event interface gets
// a separate base with its own sink array and Point, while all points share the object's reference
// count.
template <class T, const IID* piid, class CDV = CComDynamicUnkArray>
class IConnectionPointImpl : public _ICPLocator<piid> {
public:
    // Sinks still connected when the object ends are let go, as Unadvise would have.
    ~IConnectionPointImpl() {
        for (IUnknown** slot = m_vec.begin(); slot != m_vec.end(); ++slot) {
            if (IUnknown* sink = *slot) {
                *slot = nullptr;
                // The slot is emptied before this call, so the array never keeps a pointer whose
                // reference has been given up.
                sink->Release();
            }
        }
    }

    IConnectionPoint* _GetConnectionPoint() override { return &m_point; }

    // Calls `call(sink)` for each connected sink of type Sink (the event interface), following the
    // firing pattern described at the top of this file.
    template <class Sink, class F>
    void FireEach(F&& call) {
        T* pT = static_cast<T*>(this);
        pT->Lock();
        // Fixing the count bounds the loop even if a callback advises more sinks. With 2 slots at
        // the start, a sink added in a third is not called this time, though one placed in a freed
        // slot still ahead is.
        int count = m_vec.GetSize();
        pT->Unlock();
        for (int i = 0; i < count; ++i) {
            pT->Lock();
            // The smart pointer's own reference keeps the sink alive if another thread unadvises
            // it between Unlock and the call.
            CComPtr<IUnknown> sink = m_vec.GetAt(i);
            pT->Unlock();
            // The cast relies on Advise having stored the pointer returned for *piid, so Sink must
            // be the interface that *piid identifies. No lock is held, so the sink may call Advise
            // or Unadvise.
            if (sink)
                call(static_cast<Sink*>(sink.p));
        }
    }

    // Guarded by T's lock while the object is alive; each occupied slot owns one reference to its
    // sink.
    CDV m_vec;

private:
    class Point final : public IConnectionPoint {
    public:
        explicit Point(IConnectionPointImpl* owner) : m_owner(owner) {}

        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            if (!ppv)
                return E_POINTER;
            // Answers for itself instead of asking the object, so the point has its own COM
            // identity although it shares the object's count.
            if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
                *ppv = static_cast<IConnectionPoint*>(this);
                AddRef();
                return S_OK;
            }
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        // The point lives inside its object, so the object's count keeps it.
        ULONG AddRef() override { return Owner()->GetUnknown()->AddRef(); }
        // Dropping the last reference destroys the object and this point with it, so nothing may
        // touch the point afterwards.
        ULONG Release() override { return Owner()->GetUnknown()->Release(); }

        HRESULT GetConnectionInterface(IID* pIID) override {
            if (!pIID)
                return E_POINTER;
            *pIID = *piid;
            return S_OK;
        }
        HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override {
            if (!ppCPC)
                return E_POINTER;
            // The object's QueryInterface adds the reference that the caller must release.
            return Owner()->GetUnknown()->QueryInterface(IID_IConnectionPointContainer,
                                                         reinterpret_cast<void**>(ppCPC));
        }
        HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override {
            if (!pUnkSink || !pdwCookie)
                return E_POINTER;
            *pdwCookie = 0;
            IUnknown* sink = nullptr;
            // Runs before the lock is taken because it calls into the sink. Success yields a
            // reference, which the slot takes over.
            if (FAILED(pUnkSink->QueryInterface(*piid, reinterpret_cast<void**>(&sink))))
                return CONNECT_E_CANNOTCONNECT;
            T* pT = Owner();
            pT->Lock();
            DWORD cookie = m_owner->m_vec.Add(sink);
            pT->Unlock();
            if (cookie == 0) {
                // No slot took the reference, so it is given back here; *pdwCookie stays 0.
                sink->Release();
                return CONNECT_E_ADVISELIMIT;
            }
            *pdwCookie = cookie;
            return S_OK;
        }
        HRESULT Unadvise(DWORD dwCookie) override {
            T* pT = Owner();
            pT->Lock();
            // Read before Remove, which clears the slot. Both steps share one lock, so of two
            // threads passing the same cookie only one sees TRUE and releases the sink.
            IUnknown* sink = m_owner->m_vec.GetUnknown(dwCookie);
            BOOL removed = m_owner->m_vec.Remove(dwCookie);
            pT->Unlock();
            // Released outside the lock: the sink's destructor may call back into the object.
            if (removed && sink)
                sink->Release();
            return removed ? S_OK : CONNECT_E_NOCONNECTION;
        }
        HRESULT EnumConnections(IEnumConnections** ppEnum) override {
            if (!ppEnum)
                return E_POINTER;
            *ppEnum = nullptr;
            std::vector<CONNECTDATA> items;
            T* pT = Owner();
            pT->Lock();
            for (int i = 0; i < m_owner->m_vec.GetSize(); ++i) {
                if (IUnknown* u = m_owner->m_vec.GetAt(i)) {
                    // Referenced under the lock, so a concurrent Unadvise cannot release the
                    // sink's last reference first. The enumerator inherits this reference.
                    u->AddRef();
                    // Repeats the array's numbering, slot 0 being cookie 1, so a listed cookie can
                    // be passed to Unadvise.
                    items.push_back({u, DWORD(i + 1)});
                }
            }
            pT->Unlock();
            return vireola::atl::MakeSnapshotEnum(std::move(items), ppEnum);
        }

    private:
        T* Owner() const { return static_cast<T*>(m_owner); }
        // Holds no reference: the point is a member of its owner and ends with it.
        IConnectionPointImpl* m_owner;
    };

    Point m_point{this};
};

struct _ATL_CONNMAP_ENTRY {
    // A null piid marks the end of the table.
    const IID* piid;
    // pThis must be the address of the full T object, because the function casts it straight back
    // to that class.
    IConnectionPoint* (*get)(void* pThis);
};

// T must derive from this class and provide GetConnMap, normally through the map macros below.
template <class T>
class IConnectionPointContainerImpl : public IConnectionPointContainer {
public:
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override {
        if (!ppCP)
            return E_POINTER;
        *ppCP = nullptr;
        for (const _ATL_CONNMAP_ENTRY* e = T::GetConnMap(); e->piid; ++e) {
            if (*e->piid == riid) {
                // Cast to T* before void*, since this base may lie at a different address inside T
                // and the entry's function expects the start of T.
                IConnectionPoint* cp = e->get(static_cast<void*>(static_cast<T*>(this)));
                // The getter adds no reference, so the one the caller will release is taken here.
                cp->AddRef();
                *ppCP = cp;
                return S_OK;
            }
        }
        return CONNECT_E_NOCONNECTION;
    }
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override {
        if (!ppEnum)
            return E_POINTER;
        std::vector<IConnectionPoint*> items;
        // No lock is needed: the table is a static constant, and the points exist as long as the
        // object does.
        for (const _ATL_CONNMAP_ENTRY* e = T::GetConnMap(); e->piid; ++e) {
            IConnectionPoint* cp = e->get(static_cast<void*>(static_cast<T*>(this)));
            cp->AddRef();
            items.push_back(cp);
        }
        return vireola::atl::MakeSnapshotEnum(std::move(items), ppEnum);
    }
};

// Opens a static function whose table is shared by all objects of the class. The typedef lets the
// entries name the class without repeating it.
#define BEGIN_CONNECTION_POINT_MAP(x)               \
    typedef x _atl_conn_classtype;                  \
    static const _ATL_CONNMAP_ENTRY* GetConnMap() { \
        static const _ATL_CONNMAP_ENTRY _entries[] = {
// The class must derive from the locator for this interface, or the cast does not compile. The
// unary plus turns the captureless lambda into the plain function pointer that the entry stores.
#define CONNECTION_POINT_ENTRY(iid)                                                     \
    {&(iid), +[](void* p) -> IConnectionPoint* {                                        \
         return static_cast<_ICPLocator<&(iid)>*>(static_cast<_atl_conn_classtype*>(p)) \
             ->_GetConnectionPoint();                                                   \
     }},
// Adds the null entry that stops the search and enumeration loops, then closes the table and the
// function.
#define END_CONNECTION_POINT_MAP() \
    { nullptr, nullptr }           \
    }                              \
    ;                              \
    return _entries;               \
    }
