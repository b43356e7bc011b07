/*
 * Checks that the GUID attached to a type prints, parses back, compares and hashes as one value,
 * that malformed text is refused, and that Win32 error codes become the right HRESULTs.
 * IGuidTestThing is empty and exists only to carry a GUID for __uuidof.
 */
#include "platform/base/guid.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

struct IGuidTestThing {};
VIREOLA_DEFINE_UUID(IGuidTestThing, "e7055541-9c11-41f6-8996-f4233ab154a4");

TEST(Guid, PrintsBracedUpperCaseAndParsesBack) {
    constexpr GUID g = __uuidof(IGuidTestThing);
    WCHAR text[39];
    // Braces, digits and hyphens make 38 characters and the terminator one more, so the size of 38
    // tried below fails with 0.
    ASSERT_EQ(StringFromGUID2(g, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{E7055541-9C11-41F6-8996-F4233AB154A4}");
    GUID back{};
    EXPECT_EQ(CLSIDFromString(u"{e7055541-9c11-41f6-8996-F4233AB154A4}", &back), NOERROR);
    EXPECT_EQ(back, g);
    EXPECT_EQ(StringFromGUID2(g, text, 38), 0);
}

TEST(Guid, RejectsMalformedText) {
    const char16_t* bad[] = {u"",
                             u"E7055541-9C11-41F6-8996-F4233AB154A4",
                             u"{E7055541-9C11-41F6-8996-F4233AB154A}",
                             u"{E7055541-9C11-41F6-8996-F4233AB154A4}x",
                             u"{E7055541_9C11-41F6-8996-F4233AB154A4}",
                             u"{G7055541-9C11-41F6-8996-F4233AB154A4}"};
    for (const char16_t* s : bad) {
        GUID g{};
        // Starting from a nonzero value shows that a failed parse resets the result to GUID_NULL.
        g.Data1 = 5;
        EXPECT_EQ(CLSIDFromString(s, &g), CO_E_CLASSSTRING)
            << std::string(s, s + std::char_traits<char16_t>::length(s));
        EXPECT_EQ(g, GUID_NULL);
    }
    GUID g{};
    EXPECT_EQ(CLSIDFromString(nullptr, &g), CO_E_CLASSSTRING);
}

TEST(Guid, UsableAsHashKey) {
    std::unordered_set<GUID> set;
    set.insert(__uuidof(IGuidTestThing));
    set.insert(GUID_NULL);
    set.insert(__uuidof(IGuidTestThing));
    EXPECT_EQ(set.size(), 2u);
}

TEST(HResult, FromWin32) {
    // The error code goes into the low 16 bits under 0x8007: 32 is 0x20.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION), (HRESULT)0x80070020);
    EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), E_ACCESSDENIED);
    EXPECT_TRUE(FAILED(E_PENDING));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
}
