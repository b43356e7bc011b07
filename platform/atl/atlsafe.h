// CComSafeArray<T>: an owned one-dimensional SAFEARRAY of BYTE, SHORT, LONG, ULONG, LONGLONG,
// float, double, BSTR, IUnknown*, IDispatch* or VARIANT.
//
// Differs from Windows: GetAt/operator[] check the index and throw CAtlException(DISP_E_BADINDEX)
// outside the bounds instead of reading past the array; allocation failures in constructors throw
// CAtlException(E_OUTOFMEMORY).
#pragma once

#include "platform/atl/atlbase.h"

// Wraps one SAFEARRAY pointer so that its elements can be used as plain T values and the array is
// destroyed with the object. A compile-time table maps T to the VARTYPE that created or adopted
// arrays must have. Copying goes through CopyFrom and then Attach, which checks the element type
// and releases the previous array. Indexes are the array's own, starting at its lower bound, and
// Offset turns them into positions in the data.
template <class T>
struct _ATL_AutomationType;
// The primary template is only declared, so an element type outside this list fails to compile
// unless _vartype is given explicitly.
#define VIREOLA_ATL_AUTOMATION_TYPE(T_, vt_) \
    template <>                              \
    struct _ATL_AutomationType<T_> {         \
        static constexpr VARTYPE type = vt_; \
    }
VIREOLA_ATL_AUTOMATION_TYPE(BYTE, VT_UI1);
VIREOLA_ATL_AUTOMATION_TYPE(SHORT, VT_I2);
VIREOLA_ATL_AUTOMATION_TYPE(LONG, VT_I4);
VIREOLA_ATL_AUTOMATION_TYPE(ULONG, VT_UI4);
VIREOLA_ATL_AUTOMATION_TYPE(LONGLONG, VT_I8);
VIREOLA_ATL_AUTOMATION_TYPE(float, VT_R4);
VIREOLA_ATL_AUTOMATION_TYPE(double, VT_R8);
VIREOLA_ATL_AUTOMATION_TYPE(BSTR, VT_BSTR);
VIREOLA_ATL_AUTOMATION_TYPE(LPUNKNOWN, VT_UNKNOWN);
VIREOLA_ATL_AUTOMATION_TYPE(LPDISPATCH, VT_DISPATCH);
VIREOLA_ATL_AUTOMATION_TYPE(VARIANT, VT_VARIANT);
#undef VIREOLA_ATL_AUTOMATION_TYPE

template <class T, VARTYPE _vartype = _ATL_AutomationType<T>::type>
class CComSafeArray {
public:
    CComSafeArray() noexcept : m_psa(nullptr) {}
    explicit CComSafeArray(ULONG ulCount, LONG lLBound = 0) : m_psa(nullptr) {
        if (FAILED(Create(ulCount, lLBound)))
            AtlThrow(E_OUTOFMEMORY);
    }
    // Copies the given array.
    CComSafeArray(const SAFEARRAY* psaSrc) : m_psa(nullptr) {
        // A null source leaves the object empty, which lets the copy constructor duplicate an
        // empty object.
        if (psaSrc && FAILED(CopyFrom(psaSrc)))
            AtlThrow(E_OUTOFMEMORY);
    }
    CComSafeArray(const CComSafeArray& src) : CComSafeArray(src.m_psa) {}
    CComSafeArray(CComSafeArray&& src) noexcept : m_psa(src.m_psa) { src.m_psa = nullptr; }
    ~CComSafeArray() { Destroy(); }

    CComSafeArray& operator=(const CComSafeArray& src) {
        if (this != &src && FAILED(CopyFrom(src.m_psa)))
            AtlThrow(E_OUTOFMEMORY);
        return *this;
    }
    CComSafeArray& operator=(CComSafeArray&& src) noexcept {
        if (this != &src) {
            Destroy();
            m_psa = src.m_psa;
            // Emptying src keeps its destructor from destroying the array now held here.
            src.m_psa = nullptr;
        }
        return *this;
    }

