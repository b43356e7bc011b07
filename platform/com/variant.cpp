// VARIANT lifetime and type conversion.
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/base/utf.h"
#include "platform/com/oleauto.h"

namespace {
// Accepts a base type with VT_ARRAY, VT_BYREF or both on top and refuses other flag bits. Bases 0
// to VT_DECIMAL (14) and VT_I1 (16) to VT_UINT (23) pass; 15 lies between the two ranges.
bool IsKnownType(VARTYPE vt) {
    VARTYPE base = vt & VT_TYPEMASK;
    if ((vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF)) != 0)
        return false;
    return base <= VT_DECIMAL ? base != 15 : (base >= VT_I1 && base <= VT_UINT);
}

// A numeric value read from a variant: exactly one of the three forms is meaningful.
struct Number {
    enum Kind { kSigned, kUnsigned, kFloat } kind;
    LONGLONG s = 0;
    ULONGLONG u = 0;
    double d = 0;
};

// Spaces and tabs at both ends are ignored, and a null BSTR counts as empty. Blank text is a type
// mismatch, unlike VT_EMPTY, which ReadNumber takes as 0.
HRESULT ParseNumber(BSTR text, Number* n) {
    std::string s = vireola::Utf16ToUtf8(std::u16string_view(text ? text : u"", SysStringLen(text)));
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    if (b == std::string::npos)
        return DISP_E_TYPEMISMATCH;
    const char* first = s.data() + b;
    const char* last = s.data() + e + 1;
    if (*first == '+')
        ++first;
    LONGLONG i;
    // An integer is tried first so that text such as 9007199254740993 keeps its last digit, which
    // a double would lose. For 1.5 the parse stops at the point, and 9223372036854775808 is out of
    // range; both are read again as a double.
    auto r = std::from_chars(first, last, i);
    if (r.ec == std::errc() && r.ptr == last) {
        n->kind = Number::kSigned;
        n->s = i;
        return S_OK;
    }
    double d;
    auto rd = std::from_chars(first, last, d);
    // Leftover text is tested before the range, so 1e999x is a type mismatch while 1e999 is an
    // overflow.
    if (rd.ptr != last || first == last)
        return DISP_E_TYPEMISMATCH;
    if (rd.ec == std::errc::result_out_of_range)
        return DISP_E_OVERFLOW;
    if (rd.ec != std::errc())
        return DISP_E_TYPEMISMATCH;
    n->kind = Number::kFloat;
    n->d = d;
    return S_OK;
}

// Folds ASCII letters only. The final test needs both strings to end together, so neither tru nor
// trues matches true.
bool EqualsNoCase(BSTR text, const char16_t* word) {
    UINT len = SysStringLen(text);
    UINT i = 0;
    for (; i < len && word[i]; ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = c - u'A' + u'a';
        char16_t w = word[i];
        if (w >= u'A' && w <= u'Z')
            w = w - u'A' + u'a';
        if (c != w)
            return false;
    }
    return i == len && !word[i];
}

