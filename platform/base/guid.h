// GUID, IID and CLSID, with parse and print in the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
//
// Differs from Windows: there is no compiler-attached __uuidof. An interface or class gets its
// identifier with VIREOLA_DEFINE_UUID(Type, "xxxxxxxx-...") after its declaration; __uuidof(Type)
// then reads it at compile time. __uuidof takes a type, not an expression.
#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"

typedef struct _GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID;

typedef GUID IID;
typedef GUID CLSID;
typedef GUID FMTID;
typedef GUID* LPGUID;
typedef const GUID* LPCGUID;
typedef IID* LPIID;
typedef CLSID* LPCLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

inline constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}
inline constexpr bool operator!=(const GUID& a, const GUID& b) {
    return !(a == b);
}
inline bool operator<(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1)
        return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2)
        return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3)
        return a.Data3 < b.Data3;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return a.Data4[i] < b.Data4[i];
    return false;
}
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return a == b;
}
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)
#define InlineIsEqualGUID(a, b) IsEqualGUID(a, b)

template <>
struct std::hash<GUID> {
    size_t operator()(const GUID& g) const noexcept {
        uint64_t h = 1469598103934665603ull;
        const BYTE* p = reinterpret_cast<const BYTE*>(&g);
        for (size_t i = 0; i < sizeof(GUID); ++i)
            h = (h ^ p[i]) * 1099511628211ull;
        return static_cast<size_t>(h);
    }
};

namespace vireola::detail {
constexpr int HexDigit(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}
constexpr uint64_t HexField(const char* s, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
        int d = HexDigit(s[i]);
        if (d < 0)
            throw "invalid GUID text";  // only reachable in constant evaluation
        v = v * 16 + static_cast<uint64_t>(d);
    }
    return v;
}
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" without braces, as identifiers are written in the sources.
constexpr GUID ParseGuid(const char (&s)[37]) {
    if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
        throw "invalid GUID text";
    GUID g{};
    g.Data1 = static_cast<DWORD>(HexField(s, 8));
    g.Data2 = static_cast<WORD>(HexField(s + 9, 4));
    g.Data3 = static_cast<WORD>(HexField(s + 14, 4));
    g.Data4[0] = static_cast<BYTE>(HexField(s + 19, 2));
    g.Data4[1] = static_cast<BYTE>(HexField(s + 21, 2));
    for (int i = 0; i < 6; ++i)
        g.Data4[2 + i] = static_cast<BYTE>(HexField(s + 24 + 2 * i, 2));
    return g;
}

template <class T>
struct UuidOf;  // specialised by VIREOLA_DEFINE_UUID
}  // namespace vireola::detail

#define VIREOLA_DEFINE_UUID(Type, text)                                   \
    template <>                                                           \
    struct vireola::detail::UuidOf<Type> {                                \
        static constexpr GUID value = ::vireola::detail::ParseGuid(text); \
    }

#define __uuidof(Type) (::vireola::detail::UuidOf<std::remove_cv_t<Type>>::value)

// Defines a named identifier constant (IID_xxx, CLSID_xxx) from its text form.
#define VIREOLA_GUID_CONST(name, text) inline constexpr GUID name = ::vireola::detail::ParseGuid(text)

extern const GUID GUID_NULL;
#define IID_NULL GUID_NULL
#define CLSID_NULL GUID_NULL

// Writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper case) and a terminator; returns the number of
// characters written including the terminator, or 0 when cchMax is below 39 or lpsz is null.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);

// Parses the braced registry form (either letter case). Returns NOERROR, or CO_E_CLASSSTRING for
// any other text (also for null). On failure *pclsid is set to GUID_NULL.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid);
