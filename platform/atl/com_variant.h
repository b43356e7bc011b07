// CComVariant: an owned VARIANT. Part of atlbase.h; include that.
//
// As in ATL, a failed string allocation leaves the variant VT_ERROR with scode E_OUTOFMEMORY
// rather than throwing.
#pragma once

#include "platform/atl/atlbase.h"

// Holds a VARIANT and clears it on destruction, so a string, interface reference or array it owns
// goes with it. Copies run through InternalCopy and VariantCopy, which duplicate owned data, while
// Attach and Detach move the bits and mark the source VT_EMPTY. The tag in vt selects the live
// union member. Clear and VariantCopy read that tag, so constructors that lead to them call
// VariantInit first, while those storing a value directly just set the tag and the member.
class CComVariant : public tagVARIANT {
public:
    CComVariant() noexcept { ::VariantInit(this); }
    ~CComVariant() { Clear(); }
    CComVariant(const VARIANT& varSrc) {
        ::VariantInit(this);
        InternalCopy(&varSrc);
    }
    // Declared because the implicit copy constructor would copy the bits, leaving two variants to
    // free the same string or array.
    CComVariant(const CComVariant& varSrc) : CComVariant(static_cast<const VARIANT&>(varSrc)) {}
    CComVariant(LPCOLESTR lpszSrc) {
        ::VariantInit(this);
        *this = lpszSrc;
    }
    CComVariant(bool bSrc) noexcept {
        vt = VT_BOOL;
        // VARIANT_TRUE is -1, not 1, so the bool cannot be stored directly.
        boolVal = bSrc ? VARIANT_TRUE : VARIANT_FALSE;
    }
    // vtSrc only labels the value and converts nothing, so it must name a type stored in the same
    // 32 bits, such as VT_INT or VT_ERROR.
    CComVariant(int nSrc, VARTYPE vtSrc = VT_I4) noexcept {
        vt = vtSrc;
        intVal = nSrc;
    }
    CComVariant(BYTE nSrc) noexcept {
        vt = VT_UI1;
        bVal = nSrc;
    }
    CComVariant(short nSrc) noexcept {
        vt = VT_I2;
        iVal = nSrc;
    }
    CComVariant(unsigned int nSrc, VARTYPE vtSrc = VT_UI4) noexcept {
        vt = vtSrc;
        uintVal = nSrc;
    }
    CComVariant(LONGLONG nSrc) noexcept {
        vt = VT_I8;
        llVal = nSrc;
    }
    CComVariant(ULONGLONG nSrc) noexcept {
        vt = VT_UI8;
        ullVal = nSrc;
    }
    CComVariant(float fltSrc) noexcept {
        vt = VT_R4;
        fltVal = fltSrc;
    }
    // VT_DATE is also stored as a double, so a date can be passed with that tag.
    CComVariant(double dblSrc, VARTYPE vtSrc = VT_R8) noexcept {
        vt = vtSrc;
        dblVal = dblSrc;
    }
    CComVariant(IDispatch* pSrc) noexcept {
        vt = VT_DISPATCH;
        pdispVal = pSrc;
        // The variant owns this reference; VariantClear releases it later. A null pointer is kept
        // under the VT_DISPATCH tag.
        if (pSrc)
            reinterpret_cast<IUnknown*>(pSrc)->AddRef();
    }
    CComVariant(IUnknown* pSrc) noexcept {
        vt = VT_UNKNOWN;
        punkVal = pSrc;
        if (pSrc)
            pSrc->AddRef();
    }
    // Copies the array.
    CComVariant(const SAFEARRAY* pSrc) {
        ::VariantInit(this);
        VARTYPE elem = VT_EMPTY;
        SAFEARRAY* copy = nullptr;
        if (pSrc && SUCCEEDED(SafeArrayGetVartype(const_cast<SAFEARRAY*>(pSrc), &elem)) &&
            SUCCEEDED(SafeArrayCopy(const_cast<SAFEARRAY*>(pSrc), &copy))) {
            // The tag combines the array flag with the element type: VT_I4 elements give 0x2000 |
            // 3 = 0x2003.
            vt = VARTYPE(VT_ARRAY | elem);
            parray = copy;
        } else {
            // Reached for a null pSrc as well as for a failed type query or copy.
            vt = VT_ERROR;
            scode = E_OUTOFMEMORY;
        }
    }