HRESULT ReadNumber(const VARIANT& v, Number* n) {
    n->kind = Number::kSigned;
    switch (v.vt) {
        case VT_EMPTY:
            n->s = 0;
            return S_OK;
        case VT_I1:
            n->s = v.cVal;
            return S_OK;
        case VT_I2:
            n->s = v.iVal;
            return S_OK;
        case VT_BOOL:
            n->s = v.boolVal ? -1 : 0;
            return S_OK;
        case VT_I4:
            n->s = v.lVal;
            return S_OK;
        case VT_INT:
            n->s = v.intVal;
            return S_OK;
        case VT_I8:
            n->s = v.llVal;
            return S_OK;
        case VT_UI1:
            n->s = v.bVal;
            return S_OK;
        case VT_UI2:
            n->s = v.uiVal;
            return S_OK;
        case VT_UI4:
            n->s = v.ulVal;
            return S_OK;
        case VT_UINT:
            n->s = v.uintVal;
            return S_OK;
        case VT_UI8:
            n->kind = Number::kUnsigned;
            n->u = v.ullVal;
            return S_OK;
        case VT_R4:
            n->kind = Number::kFloat;
            n->d = v.fltVal;
            return S_OK;
        case VT_R8:
            n->kind = Number::kFloat;
            n->d = v.dblVal;
            return S_OK;
        case VT_BSTR:
            return ParseNumber(v.bstrVal, n);
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

// Converts to an integer in [lo, hi]; floating values round half to even, as Windows does.
HRESULT ToInteger(const Number& n, LONGLONG lo, ULONGLONG hi, Number* out) {
    switch (n.kind) {
        case Number::kSigned:
            // A negative s would turn into a huge value as ULONGLONG, so hi is compared only for
            // positive ones: -5 passes for -128 to 127.
            if (n.s < lo || (n.s > 0 && ULONGLONG(n.s) > hi))
                return DISP_E_OVERFLOW;
            out->s = n.s;
            out->u = ULONGLONG(n.s);
            return S_OK;
        case Number::kUnsigned:
            if (n.u > hi)
                return DISP_E_OVERFLOW;
            out->s = LONGLONG(n.u);
            out->u = n.u;
            return S_OK;
        case Number::kFloat: {
            double r = std::nearbyint(n.d);
            // The negated form also refuses NaN, which fails both comparisons. For hi 127 the
            // limit is r < 128, so 127.4 fits and 127.5, rounded to 128, does not. For the largest
            // LONGLONG, double(hi) is already 2^63 and adding 1 changes nothing, so 2^63 itself
            // overflows.
            if (!(r >= double(lo) && r < double(hi) + 1.0))
                return DISP_E_OVERFLOW;
            // Converting a negative whole double straight to an unsigned type is undefined, so it
            // goes through s; other values go through u, which can hold those from 2^63 up.
            if (r < 0) {
                out->s = LONGLONG(r);
                out->u = ULONGLONG(out->s);
            } else {
                out->u = ULONGLONG(r);
                out->s = LONGLONG(out->u);
            }
            return S_OK;
        }
    }
    return DISP_E_TYPEMISMATCH;
}

double ToDouble(const Number& n) {
    return n.kind == Number::kFloat ? n.d : n.kind == Number::kUnsigned ? double(n.u) : double(n.s);
}

HRESULT MakeText(const std::string& text, VARIANT* out) {
    std::u16string w = vireola::Utf8ToUtf16(text);
    out->bstrVal = SysAllocStringLen(w.data(), UINT(w.size()));
    if (!out->bstrVal)
        return E_OUTOFMEMORY;
    // Set after the allocation has succeeded: on failure out stays VT_EMPTY and the caller's
    // VariantClear has no string to free.
    out->vt = VT_BSTR;
    return S_OK;
}

std::string FloatText(double d, int precision) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, precision);
    std::string s(buf, r.ptr);
    for (char& c : s)
        if (c == 'e')
            c = 'E';
    return s;
}

HRESULT ToText(const VARIANT& v, USHORT flags, VARIANT* out) {
    switch (v.vt) {
        case VT_EMPTY:
            return MakeText("", out);
        case VT_BOOL:
            if (flags & VARIANT_ALPHABOOL)
                return MakeText(v.boolVal ? "True" : "False", out);
            return MakeText(v.boolVal ? "-1" : "0", out);
        case VT_R4:
            // Seven digits hide the widening error: 0.1 as a float would read 0.100000001490116
            // with the 15 digits used for VT_R8.
            return MakeText(FloatText(v.fltVal, 7), out);
        case VT_R8:
            return MakeText(FloatText(v.dblVal, 15), out);
        default: {
            Number n;
            HRESULT hr = ReadNumber(v, &n);
            if (FAILED(hr))
                return hr;
            return MakeText(n.kind == Number::kUnsigned ? std::to_string(n.u) : std::to_string(n.s), out);
        }
    }
}

