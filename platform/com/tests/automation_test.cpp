#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/com/objbase.h"
#include "platform/com/tests/counted_object.h"

namespace {
std::u16string Text(BSTR b) {
    return std::u16string(b ? b : u"", SysStringLen(b));
}

TEST(BstrTest, KeepsLengthPrefixAndTerminator) {
    BSTR s = SysAllocString(u"abc");
    ASSERT_NE(s, nullptr);
    DWORD prefix;
    std::memcpy(&prefix, reinterpret_cast<BYTE*>(s) - 4, 4);
    EXPECT_EQ(prefix, 6u);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(SysStringByteLen(s), 6u);
    EXPECT_EQ(s[3], u'\0');
    SysFreeString(s);
}

TEST(BstrTest, LengthCountsEmbeddedNulAndOddBytes) {
    BSTR s = SysAllocStringLen(u"a\0b", 3);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(Text(s), std::u16string(u"a\0b", 3));
    SysFreeString(s);

    BSTR bytes = SysAllocStringByteLen("xyz", 3);
    EXPECT_EQ(SysStringByteLen(bytes), 3u);
    EXPECT_EQ(SysStringLen(bytes), 1u);
    EXPECT_EQ(std::memcmp(bytes, "xyz", 3), 0);
    EXPECT_EQ(reinterpret_cast<char*>(bytes)[3], 0);
    SysFreeString(bytes);

    BSTR zeroed = SysAllocStringLen(nullptr, 4);
    EXPECT_EQ(Text(zeroed), std::u16string(4, u'\0'));
    SysFreeString(zeroed);
}

TEST(BstrTest, NullsAndHugeLengths) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
    EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(BstrTest, ReAllocFromItsOwnText) {
    BSTR s = SysAllocString(u"hello world");
    ASSERT_TRUE(SysReAllocStringLen(&s, s + 6, 5));
    EXPECT_EQ(Text(s), u"world");
    ASSERT_TRUE(SysReAllocString(&s, s));
    EXPECT_EQ(Text(s), u"world");
    SysFreeString(s);
}

TEST(VariantTest, CopyIsDeepAndClearReleases) {
    CountedObject obj;
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    a.vt = VT_UNKNOWN;
    a.punkVal = &obj;
    obj.AddRef();
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    EXPECT_EQ(obj.References(), 3u);
    EXPECT_EQ(VariantClear(&a), S_OK);
    EXPECT_EQ(VariantClear(&b), S_OK);
    EXPECT_EQ(obj.References(), 1u);
    EXPECT_EQ(a.vt, VT_EMPTY);

    a.vt = VT_BSTR;
    a.bstrVal = SysAllocString(u"text");
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    EXPECT_NE(b.bstrVal, a.bstrVal);
    VariantClear(&a);
    EXPECT_EQ(Text(b.bstrVal), u"text");  // still readable after the source is gone (ASan)
    VariantClear(&b);
}

TEST(VariantTest, CopyOfArrayDuplicatesElements) {
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    a.vt = VT_ARRAY | VT_UI1;
    a.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
    BYTE* data;
    ASSERT_EQ(SafeArrayAccessData(a.parray, reinterpret_cast<void**>(&data)), S_OK);
    data[0] = 7;
    SafeArrayUnaccessData(a.parray);
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    EXPECT_NE(b.parray, a.parray);
    VariantClear(&a);
    LONG i = 0;
    BYTE v = 0;
    EXPECT_EQ(SafeArrayGetElement(b.parray, &i, &v), S_OK);
    EXPECT_EQ(v, 7);
    VariantClear(&b);
}

TEST(VariantTest, ClearRefusesUnknownTypeAndLockedArray) {
    VARIANT v;
    VariantInit(&v);
    v.vt = 0x0fff;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    v.vt = VT_ARRAY | VT_I4;
    v.parray = SafeArrayCreateVector(VT_I4, 0, 1);
    SafeArrayLock(v.parray);
    EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
    SafeArrayUnlock(v.parray);
    EXPECT_EQ(VariantClear(&v), S_OK);
}

VARIANT MakeVariant(VARTYPE vt, LONGLONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    v.llVal = 0;
    switch (vt) {
        case VT_I2:
            v.iVal = SHORT(value);
            break;
        case VT_BOOL:
            v.boolVal = VARIANT_BOOL(value);
            break;
        case VT_UI1:
            v.bVal = BYTE(value);
            break;
        case VT_R8:
            v.dblVal = double(value) / 2;
            break;  // value in halves
        default:
            v.llVal = value;
    }
    return v;
}

TEST(VariantTest, ChangeTypeNumbersAndText) {
    struct Case {
        VARIANT src;
        VARTYPE to;
        HRESULT hr;
        LONGLONG expected;  // integer result (booleans as -1/0)
    };
    const Case cases[] = {
        {MakeVariant(VT_I2, -5), VT_I4, S_OK, -5},
        {MakeVariant(VT_I4, 70000), VT_I2, DISP_E_OVERFLOW, 0},
        {MakeVariant(VT_I4, -1), VT_UI4, DISP_E_OVERFLOW, 0},
        {MakeVariant(VT_UI4, 0xFFFFFFFF), VT_I8, S_OK, 0xFFFFFFFFll},
        {MakeVariant(VT_UI4, 0xFFFFFFFF), VT_I4, DISP_E_OVERFLOW, 0},
        {MakeVariant(VT_BOOL, VARIANT_TRUE), VT_I4, S_OK, -1},
        {MakeVariant(VT_I4, 2), VT_BOOL, S_OK, VARIANT_TRUE},
        {MakeVariant(VT_R8, 5), VT_I4, S_OK, 2},  // 2.5 rounds half to even
        {MakeVariant(VT_R8, 7), VT_I4, S_OK, 4},  // 3.5
        {MakeVariant(VT_I4, 256), VT_UI1, DISP_E_OVERFLOW, 0},
        {MakeVariant(VT_EMPTY, 0), VT_I4, S_OK, 0},
        {MakeVariant(VT_NULL, 0), VT_I4, DISP_E_TYPEMISMATCH, 0},
    };
    for (const Case& c : cases) {
        VARIANT out;
        VariantInit(&out);
        EXPECT_EQ(VariantChangeType(&out, &c.src, 0, c.to), c.hr) << "to " << c.to << " from " << c.src.vt;
        if (c.hr != S_OK) {
            EXPECT_EQ(out.vt, VT_EMPTY);
            continue;
        }
        VARIANT wide;
        VariantInit(&wide);
        ASSERT_EQ(out.vt, c.to);
        ASSERT_EQ(VariantChangeType(&wide, &out, 0, VT_I8), S_OK);
        EXPECT_EQ(wide.llVal, c.expected) << "to " << c.to << " from " << c.src.vt;
    }
}

TEST(VariantTest, ChangeTypeToAndFromText) {
    struct Case {
        VARIANT src;
        USHORT flags;
        std::u16string text;
    };
    const Case toText[] = {
        {MakeVariant(VT_I4, -42), 0, u"-42"},
        {MakeVariant(VT_BOOL, VARIANT_TRUE), 0, u"-1"},
        {MakeVariant(VT_BOOL, VARIANT_TRUE), VARIANT_ALPHABOOL, u"True"},
        {MakeVariant(VT_R8, 3), 0, u"1.5"},
        {MakeVariant(VT_EMPTY, 0), 0, u""},
    };
    for (const Case& c : toText) {
        VARIANT out;
        VariantInit(&out);
        ASSERT_EQ(VariantChangeType(&out, &c.src, c.flags, VT_BSTR), S_OK);
        EXPECT_EQ(Text(out.bstrVal), c.text);
        VariantClear(&out);
    }

    struct Parse {
        const char16_t* text;
        VARTYPE to;
        HRESULT hr;
        LONGLONG expected;
    };
    const Parse parses[] = {
        {u" 123 ", VT_I4, S_OK, 123},
        {u"-7", VT_I2, S_OK, -7},
        {u"2.5", VT_I4, S_OK, 2},
        {u"12abc", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {u"", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {u"99999", VT_I2, DISP_E_OVERFLOW, 0},
        {u"true", VT_BOOL, S_OK, VARIANT_TRUE},
        {u"0", VT_BOOL, S_OK, VARIANT_FALSE},
    };
    for (const Parse& p : parses) {
        VARIANT v, out;
        VariantInit(&out);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(p.text);
        EXPECT_EQ(VariantChangeType(&out, &v, 0, p.to), p.hr);
        if (p.hr == S_OK) {
            VARIANT wide;
            VariantInit(&wide);
            ASSERT_EQ(VariantChangeType(&wide, &out, 0, VT_I8), S_OK);
            EXPECT_EQ(wide.llVal, p.expected);
        }
        VariantClear(&v);
    }
}

TEST(VariantTest, ChangeTypeInPlaceReplacesTheString) {
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"17");
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 17);  // and the old string was freed (LeakSanitizer)
}

TEST(VariantTest, ChangeTypeBetweenInterfaces) {
    CountedObject obj;
    VARIANT v, out;
    VariantInit(&out);
    v.vt = VT_UNKNOWN;
    v.punkVal = &obj;
    EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(obj.References(), 1u);
    EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_I4), DISP_E_TYPEMISMATCH);
}

