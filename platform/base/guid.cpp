#include "platform/base/guid.h"

const GUID GUID_NULL = {};

int StringFromGUID2(REFGUID g, LPOLESTR out, int cchMax) {
    if (out == nullptr || cchMax < 39)
        return 0;
    static const char kHex[] = "0123456789ABCDEF";
    int n = 0;
    auto put = [&](uint64_t v, int digits) {
        for (int i = digits - 1; i >= 0; --i)
            out[n++] = static_cast<WCHAR>(kHex[(v >> (4 * i)) & 0xF]);
    };
    out[n++] = u'{';
    put(g.Data1, 8);
    out[n++] = u'-';
    put(g.Data2, 4);
    out[n++] = u'-';
    put(g.Data3, 4);
    out[n++] = u'-';
    put(g.Data4[0], 2);
    put(g.Data4[1], 2);
    out[n++] = u'-';
    for (int i = 2; i < 8; ++i)
        put(g.Data4[i], 2);
    out[n++] = u'}';
    out[n++] = 0;
    return n;
}

namespace {
int Hex(WCHAR c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

bool ReadHex(LPCOLESTR& p, int digits, uint64_t& v) {
    v = 0;
    for (int i = 0; i < digits; ++i) {
        int d = Hex(p[i]);
        if (d < 0)
            return false;
        v = v * 16 + static_cast<uint64_t>(d);
    }
    p += digits;
    return true;
}

bool Expect(LPCOLESTR& p, WCHAR c) {
    if (*p != c)
        return false;
    ++p;
    return true;
}
}  // namespace

HRESULT CLSIDFromString(LPCOLESTR s, LPCLSID out) {
    if (out == nullptr)
        return E_INVALIDARG;
    *out = GUID_NULL;
    if (s == nullptr)
        return CO_E_CLASSSTRING;
    GUID g{};
    uint64_t v = 0;
    LPCOLESTR p = s;
    if (!Expect(p, u'{') || !ReadHex(p, 8, v))
        return CO_E_CLASSSTRING;
    g.Data1 = static_cast<DWORD>(v);
    if (!Expect(p, u'-') || !ReadHex(p, 4, v))
        return CO_E_CLASSSTRING;
    g.Data2 = static_cast<WORD>(v);
    if (!Expect(p, u'-') || !ReadHex(p, 4, v))
        return CO_E_CLASSSTRING;
    g.Data3 = static_cast<WORD>(v);
    if (!Expect(p, u'-'))
        return CO_E_CLASSSTRING;
    for (int i = 0; i < 2; ++i) {
        if (!ReadHex(p, 2, v))
            return CO_E_CLASSSTRING;
        g.Data4[i] = static_cast<BYTE>(v);
    }
    if (!Expect(p, u'-'))
        return CO_E_CLASSSTRING;
    for (int i = 2; i < 8; ++i) {
        if (!ReadHex(p, 2, v))
            return CO_E_CLASSSTRING;
        g.Data4[i] = static_cast<BYTE>(v);
    }
    if (!Expect(p, u'}') || *p != 0)
        return CO_E_CLASSSTRING;
    *out = g;
    return NOERROR;
}

HRESULT IIDFromString(LPCOLESTR s, LPIID out) {
    HRESULT hr = CLSIDFromString(s, out);
    return hr == CO_E_CLASSSTRING ? E_INVALIDARG : hr;
}