    CComVariant& operator=(const CComVariant& varSrc) {
        if (this != &varSrc)
            InternalCopy(&varSrc);
        return *this;
    }
    CComVariant& operator=(const VARIANT& varSrc) {
        if (static_cast<VARIANT*>(this) != &varSrc)
            InternalCopy(&varSrc);
        return *this;
    }
    CComVariant& operator=(LPCOLESTR lpszSrc) {
        // Copied before Clear, because lpszSrc may point into the string this variant holds.
        BSTR copy = SysAllocString(lpszSrc);
        Clear();
        vt = VT_BSTR;
        bstrVal = copy;
        // A null lpszSrc is not a failure; it leaves a VT_BSTR with a null bstrVal.
        if (!copy && lpszSrc) {
            vt = VT_ERROR;
            scode = E_OUTOFMEMORY;
        }
        return *this;
    }

    bool operator==(const VARIANT& other) const noexcept {
        // Nothing is converted, so a VT_I4 holding 5 differs from a VT_INT holding 5.
        if (vt != other.vt)
            return false;
        switch (vt) {
            case VT_EMPTY:
            case VT_NULL:
                return true;
            case VT_BSTR:
                // Equal byte lengths are required first, so one character count bounds both reads.
                // Embedded nulls take part, and a null string equals an empty one.
                return SysStringByteLen(bstrVal) == SysStringByteLen(other.bstrVal) &&
                       std::char_traits<OLECHAR>::compare(bstrVal ? bstrVal : u"",
                                                          other.bstrVal ? other.bstrVal : u"",
                                                          SysStringLen(bstrVal)) == 0;
            case VT_BOOL:
                return boolVal == other.boolVal;
            case VT_UI1:
            case VT_I1:
                return bVal == other.bVal;
            case VT_I2:
            case VT_UI2:
                return iVal == other.iVal;
            case VT_I4:
            case VT_UI4:
            case VT_INT:
            case VT_UINT:
            case VT_ERROR:
                return lVal == other.lVal;
            case VT_R4:
                return fltVal == other.fltVal;
            case VT_R8:
                return dblVal == other.dblVal;
            default:
                // Compares raw union bits, so arrays with equal contents at different addresses
                // differ.
                return llVal == other.llVal;
        }
    }
    bool operator!=(const VARIANT& other) const noexcept { return !(*this == other); }

    HRESULT Clear() { return ::VariantClear(this); }
    HRESULT Copy(const VARIANT* pSrc) { return ::VariantCopy(this, pSrc); }
    HRESULT CopyTo(BSTR* pstrDest) const {
        if (!pstrDest)
            return E_POINTER;
        // On a type mismatch *pstrDest is left untouched.
        if (vt != VT_BSTR)
            return DISP_E_TYPEMISMATCH;
        *pstrDest = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(bstrVal), SysStringByteLen(bstrVal));
        return (*pstrDest || !bstrVal) ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT Attach(VARIANT* pSrc) {
        if (!pSrc)
            return E_INVALIDARG;
        HRESULT hr = Clear();
        if (FAILED(hr))
            return hr;
        *static_cast<VARIANT*>(this) = *pSrc;
        // The bits now belong to this object; emptying the source's tag keeps its owner from
        // freeing them again.
        pSrc->vt = VT_EMPTY;
        return S_OK;
    }
    HRESULT Detach(VARIANT* pDest) {
        if (!pDest)
            return E_POINTER;
        // pDest must already be a valid variant, since its old value is cleared before the bits
        // move in.
        HRESULT hr = ::VariantClear(pDest);
        if (FAILED(hr))
            return hr;
        *pDest = *static_cast<VARIANT*>(this);
        vt = VT_EMPTY;
        return S_OK;
    }
    HRESULT ChangeType(VARTYPE vtNew, const VARIANT* pSrc = nullptr) {
        // Without pSrc the value is converted in place, which VariantChangeType allows.
        return ::VariantChangeType(this, pSrc ? pSrc : this, 0, vtNew);
    }

private:
    void InternalCopy(const VARIANT* pSrc) {
        HRESULT hr = Copy(pSrc);
        if (FAILED(hr)) {
            vt = VT_ERROR;
            // Keeps the actual failure code, which need not be E_OUTOFMEMORY.
            scode = hr;
        }
    }
};