TEST(SafeArrayTest, BoundsAndVartype) {
    SAFEARRAY* sa = SafeArrayCreateVector(VT_I4, -2, 4);
    ASSERT_NE(sa, nullptr);
    LONG lo, hi;
    VARTYPE vt;
    EXPECT_EQ(SafeArrayGetLBound(sa, 1, &lo), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(sa, 1, &hi), S_OK);
    EXPECT_EQ(lo, -2);
    EXPECT_EQ(hi, 1);
    EXPECT_EQ(SafeArrayGetVartype(sa, &vt), S_OK);
    EXPECT_EQ(vt, VT_I4);
    EXPECT_EQ(SafeArrayGetDim(sa), 1u);
    EXPECT_EQ(SafeArrayGetLBound(sa, 2, &lo), DISP_E_BADINDEX);
    LONG value = 9;
    for (LONG bad : {-3L, 2L})
        EXPECT_EQ(SafeArrayPutElement(sa, &bad, &value), DISP_E_BADINDEX);
    LONG last = 1;
    EXPECT_EQ(SafeArrayPutElement(sa, &last, &value), S_OK);
    LONG got = 0;
    EXPECT_EQ(SafeArrayGetElement(sa, &last, &got), S_OK);
    EXPECT_EQ(got, 9);
    EXPECT_EQ(SafeArrayDestroy(sa), S_OK);

    SAFEARRAYBOUND two[2] = {{1, 0}, {1, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_I4, 2, two), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_RECORD, 0, 1), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_VARIANT, 0, 0xFFFFFFFF), nullptr);  // too large
}

