// CComBSTR: an owned system string. Part of atlbase.h; include that.
#pragma once

#include <memory>
#include <string_view>

#include "platform/atl/atlbase.h"

// Owns one BSTR in m_str and frees it on destruction or replacement. Constructors, assignments and
// += report a failed allocation through AtlThrow, while CopyTo and the Append family return an
// HRESULT. Copying goes by the stored byte length, so embedded nulls survive; moves, Attach and
// Detach hand the pointer over without allocating. Copying assignments and Append build the new
// string before freeing the old one, so a failure leaves the object unchanged.
class CComBSTR {
public:
    BSTR m_str;

    CComBSTR() noexcept : m_str(nullptr) {}
    // A string of nSize characters, zero-filled. Throws CAtlException(E_OUTOFMEMORY) on failure.
    explicit CComBSTR(int nSize) : m_str(nullptr) {
        if (nSize < 0)
            AtlThrow(E_INVALIDARG);
        if (nSize > 0 && !(m_str = SysAllocStringLen(nullptr, UINT(nSize))))
            AtlThrow(E_OUTOFMEMORY);
    }
    CComBSTR(int nSize, LPCOLESTR sz) : m_str(nullptr) {
        if (nSize < 0)
            AtlThrow(E_INVALIDARG);
        if (nSize > 0 && !(m_str = SysAllocStringLen(sz, UINT(nSize))))
            AtlThrow(E_OUTOFMEMORY);
    }
    CComBSTR(LPCOLESTR pSrc) : m_str(nullptr) {
        if (pSrc && !(m_str = SysAllocString(pSrc)))
            AtlThrow(E_OUTOFMEMORY);
    }
    // An empty view leaves m_str null, since the delegated constructor allocates only when nSize
    // is above 0.
    CComBSTR(std::u16string_view s) : CComBSTR(int(s.size()), s.data()) {}
    CComBSTR(const CComBSTR& src) : m_str(src.Copy()) {
        // Copy returns null both for a null source and for a failed allocation; src.m_str tells
        // the two apart.
        if (src.m_str && !m_str)
            AtlThrow(E_OUTOFMEMORY);
    }
    CComBSTR(CComBSTR&& src) noexcept : m_str(src.m_str) { src.m_str = nullptr; }
    ~CComBSTR() { SysFreeString(m_str); }

    CComBSTR& operator=(const CComBSTR& src) {
        if (m_str != src.m_str) {
            BSTR copy = src.Copy();
            if (src.m_str && !copy)
                AtlThrow(E_OUTOFMEMORY);
            SysFreeString(m_str);
            m_str = copy;
        }
        return *this;
    }
    CComBSTR& operator=(CComBSTR&& src) noexcept {
        // std::addressof is needed because operator& is overloaded here and yields the address of
        // m_str, a BSTR*.
        if (this != std::addressof(src)) {
            SysFreeString(m_str);
            m_str = src.m_str;
            src.m_str = nullptr;
        }
        return *this;
    }
    CComBSTR& operator=(LPCOLESTR pSrc) {
        // Assigning the object's own pointer changes nothing. A pointer further into the same
        // buffer works too, because the copy is taken before the old string is freed.
        if (pSrc != m_str) {
            BSTR copy = nullptr;
            if (pSrc && !(copy = SysAllocString(pSrc)))
                AtlThrow(E_OUTOFMEMORY);
            SysFreeString(m_str);
            m_str = copy;
        }
        return *this;
    }

    operator BSTR() const noexcept { return m_str; }
    // Gives direct access to m_str and frees nothing, so call Empty first when a callee will
    // overwrite the pointer.
    BSTR* operator&() noexcept { return &m_str; }
    bool operator!() const noexcept { return m_str == nullptr; }
    bool operator==(const CComBSTR& other) const noexcept { return Compare(m_str, other.m_str) == 0; }
    bool operator==(LPCOLESTR other) const noexcept { return Compare(m_str, other) == 0; }

    unsigned int Length() const noexcept { return SysStringLen(m_str); }
    unsigned int ByteLength() const noexcept { return SysStringByteLen(m_str); }
    BSTR Copy() const noexcept {
        return m_str ? SysAllocStringByteLen(reinterpret_cast<LPCSTR>(m_str), SysStringByteLen(m_str))
                     : nullptr;
    }
    HRESULT CopyTo(BSTR* pbstr) const noexcept {
        if (!pbstr)
            return E_POINTER;
        *pbstr = Copy();
        // A null m_str is not an error: *pbstr becomes null and the result is S_OK.
        return (m_str && !*pbstr) ? E_OUTOFMEMORY : S_OK;
    }
    // Takes ownership of src, which the caller must no longer free.
    void Attach(BSTR src) noexcept {
        if (m_str != src) {
            SysFreeString(m_str);
            m_str = src;
        }
    }
    // The caller becomes the owner and must free the result with SysFreeString.
    BSTR Detach() noexcept {
        BSTR s = m_str;
        m_str = nullptr;
        return s;
    }
    void Empty() noexcept {
        SysFreeString(m_str);
        m_str = nullptr;
    }

    HRESULT Append(LPCOLESTR lpsz, int nLen) noexcept {
        if (!lpsz || nLen <= 0)
            return S_OK;
        UINT n1 = Length();
        // Caps the total at 0x3FFFFFFF characters, or 0x7FFFFFFE bytes. Subtracting n1 rather than
        // adding nLen avoids a wrapped sum.
        if (UINT(nLen) > 0x3FFFFFFFu - n1)
            return E_OUTOFMEMORY;
        BSTR b = SysAllocStringLen(nullptr, n1 + UINT(nLen));
        if (!b)
            return E_OUTOFMEMORY;
        std::char_traits<OLECHAR>::copy(b, m_str ? m_str : u"", n1);
        std::char_traits<OLECHAR>::copy(b + n1, lpsz, size_t(nLen));
        // Freed only after both copies, so lpsz may point into m_str: appending "ab" to itself
        // gives "abab".
        SysFreeString(m_str);
        m_str = b;
        return S_OK;
    }
    HRESULT Append(LPCOLESTR lpsz) noexcept {
        return lpsz ? Append(lpsz, int(std::char_traits<OLECHAR>::length(lpsz))) : S_OK;
    }
    HRESULT Append(const CComBSTR& bstr) noexcept { return Append(bstr.m_str, int(bstr.Length())); }
    HRESULT Append(OLECHAR ch) noexcept { return Append(&ch, 1); }
    HRESULT AppendBSTR(BSTR p) noexcept { return Append(p, int(SysStringLen(p))); }
    CComBSTR& operator+=(LPCOLESTR lpsz) {
        if (FAILED(Append(lpsz)))
            AtlThrow(E_OUTOFMEMORY);
        return *this;
    }
    CComBSTR& operator+=(const CComBSTR& other) {
        if (FAILED(Append(other)))
            AtlThrow(E_OUTOFMEMORY);
        return *this;
    }

private:
    static int Compare(BSTR a, LPCOLESTR b) noexcept {
        // A null pointer becomes an empty view, so null and zero-length strings compare equal.
        std::u16string_view x(a ? a : u"", a ? SysStringLen(a) : 0);
        std::u16string_view y(b ? b : u"");
        return x.compare(y);
    }
};