HRESULT ToObject(const VARIANT& v, VARTYPE vt, VARIANT* out) {
    if (v.vt != VT_UNKNOWN && v.vt != VT_DISPATCH)
        return DISP_E_TYPEMISMATCH;
    IUnknown* unk = v.punkVal;
    out->vt = vt;
    out->punkVal = nullptr;
    if (!unk)
        return S_OK;
    HRESULT hr = unk->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown,
                                     reinterpret_cast<void**>(&out->punkVal));
    if (FAILED(hr)) {
        // vt goes back to VT_EMPTY so that clearing out does not release a pointer that was never
        // obtained.
        out->vt = VT_EMPTY;
        return hr == E_NOINTERFACE ? DISP_E_TYPEMISMATCH : hr;
    }
    return S_OK;
}

// Fills out, which must be initialised because VariantCopy clears it first. On failure
// VariantChangeType clears what is left in it.
HRESULT Convert(const VARIANT& v, USHORT flags, VARTYPE vt, VARIANT* out) {
    // Must come before the refusals below: it lets VT_NULL, arrays and references through when the
    // same type is asked for.
    if (v.vt == vt)
        return VariantCopy(out, &v);
    if (v.vt == VT_NULL || (v.vt & (VT_ARRAY | VT_BYREF)))
        return DISP_E_TYPEMISMATCH;
    if (vt == VT_BSTR)
        return ToText(v, flags, out);
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH)
        return ToObject(v, vt, out);
    if (vt == VT_BOOL && v.vt == VT_BSTR) {
        // Other text goes on to the number path: 2 becomes true, 0 false, and yes is a type
        // mismatch.
        if (EqualsNoCase(v.bstrVal, u"true") || EqualsNoCase(v.bstrVal, u"false")) {
            out->vt = VT_BOOL;
            out->boolVal = EqualsNoCase(v.bstrVal, u"true") ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        }
    }
    Number n;
    HRESULT hr = ReadNumber(v, &n);
    if (FAILED(hr))
        return hr;
    Number i;
    switch (vt) {
        case VT_BOOL:
            out->boolVal =
                ToDouble(n) != 0 || (n.kind == Number::kUnsigned && n.u) ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case VT_R8:
            out->dblVal = ToDouble(n);
            break;
        case VT_R4: {
            double d = ToDouble(n);
            if (std::isfinite(d) && std::fabs(d) > FLT_MAX)
                return DISP_E_OVERFLOW;
            out->fltVal = float(d);
            break;
        }
// i.s can be read for each type handled by this macro because their ranges fit in LONGLONG. An
// unsigned ctype gives a lower limit of 0, so -1 to VT_UI2 overflows, as does 300 to VT_UI1.
#define VIREOLA_INT_CASE(type, field, ctype)                                                               \
    case type:                                                                                             \
        if (FAILED(hr = ToInteger(n, std::numeric_limits<ctype>::min(), std::numeric_limits<ctype>::max(), \
                                  &i)))                                                                    \
            return hr;                                                                                     \
        out->field = static_cast<ctype>(i.s);                                                              \
        break;
            VIREOLA_INT_CASE(VT_I1, cVal, signed char)
            VIREOLA_INT_CASE(VT_I2, iVal, SHORT)
            VIREOLA_INT_CASE(VT_I4, lVal, LONG)
            VIREOLA_INT_CASE(VT_INT, intVal, INT)
            VIREOLA_INT_CASE(VT_I8, llVal, LONGLONG)
            VIREOLA_INT_CASE(VT_UI1, bVal, BYTE)
            VIREOLA_INT_CASE(VT_UI2, uiVal, USHORT)
            VIREOLA_INT_CASE(VT_UI4, ulVal, ULONG)
            VIREOLA_INT_CASE(VT_UINT, uintVal, UINT)
#undef VIREOLA_INT_CASE
        case VT_UI8:
            // Kept apart from the macro to read i.u, since values from 2^63 up come out negative
            // in i.s.
            if (FAILED(hr = ToInteger(n, 0, std::numeric_limits<ULONGLONG>::max(), &i)))
                return hr;
            out->ullVal = i.u;
            break;
        default:
            return DISP_E_TYPEMISMATCH;
    }
    out->vt = vt;
    return S_OK;
}
}  // namespace