TEST(SafeArrayTest, UnknownElementsHoldTheirOwnReferences) {
    CountedObject a, b;
    SAFEARRAY* sa = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
    LONG i0 = 0, i1 = 1;
    ASSERT_EQ(SafeArrayPutElement(sa, &i0, static_cast<IUnknown*>(&a)), S_OK);
    ASSERT_EQ(SafeArrayPutElement(sa, &i1, static_cast<IUnknown*>(&a)), S_OK);
    EXPECT_EQ(a.References(), 3u);
    ASSERT_EQ(SafeArrayPutElement(sa, &i1, static_cast<IUnknown*>(&b)), S_OK);  // replaces: releases a
    EXPECT_EQ(a.References(), 2u);
    EXPECT_EQ(b.References(), 2u);

    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(sa, &copy), S_OK);
    EXPECT_EQ(a.References(), 3u);
    IUnknown* out = nullptr;
    ASSERT_EQ(SafeArrayGetElement(copy, &i0, &out), S_OK);
    EXPECT_EQ(out, &a);
    EXPECT_EQ(a.References(), 4u);
    out->Release();

    EXPECT_EQ(SafeArrayDestroy(sa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    EXPECT_EQ(a.References(), 1u);
    EXPECT_EQ(b.References(), 1u);
}

TEST(SafeArrayTest, StringAndVariantElementsAreCopies) {
    SAFEARRAY* sa = SafeArrayCreateVector(VT_BSTR, 0, 1);
    LONG i = 0;
    BSTR s = SysAllocString(u"song");
    ASSERT_EQ(SafeArrayPutElement(sa, &i, s), S_OK);
    SysFreeString(s);
    BSTR out = nullptr;
    ASSERT_EQ(SafeArrayGetElement(sa, &i, &out), S_OK);
    EXPECT_EQ(Text(out), u"song");
    SysFreeString(out);
    SafeArrayDestroy(sa);

    SAFEARRAY* va = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"x");
    ASSERT_EQ(SafeArrayPutElement(va, &i, &v), S_OK);
    VariantClear(&v);
    VARIANT got;
    VariantInit(&got);
    ASSERT_EQ(SafeArrayGetElement(va, &i, &got), S_OK);
    EXPECT_EQ(Text(got.bstrVal), u"x");
    VariantClear(&got);
    SafeArrayDestroy(va);
}