    HRESULT Create(ULONG ulCount = 0, LONG lLBound = 0) {
        // An array already held is refused, not replaced. A count of zero still creates a real
        // array, with no elements.
        if (m_psa)
            return E_FAIL;
        m_psa = SafeArrayCreateVector(_vartype, lLBound, ulCount);
        return m_psa ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT Destroy() {
        if (!m_psa)
            return S_OK;
        HRESULT hr = SafeArrayDestroy(m_psa);
        // SafeArrayDestroy refuses a locked array; the pointer is then kept because the array
        // still exists and is still owned.
        if (SUCCEEDED(hr))
            m_psa = nullptr;
        return hr;
    }
    // Takes ownership of psaSrc. E_INVALIDARG when its element type is not this one's.
    HRESULT Attach(const SAFEARRAY* psaSrc) {
        if (!psaSrc)
            return E_INVALIDARG;
        // The type is checked before Destroy, so a rejected array leaves the current one in place
        // and psaSrc with the caller.
        VARTYPE vt;
        if (FAILED(SafeArrayGetVartype(const_cast<SAFEARRAY*>(psaSrc), &vt)) || vt != _vartype)
            return E_INVALIDARG;
        HRESULT hr = Destroy();
        if (FAILED(hr))
            return hr;
        m_psa = const_cast<SAFEARRAY*>(psaSrc);
        return S_OK;
    }
    LPSAFEARRAY Detach() {
        LPSAFEARRAY psa = m_psa;
        m_psa = nullptr;
        return psa;
    }
    HRESULT CopyFrom(const SAFEARRAY* psaSrc) {
        if (!psaSrc)
            return E_INVALIDARG;
        // The duplicate is made before anything is released, so a failed copy leaves the current
        // array intact. If Attach refuses the duplicate, nothing else owns it and it is destroyed
        // here.
        SAFEARRAY* copy = nullptr;
        HRESULT hr = SafeArrayCopy(const_cast<SAFEARRAY*>(psaSrc), &copy);
        if (FAILED(hr))
            return hr;
        hr = Attach(copy);
        if (FAILED(hr))
            SafeArrayDestroy(copy);
        return hr;
    }
    HRESULT CopyTo(LPSAFEARRAY* ppArray) const {
        if (!ppArray)
            return E_POINTER;
        return SafeArrayCopy(m_psa, ppArray);
    }

    ULONG GetCount(UINT = 0) const { return m_psa ? m_psa->rgsabound[0].cElements : 0; }
    LONG GetLowerBound(UINT = 0) const { return m_psa ? m_psa->rgsabound[0].lLbound : 0; }
    // Sums in 64 bits because the bound is signed and the count unsigned. Lower bound 5 with 3
    // elements gives 7; an empty object gives -1, so a loop from lower to upper bound runs zero
    // times.
    LONG GetUpperBound(UINT = 0) const {
        return m_psa ? LONG(LONGLONG(m_psa->rgsabound[0].lLbound) + m_psa->rgsabound[0].cElements - 1) : -1;
    }
    UINT GetDimensions() const { return m_psa ? m_psa->cDims : 0; }
    VARTYPE GetType() const { return _vartype; }
    LPSAFEARRAY* GetSafeArrayPtr() { return &m_psa; }
    operator LPSAFEARRAY() const { return m_psa; }

    T& GetAt(LONG lIndex) const {
        LONG offset;
        if (!m_psa || !Offset(lIndex, &offset))
            AtlThrow(DISP_E_BADINDEX);
        return static_cast<T*>(m_psa->pvData)[offset];
    }
    T& operator[](LONG lIndex) const { return GetAt(lIndex); }

    // bCopy: store a copy (a new string, an added reference, a copied variant); otherwise the
    // array takes ownership of t. What the slot held is released either way.
    HRESULT SetAt(LONG lIndex, const T& t, BOOL bCopy = TRUE) {
        LONG offset;
        if (!m_psa || !Offset(lIndex, &offset))
            return DISP_E_BADINDEX;
        // SafeArrayPutElement takes the index in the array's own bounds, not the offset, and
        // releases the old value itself.
        if (bCopy)
            return SafeArrayPutElement(m_psa, &lIndex, ElementArg(t));
        T& slot = static_cast<T*>(m_psa->pvData)[offset];
        ReleaseValue(slot);
        slot = t;
        return S_OK;
    }
    HRESULT Add(const T& t, BOOL bCopy = TRUE) {
        if (!m_psa) {
            HRESULT hr = Create();
            if (FAILED(hr))
                return hr;
        }
        // Taken before Resize changes the count: with lower bound 1 and 2 elements the new index
        // is 3. The lower bound is passed on because Resize would otherwise set it to 0.
        LONG index = GetLowerBound() + LONG(GetCount());
        HRESULT hr = Resize(GetCount() + 1, GetLowerBound());
        return FAILED(hr) ? hr : SetAt(index, t, bCopy);
    }
    HRESULT Resize(ULONG ulCount, LONG lLBound = 0) {
        if (!m_psa)
            return Create(ulCount, lLBound);
        SAFEARRAYBOUND bound{ulCount, lLBound};
        return SafeArrayRedim(m_psa, &bound);
    }

    LPSAFEARRAY m_psa;

private:
    // Needs a non-null m_psa. The difference is taken in 64 bits so that extreme indexes cannot
    // overflow. With lower bound 5 and 3 elements, index 7 gives 2, while 4 and 8 are rejected.
    bool Offset(LONG lIndex, LONG* offset) const {
        LONGLONG o = LONGLONG(lIndex) - m_psa->rgsabound[0].lLbound;
        if (o < 0 || o >= LONGLONG(m_psa->rgsabound[0].cElements))
            return false;
        *offset = LONG(o);
        return true;
    }
    // SafeArrayPutElement expects strings and interface pointers themselves, but the address of
    // other values.
    static void* ElementArg(const T& t) {
        if constexpr (_vartype == VT_BSTR || _vartype == VT_UNKNOWN || _vartype == VT_DISPATCH)
            return reinterpret_cast<void*>(t);
        else
            return const_cast<T*>(&t);
    }
    static void ReleaseValue(T& v) {
        if constexpr (_vartype == VT_BSTR) {
            SysFreeString(v);
        } else if constexpr (_vartype == VT_UNKNOWN || _vartype == VT_DISPATCH) {
            if (v)
                reinterpret_cast<IUnknown*>(v)->Release();
        } else if constexpr (_vartype == VT_VARIANT) {
            VariantClear(&v);
        }
    }
};
