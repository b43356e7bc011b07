#include "playback/add_in_module.h"

#include <gtest/gtest.h>

#include "platform/base/utf.h"
#include "platform/kernel/module.h"

namespace {

// The test add-ins are built beside the test program.
std::u16string AddInPath(const char16_t* file) {
    WCHAR exe[4096];
    DWORD n = GetModuleFileNameW(nullptr, exe, 4096);
    std::u16string path(exe, n);
    return path.substr(0, path.rfind(u'/') + 1) + file;
}

struct Module {
    Module() : m(new CAddInModule) {}
    ~Module() { m->Release(); }
    CAddInModule* m;
};

TEST(AddInModule, BindsAndListsCreators) {
    Module module;
    ASSERT_EQ(module.m->Bind(AddInPath(u"dec_test_addin.so").c_str()), S_OK);
    GUID kind{};
    IUnknown* creator = nullptr;
    ASSERT_EQ(module.m->GetCreator(0, &kind, &creator), S_OK);
    EXPECT_EQ(kind, __uuidof(IReaderCreator));
    IReaderCreator* reader = nullptr;
    ASSERT_EQ(creator->QueryInterface(&reader), S_OK);
    reader->Release();
    creator->Release();
    ASSERT_EQ(module.m->GetCreator(1, &kind, &creator), S_OK);
    EXPECT_EQ(kind, __uuidof(IUnknown));
    creator->Release();
    EXPECT_TRUE(FAILED(module.m->GetCreator(2, &kind, &creator)));
}

TEST(AddInModule, UnloadedModuleBindsAgainWhenAsked) {
    Module module;
    ASSERT_EQ(module.m->Bind(AddInPath(u"dec_test_addin.so").c_str()), S_OK);
    for (int cycle = 0; cycle < 3; ++cycle) {
        module.m->Unload();
        EXPECT_FALSE(module.m->IsLoaded());
        GUID kind{};
        IUnknown* creator = nullptr;
        ASSERT_EQ(module.m->GetCreator(0, &kind, &creator), S_OK);
        EXPECT_TRUE(module.m->IsLoaded());
        creator->Release();
    }
}

TEST(AddInModule, BindFailures) {
    struct Case {
        const char16_t* file;
        HRESULT result;
    } cases[] = {
        {u"dec_test_noexport.so", E_NOINTERFACE},
        {u"dec_test_nullroot.so", E_FAIL},
        {u"dec_missing.so", E_FAIL},
    };
    for (const auto& c : cases) {
        Module module;
        EXPECT_EQ(module.m->Bind(AddInPath(c.file).c_str()), c.result) << vireola::Utf16ToUtf8(c.file);
        GUID kind{};
        IUnknown* creator = nullptr;
        EXPECT_TRUE(FAILED(module.m->GetCreator(0, &kind, &creator)));
    }
}

TEST(AutoDll, LoadsFreesAndFindsFunctions) {
    CAutoDll dll(AddInPath(u"dec_test_addin.so").c_str());
    ASSERT_TRUE(dll.IsLoaded());
    EXPECT_NE(dll.GetProcAddress(SOUND_ADDIN_EXPORT), nullptr);
    EXPECT_EQ(dll.GetProcAddress(nullptr), nullptr);
    EXPECT_EQ(dll.GetProcAddress("no_such_function"), nullptr);
    EXPECT_FALSE(dll.Load(AddInPath(u"dec_missing.so").c_str()));
    EXPECT_FALSE(dll.IsLoaded());
    EXPECT_EQ(dll.GetProcAddress(SOUND_ADDIN_EXPORT), nullptr);
    EXPECT_TRUE(dll.Load(AddInPath(u"dec_test_noexport.so").c_str()));
    EXPECT_EQ(dll.GetProcAddress(SOUND_ADDIN_EXPORT), nullptr);
}

}  // namespace
