/*
 * Checks who owns what in the wrappers for BSTR, VARIANT, interface pointers and SAFEARRAY.
 * CountedObject instances on the stack start with a count of 1 for themselves, so a count back at
 * 1 after an inner scope means that the wrappers gave up every reference they took. Raw values
 * that are detached from one wrapper are attached to another or freed, so that a single owner
 * remains at each step.
 */
#include <gtest/gtest.h>

#include "platform/atl/atlbase.h"
#include "platform/atl/atlsafe.h"
#include "platform/com/tests/counted_object.h"

namespace {
TEST(CComBSTRTest, OwnsCopiesAndAppends) {
    CComBSTR a(u"play");
    CComBSTR b(a);
    EXPECT_NE(a.m_str, b.m_str);
    EXPECT_TRUE(a == b);
    a += u" list";
    EXPECT_TRUE(a == u"play list");
    EXPECT_EQ(a.Length(), 9u);
    EXPECT_TRUE(b == u"play");
    a.Append(u'!');
    EXPECT_TRUE(a == u"play list!");

    BSTR out = nullptr;
    ASSERT_EQ(b.CopyTo(&out), S_OK);
    b.Empty();
    EXPECT_EQ(SysStringLen(out), 4u);  // the copy outlives its source (ASan)
    // Ownership of out passes to b here, so the test frees the string once, through the Detach
    // below.
    b.Attach(out);
    EXPECT_TRUE(b == u"play");
    SysFreeString(b.Detach());
    EXPECT_TRUE(!b);
    CComBSTR empty;
    EXPECT_TRUE(empty == u"");  // a null BSTR compares as empty text
    EXPECT_EQ(empty.Length(), 0u);
}

TEST(CComVariantTest, TypesOwnershipAndComparison) {
    CountedObject obj;
    {
        CComVariant v(static_cast<IUnknown*>(&obj));
        EXPECT_EQ(obj.References(), 2u);
        CComVariant copy(v);
        EXPECT_EQ(obj.References(), 3u);
        // Assigning text over an interface releases the reference the variant held, which takes
        // the count from 3 to 2.
        copy = CComVariant(u"text");
        EXPECT_EQ(obj.References(), 2u);
        EXPECT_EQ(copy.vt, VT_BSTR);
    }
    EXPECT_EQ(obj.References(), 1u);

    struct Case {
        CComVariant v;
        VARTYPE vt;
    };
    const Case cases[] = {{CComVariant(true), VT_BOOL},   {CComVariant(5), VT_I4},
                          {CComVariant(5u), VT_UI4},      {CComVariant(BYTE(5)), VT_UI1},
                          {CComVariant(short(5)), VT_I2}, {CComVariant(LONGLONG(5)), VT_I8},
                          {CComVariant(2.5), VT_R8}};
    for (const Case& c : cases)
        EXPECT_EQ(c.v.vt, c.vt);
    // VARIANT_TRUE is -1, so a bool stored as plain 1 would fail here.
    EXPECT_EQ(CComVariant(true).boolVal, VARIANT_TRUE);
    EXPECT_TRUE(CComVariant(u"a") == CComVariant(u"a"));
    EXPECT_FALSE(CComVariant(u"a") == CComVariant(u"ab"));
    // The value is the same, but VT_I4 and VT_I2 differ, and the comparison does not convert.
    EXPECT_FALSE(CComVariant(1) == CComVariant(short(1)));

    CComVariant n(u"42");
    ASSERT_EQ(n.ChangeType(VT_I4), S_OK);
    EXPECT_EQ(n.lVal, 42);

    VARIANT raw;
    VariantInit(&raw);
    CComVariant s(u"moved");
    // Detach and Attach move the value: the giver is left as VT_EMPTY, which keeps the string from
    // being freed twice.
    ASSERT_EQ(s.Detach(&raw), S_OK);
    EXPECT_EQ(s.vt, VT_EMPTY);
    CComVariant back;
    back.Attach(&raw);
    EXPECT_EQ(raw.vt, VT_EMPTY);
    EXPECT_TRUE(back == CComVariant(u"moved"));
}

TEST(CComPtrTest, MoveAssignmentTransfersTheReference) {
    CountedObject a, b;
    {
        CComPtr<IUnknown> p(&a), q(&b);
        p = std::move(q);  // releases a, takes q's reference to b
        EXPECT_EQ(a.References(), 1u);
        EXPECT_EQ(b.References(), 2u);
        EXPECT_EQ(p.p, static_cast<IUnknown*>(&b));
        EXPECT_EQ(q.p, nullptr);
        // Moving a pointer onto itself must keep the one reference it holds.
        p = std::move(p);
        EXPECT_EQ(b.References(), 2u);
    }
    EXPECT_EQ(b.References(), 1u);
}

TEST(CComSafeArrayTest, UnknownArrayHoldsReferences) {
    CountedObject a, b;
    {
        CComSafeArray<LPUNKNOWN> arr;
        ASSERT_EQ(arr.Add(&a), S_OK);
        ASSERT_EQ(arr.Add(&b), S_OK);
        EXPECT_EQ(arr.GetCount(), 2u);
        EXPECT_EQ(arr.GetLowerBound(), 0);
        EXPECT_EQ(arr.GetUpperBound(), 1);
        EXPECT_EQ(arr[1], &b);
        EXPECT_EQ(a.References(), 2u);

        CComSafeArray<LPUNKNOWN> copy(arr.m_psa);  // a copy holds its own references
        EXPECT_EQ(a.References(), 3u);
        ASSERT_EQ(copy.SetAt(0, &b), S_OK);  // replacing releases the old element
        EXPECT_EQ(a.References(), 2u);
        // One for b itself, one in arr and two in copy, whose slots 0 and 1 both hold b now.
        EXPECT_EQ(b.References(), 4u);
        EXPECT_THROW(copy.GetAt(2), CAtlException);
        EXPECT_EQ(copy.SetAt(-1, &a), DISP_E_BADINDEX);
    }
    EXPECT_EQ(a.References(), 1u);
    EXPECT_EQ(b.References(), 1u);
}

TEST(CComSafeArrayTest, AttachDetachAndOwnedElements) {
    CComSafeArray<BSTR> names(2, 1);
    EXPECT_EQ(names.GetLowerBound(), 1);
    ASSERT_EQ(names.SetAt(1, SysAllocString(u"owned"), FALSE), S_OK);  // the array takes it
    // Without the FALSE argument SetAt stores a copy, and the temporary frees its own string.
    ASSERT_EQ(names.SetAt(2, CComBSTR(u"copied")), S_OK);
    EXPECT_EQ(std::u16string(names[2]), u"copied");

    LPSAFEARRAY raw = names.Detach();
    EXPECT_EQ(names.m_psa, nullptr);
    CComSafeArray<LONG> wrongType;
    // A refused Attach leaves the array with the caller, so again can still take it over.
    EXPECT_EQ(wrongType.Attach(raw), E_INVALIDARG);
    CComSafeArray<BSTR> again;
    ASSERT_EQ(again.Attach(raw), S_OK);
    EXPECT_EQ(std::u16string(again[1]), u"owned");

    CComSafeArray<LONG> keys;
    // The array starts without elements; Add grows it from index 0, so the third value lands at
    // index 2.
    for (LONG k : {5, 6, 7})
        ASSERT_EQ(keys.Add(k), S_OK);
    EXPECT_EQ(keys.GetCount(), 3u);
    EXPECT_EQ(keys[2], 7);
    VARTYPE vt;
    SafeArrayGetVartype(keys, &vt);
    EXPECT_EQ(vt, VT_I4);
}
}  // namespace