TEST(SafeArrayTest, LockingAndRedim) {
    SAFEARRAY* sa = SafeArrayCreateVector(VT_BSTR, 0, 3);
    LONG i = 2;
    BSTR s = SysAllocString(u"dropped");
    SafeArrayPutElement(sa, &i, s);
    SysFreeString(s);
    void* data;
    ASSERT_EQ(SafeArrayAccessData(sa, &data), S_OK);
    EXPECT_EQ(SafeArrayDestroy(sa), DISP_E_ARRAYISLOCKED);
    SAFEARRAYBOUND one{1, 0};
    EXPECT_EQ(SafeArrayRedim(sa, &one), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(sa), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(sa), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayRedim(sa, &one), S_OK);  // frees the dropped string (LeakSanitizer)
    SAFEARRAYBOUND four{4, 0};
    EXPECT_EQ(SafeArrayRedim(sa, &four), S_OK);
    BSTR out = reinterpret_cast<BSTR>(1);
    i = 3;
    EXPECT_EQ(SafeArrayGetElement(sa, &i, &out), S_OK);
    EXPECT_EQ(out, nullptr);  // grown slots are empty
    EXPECT_EQ(SafeArrayDestroy(sa), S_OK);
}

TEST(ErrorInfoTest, PerThreadAndHandedOver) {
    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    create->SetDescription(const_cast<LPOLESTR>(u"disk full"));
    IErrorInfo* info = nullptr;
    ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    create->Release();
    SetErrorInfo(0, info);
    info->Release();

    IErrorInfo* got = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
    BSTR text = nullptr;
    got->GetDescription(&text);
    EXPECT_EQ(Text(text), u"disk full");
    SysFreeString(text);
    got->Release();
    EXPECT_EQ(GetErrorInfo(0, &got), S_FALSE);  // taken by the first call
    EXPECT_EQ(got, nullptr);
}

TEST(RuntimeTest, InitialisationCountsPerThread) {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}

TEST(RuntimeTest, TaskMemoryAndIdentifierText) {
    void* p = CoTaskMemAlloc(0);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(CoTaskMemRealloc(p, 0), nullptr);  // frees
    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(IID_IUnknown, &text), S_OK);
    EXPECT_EQ(std::u16string(text), u"{00000000-0000-0000-C000-000000000046}");
    CoTaskMemFree(text);
    GUID a{}, b{};
    CoGetCurrentLogicalThreadId(&a);
    CoGetCurrentLogicalThreadId(&b);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, GUID_NULL);
}
}  // namespace