// Overwrites the type without freeing anything, so it is for fresh storage; on a variant that owns
// a string, array or object it would leak it.
void VariantInit(VARIANTARG* pvarg) {
    if (!pvarg)
        return;
    pvarg->vt = VT_EMPTY;
    pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
    if (!pvarg)
        return E_INVALIDARG;
    if (!IsKnownType(pvarg->vt))
        return DISP_E_BADVARTYPE;
    // A VT_BYREF variant points at a value owned elsewhere, so nothing is freed for it.
    if (!(pvarg->vt & VT_BYREF)) {
        if (pvarg->vt & VT_ARRAY) {
            HRESULT hr = SafeArrayDestroy(pvarg->parray);
            if (FAILED(hr))
                return hr;
        } else if (pvarg->vt == VT_BSTR) {
            SysFreeString(pvarg->bstrVal);
        } else if (pvarg->vt == VT_UNKNOWN || pvarg->vt == VT_DISPATCH) {
            if (pvarg->punkVal)
                pvarg->punkVal->Release();
        }
    }
    pvarg->vt = VT_EMPTY;
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
    if (!pvargDest || !pvargSrc)
        return E_INVALIDARG;
    // Without this, clearing the destination would free the value about to be copied.
    if (pvargDest == pvargSrc)
        return S_OK;
    if (!IsKnownType(pvargSrc->vt))
        return DISP_E_BADVARTYPE;
    // From here the old value is gone: if the copy below fails, the destination is left VT_EMPTY,
    // whereas an unknown source type leaves it untouched.
    HRESULT hr = VariantClear(pvargDest);
    if (FAILED(hr))
        return hr;
    // The bitwise copy is enough for plain numbers and for VT_BYREF, which keeps pointing at the
    // same storage. Arrays, strings and objects then get their own copy or reference.
    VARIANT copy = *pvargSrc;
    if (!(copy.vt & VT_BYREF)) {
        if (copy.vt & VT_ARRAY) {
            hr = SafeArrayCopy(pvargSrc->parray, &copy.parray);
        } else if (copy.vt == VT_BSTR && copy.bstrVal) {
            copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(pvargSrc->bstrVal),
                                                 SysStringByteLen(pvargSrc->bstrVal));
            if (!copy.bstrVal)
                hr = E_OUTOFMEMORY;
        } else if ((copy.vt == VT_UNKNOWN || copy.vt == VT_DISPATCH) && copy.punkVal) {
            copy.punkVal->AddRef();
        }
    }
    if (FAILED(hr))
        return hr;
    *pvargDest = copy;
    return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
    if (!pvargDest || !pvarSrc)
        return E_INVALIDARG;
    const VARIANT* src = pvarSrc;
    // Follows one level of reference. Another VT_BYREF source is refused by Convert unless its own
    // type is asked for.
    if (src->vt == (VT_BYREF | VT_VARIANT) && src->pvarVal)
        src = src->pvarVal;
    if (!IsKnownType(src->vt) || !IsKnownType(vt))
        return DISP_E_BADVARTYPE;
    // The assignment at the end hands the string, array or reference in out to the destination, so
    // out is not cleared on success.
    VARIANT out;
    VariantInit(&out);
    HRESULT hr = Convert(*src, wFlags, vt, &out);
    if (FAILED(hr)) {
        VariantClear(&out);
        return hr;
    }
    // The source may be the destination: the result is complete before the old value goes.
    hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
        VariantClear(&out);
        return hr;
    }
    *pvargDest = out;
    return S_OK;
}

// The locale is ignored: numbers are read and written with a decimal point whatever it is.
HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID, USHORT wFlags,
                            VARTYPE vt) {
    return VariantChangeType(pvargDest, pvarSrc, wFlags, vt);
}
