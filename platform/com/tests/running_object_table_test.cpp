// The process's Running Object Table: entries by item moniker, what they hold, and how they are found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/moniker.h"
#include "platform/com/tests/counted_object.h"

namespace {

IMoniker* Item(const char16_t* text) {
    IMoniker* m = nullptr;
    EXPECT_EQ(CreateItemMoniker(nullptr, text, &m), S_OK);
    return m;
}

std::vector<std::u16string> DisplayNames(IRunningObjectTable* rot) {
    std::vector<std::u16string> names;
    IEnumMoniker* list = nullptr;
    EXPECT_EQ(rot->EnumRunning(&list), S_OK);
    IMoniker* batch[2];
    ULONG got = 0;
    IBindCtx* bc = nullptr;
    CreateBindCtx(0, &bc);
    do {
        list->Next(2, batch, &got);
        for (ULONG i = 0; i < got; ++i) {
            LPOLESTR text = nullptr;
            EXPECT_EQ(batch[i]->GetDisplayName(bc, nullptr, &text), S_OK);
            names.push_back(text);
            CoTaskMemFree(text);
            batch[i]->Release();
        }
    } while (got == 2);
    bc->Release();
    list->Release();
    return names;
}

TEST(RunningObjectTableTest, EntriesHoldTheirObjectUntilRevokedAndAreFoundByTheMonikersText) {
    IRunningObjectTable* rot = nullptr;
    ASSERT_EQ(GetRunningObjectTable(0, &rot), S_OK);
    CountedObject first, second;
    IMoniker* name = Item(u"{0CDA916E-BBCE-4C9B-88AB-3B860C3B8DD4}");
    IMoniker* other = Item(u"other");
    DWORD a = 0, b = 0, c = 0;
    ASSERT_EQ(rot->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, &first, name, &a), S_OK);
    ASSERT_EQ(rot->Register(0, &second, other, &b), S_OK);
    EXPECT_EQ(first.References(), 2u);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    // The same text again is a second entry; lookups find the first.
    IMoniker* again = Item(u"other");
    EXPECT_EQ(rot->Register(0, &second, again, &c), MK_S_MONIKERALREADYREGISTERED);
    EXPECT_EQ(DisplayNames(rot),
              (std::vector<std::u16string>{u"{0CDA916E-BBCE-4C9B-88AB-3B860C3B8DD4}", u"other", u"other"}));

    IMoniker* same = Item(u"{0CDA916E-BBCE-4C9B-88AB-3B860C3B8DD4}");
    EXPECT_EQ(name->IsEqual(same), S_OK);
    EXPECT_EQ(name->IsEqual(other), S_FALSE);
    IUnknown* found = nullptr;
    ASSERT_EQ(rot->GetObject(same, &found), S_OK);
    EXPECT_EQ(found, static_cast<IUnknown*>(&first));
    found->Release();

    EXPECT_EQ(rot->Revoke(a), S_OK);
    EXPECT_EQ(first.References(), 1u);
    EXPECT_EQ(rot->Revoke(a), E_INVALIDARG);
    EXPECT_EQ(rot->IsRunning(same), S_FALSE);
    EXPECT_EQ(rot->GetObject(same, &found), MK_E_UNAVAILABLE);
    EXPECT_EQ(found, nullptr);
    rot->Revoke(b);
    rot->Revoke(c);
    EXPECT_EQ(second.References(), 1u);
    EXPECT_TRUE(DisplayNames(rot).empty());

    EXPECT_EQ(rot->Register(0, nullptr, name, &a), E_INVALIDARG);
    IMoniker* none = nullptr;
    EXPECT_EQ(CreateItemMoniker(u"!", nullptr, &none), E_INVALIDARG);
    IMoniker* delimited = Item(u"x");
    LPOLESTR text = nullptr;
    delimited->Release();
    ASSERT_EQ(CreateItemMoniker(u"!", u"x", &delimited), S_OK);
    delimited->GetDisplayName(nullptr, nullptr, &text);
    EXPECT_EQ(std::u16string(text), u"!x");
    CoTaskMemFree(text);
    for (IMoniker* m : {name, other, again, same, delimited})
        m->Release();
    rot->Release();
}

}  // namespace
