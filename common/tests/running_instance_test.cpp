// The main program's entry in the Running Object Table, as the page hosts look it up.
#include <gtest/gtest.h>

#include <vector>

#include "common/running_instance.h"
#include "platform/com/object.h"

namespace {

TEST(RunningInstanceTest, TheRegisteredObjectIsFoundByItsTextUntilRevoked) {
    vireola::com::ScopedObject<IUnknown> instance, stranger;
    IUnknown* found = nullptr;
    EXPECT_EQ(FindRunningInstance(kRunningInstanceItem, &found), E_FAIL);

    // Entries of other names before it, more than one batch of the walk.
    IRunningObjectTable* rot = nullptr;
    ASSERT_EQ(GetRunningObjectTable(0, &rot), S_OK);
    std::vector<DWORD> others;
    for (int i = 0; i < 70; ++i) {
        IMoniker* m = nullptr;
        CreateItemMoniker(nullptr, u"{0CDA916E-BBCE-4C9B-88AB-3B860C3B8DD5}", &m);
        DWORD c = 0;
        rot->Register(0, &stranger, m, &c);
        others.push_back(c);
        m->Release();
    }
    DWORD cookie = 0;
    ASSERT_EQ(RegisterRunningInstance(&cookie, &instance), S_OK);
    EXPECT_NE(cookie, 0u);
    DWORD again = cookie;
    EXPECT_EQ(RegisterRunningInstance(&again, &instance), E_FAIL);

    ASSERT_EQ(FindRunningInstance(kRunningInstanceItem, &found), S_OK);
    EXPECT_EQ(found, static_cast<IUnknown*>(&instance));
    found->Release();
    EXPECT_EQ(FindRunningInstance(u"{0cda916e-bbce-4c9b-88ab-3b860c3b8dd4}", &found), E_FAIL);  // case counts
    EXPECT_EQ(FindRunningInstance(kRunningInstanceItem, nullptr), E_FAIL);

    EXPECT_EQ(RevokeRunningInstance(&cookie), S_OK);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(RevokeRunningInstance(&cookie), E_FAIL);
    EXPECT_EQ(FindRunningInstance(kRunningInstanceItem, &found), E_FAIL);
    EXPECT_EQ(instance.References(), 1u);
    for (DWORD c : others)
        rot->Revoke(c);
    rot->Release();
}

}  // namespace
