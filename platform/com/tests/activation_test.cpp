#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/base/utf.h"
#include "platform/base/wintime.h"
#include "platform/com/objbase.h"
#include "platform/com/tests/counted_object.h"
#include "platform/com/tests/test_server.h"

namespace fs = std::filesystem;

namespace {
bool ServerLoaded() {
    void* h = dlopen(TEST_SERVER_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (h)
        dlclose(h);
    return h != nullptr;
}

LONG CreatedCount(ITestServer* s) {
    LONG n = -1;
    s->GetCreatedCount(&n);
    return n;
}

ITestServer* CreateServerObject() {
    ITestServer* s = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_INPROC_SERVER, __uuidof(ITestServer),
                               reinterpret_cast<void**>(&s)),
              S_OK);
    return s;
}

// At once: no object of the server is being released on another thread.
void UnloadNow() {
    CoFreeUnusedLibrariesEx(0, 0);
}

// The build's manifest (beside the test program) lists the test server.
TEST(ActivationTest, LoadsCreatesUnloadsAndLoadsAgain) {
    ASSERT_EQ(VireolaLoadActivationManifest(nullptr), S_OK);
    ITestServer* a = CreateServerObject();
    ITestServer* b = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_ALL, __uuidof(ITestServer),
                               reinterpret_cast<void**>(&b)),
              S_OK);
    EXPECT_EQ(CreatedCount(a), 2);
    EXPECT_TRUE(ServerLoaded());

    a->Release();
    UnloadNow();
    EXPECT_TRUE(ServerLoaded());  // b still keeps it
    b->Release();
    UnloadNow();
    EXPECT_FALSE(ServerLoaded());

    a = CreateServerObject();
    EXPECT_EQ(CreatedCount(a), 1);  // a fresh load
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestServer, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    a->Release();
    UnloadNow();
    EXPECT_TRUE(ServerLoaded());  // the class object keeps it
    factory->Release();
    UnloadNow();
    EXPECT_FALSE(ServerLoaded());
}

// An idle server is marked by one call and unloaded by a later one once the delay has passed since
// the mark; a call that finds it in use takes the mark away. The tick count also runs on by itself:
// each step leaves a minute of it to spare.
TEST(ActivationTest, UnloadingWaitsForTheDelayAfterTheServerWasFoundIdle) {
    constexpr ULONGLONG kMinute = 60 * 1000;
    ASSERT_EQ(VireolaLoadActivationManifest(nullptr), S_OK);
    ITestServer* a = CreateServerObject();
    a->Release();
    CoFreeUnusedLibrariesEx(3 * kMinute, 0);  // marks
    vireola::AdvanceTickCountForTesting(2 * kMinute);
    CoFreeUnusedLibrariesEx(3 * kMinute, 0);
    EXPECT_TRUE(ServerLoaded());
    vireola::AdvanceTickCountForTesting(kMinute);
    CoFreeUnusedLibrariesEx(3 * kMinute, 0);
    EXPECT_FALSE(ServerLoaded());

    // Time passed without a mark does not count; INFINITE, as CoFreeUnusedLibraries, waits ten minutes.
    a = CreateServerObject();
    a->Release();
    vireola::AdvanceTickCountForTesting(20 * kMinute);
    CoFreeUnusedLibraries();
    EXPECT_TRUE(ServerLoaded());
    vireola::AdvanceTickCountForTesting(9 * kMinute);
    CoFreeUnusedLibrariesEx(INFINITE, 0);
    EXPECT_TRUE(ServerLoaded());

    // In use at a call: the mark goes, and the delay starts again at the next idle call.
    a = CreateServerObject();
    vireola::AdvanceTickCountForTesting(20 * kMinute);
    CoFreeUnusedLibraries();
    a->Release();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(ServerLoaded());
    vireola::AdvanceTickCountForTesting(9 * kMinute);
    CoFreeUnusedLibraries();
    EXPECT_TRUE(ServerLoaded());
    vireola::AdvanceTickCountForTesting(kMinute);
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ServerLoaded());
}

// Immediate unloads race with loading and creating on other threads. Objects are released only
// between rounds: the last release still runs the server's code after its count reached zero, and
// only the delay of the two-step unload covers that.
TEST(ActivationTest, UnloadingRacesNoCreation) {
    ASSERT_EQ(VireolaLoadActivationManifest(nullptr), S_OK);
    std::atomic<bool> failed{false};
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> running{3};
        std::vector<std::vector<ITestServer*>> made(3);
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 5; ++i) {
                    ITestServer* s = nullptr;
                    if (FAILED(CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_INPROC_SERVER,
                                                __uuidof(ITestServer), reinterpret_cast<void**>(&s))) ||
                        CreatedCount(s) < 1)
                        failed = true;
                    if (s)
                        made[t].push_back(s);
                }
                --running;
            });
        }
        while (running > 0)
            UnloadNow();
        for (auto& t : threads)
            t.join();
        EXPECT_TRUE(ServerLoaded());
        for (auto& objects : made)
            for (ITestServer* s : objects)
                s->Release();
        UnloadNow();
        EXPECT_FALSE(ServerLoaded());
    }
    EXPECT_FALSE(failed);
}

TEST(ActivationTest, ProgIdComesFromTheManifest) {
    ASSERT_EQ(VireolaLoadActivationManifest(nullptr), S_OK);
    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_TestServer, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), u"Vireola.TestServer.1");
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestServer);
    CoTaskMemFree(progId);
    EXPECT_EQ(CLSIDFromProgID(u"No.Such.1", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(ProgIDFromCLSID(IID_IUnknown, &progId), REGDB_E_CLASSNOTREG);
}

class ManifestTest : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("vireola_manifest_" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::ofstream(dir / "libnot_elf.so") << "not a shared object";
    }
    void TearDown() override {
        unsetenv("VIREOLA_MANIFEST");
        VireolaLoadActivationManifest(nullptr);
        fs::remove_all(dir);
    }
    HRESULT Load(const std::string& text) {
        std::ofstream(dir / "test.manifest") << text;
        return VireolaLoadActivationManifest(vireola::Utf8ToUtf16((dir / "test.manifest").string()).c_str());
    }
    static HRESULT Create(const char16_t* clsidText) {
        CLSID clsid;
        CLSIDFromString(clsidText, &clsid);
        void* p = reinterpret_cast<void*>(1);
        HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p);
        EXPECT_EQ(p, nullptr);
        return hr;
    }

    fs::path dir;
};

TEST_F(ManifestTest, FailuresAreReportedClearly) {
    ASSERT_EQ(Load(R"(<assembly>
  <file name="libmissing.so"><comClass clsid="{11111111-2222-3333-4444-555555555551}" threadingModel="Both"/></file>
  <file name="libnot_elf.so"><comClass clsid="{11111111-2222-3333-4444-555555555552}" threadingModel="Free"/></file>
  <file name="../escape.so"><comClass clsid="{11111111-2222-3333-4444-555555555553}"/></file>
  <file name="libbadid.so"><comClass clsid="not-a-guid"/></file>
</assembly>)"),
              S_OK);
    struct Case {
        const char16_t* clsid;
        HRESULT hr;
    };
    const Case cases[] = {
        {u"{11111111-2222-3333-4444-555555555551}", HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
        {u"{11111111-2222-3333-4444-555555555552}", CO_E_ERRORINDLL},
        {u"{11111111-2222-3333-4444-555555555553}", REGDB_E_CLASSNOTREG},  // outside the folder
        {u"{11111111-2222-3333-4444-555555555559}", REGDB_E_CLASSNOTREG},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Create(c.clsid), c.hr) << vireola::Utf16ToUtf8(c.clsid);

    // Only in-process contexts are served from the manifest.
    void* p = nullptr;
    CLSID clsid;
    CLSIDFromString(u"{11111111-2222-3333-4444-555555555551}", &clsid);
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
}

TEST_F(ManifestTest, BrokenOrMissingManifestGivesAnEmptyTable) {
    EXPECT_EQ(Load("<assembly><file"), HRESULT_FROM_WIN32(ERROR_BAD_FORMAT));
    EXPECT_EQ(Create(u"{B2F7E1C4-5A36-4E0B-9D7C-3C1E0A9F4D12}"), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(Load("<other/>"), HRESULT_FROM_WIN32(ERROR_BAD_FORMAT));
    EXPECT_EQ(VireolaLoadActivationManifest(u"/nonexistent/x.manifest"),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(ManifestTest, EnvironmentVariableOverridesTheDefault) {
    std::ofstream(dir / "env.manifest")
        << R"(<assembly><file name="libmissing.so"><comClass clsid="{11111111-2222-3333-4444-555555555551}"/></file></assembly>)";
    setenv("VIREOLA_MANIFEST", (dir / "env.manifest").c_str(), 1);
    ASSERT_EQ(VireolaLoadActivationManifest(nullptr), S_OK);
    EXPECT_EQ(Create(u"{11111111-2222-3333-4444-555555555551}"), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(Create(u"{B2F7E1C4-5A36-4E0B-9D7C-3C1E0A9F4D12}"), REGDB_E_CLASSNOTREG);
}

// A class object registered in the process answers before the manifest.
class CountedFactory final : public vireola::com::ScopedObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
        return product.QueryInterface(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

    CountedObject product;
};

TEST(ClassObjectTest, RegisteredClassObjectsComeFirst) {
    CountedFactory factory;
    DWORD cookie = 0;
    ASSERT_EQ(
        CoRegisterClassObject(CLSID_TestServer, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
        S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(factory.References(), 2u);
    IUnknown* made = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&made)),
              S_OK);
    EXPECT_EQ(made, &factory.product);
    made->Release();
    EXPECT_EQ(factory.References(), 2u);
    // A registration for another context is not used for this one.
    void* p = nullptr;
    EXPECT_EQ(CoGetClassObject(CLSID_TestServer, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory, &p),
              REGDB_E_CLASSNOTREG);

    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(factory.References(), 1u);
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
}

// Revokes its own table entry when only the table still holds it, as the singleton factory does.
// Counts include the test's own reference, as CountedObject's do.
class SelfRevoking final : public CountedObject {
public:
    ULONG Release() override {
        const ULONG n = CountedObject::Release();
        if (n == 2 && cookie) {
            DWORD c = cookie;
            cookie = 0;
            git->RevokeInterfaceFromGlobal(c);  // releases the table's reference: only the test's left
        } else if (n == 1) {
            *destroyed = true;
        }
        return n;
    }

    IGlobalInterfaceTable* git = nullptr;
    DWORD cookie = 0;
    bool* destroyed = nullptr;
};

TEST(GlobalInterfaceTableTest, ReferenceCountsFollowRegistrationFetchAndRevocation) {
    IGlobalInterfaceTable* git = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&git)),
              S_OK);
    CountedObject obj;
    DWORD cookie = 0;
    ASSERT_EQ(git->RegisterInterfaceInGlobal(&obj, IID_IUnknown, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(obj.References(), 2u);
    IUnknown* f1 = nullptr;
    IUnknown* f2 = nullptr;
    ASSERT_EQ(git->GetInterfaceFromGlobal(cookie, IID_IUnknown, reinterpret_cast<void**>(&f1)), S_OK);
    ASSERT_EQ(git->GetInterfaceFromGlobal(cookie, IID_IUnknown, reinterpret_cast<void**>(&f2)), S_OK);
    EXPECT_EQ(f1, &obj);  // the pointer itself
    EXPECT_EQ(obj.References(), 4u);
    f1->Release();
    f2->Release();
    void* none = nullptr;
    EXPECT_EQ(git->GetInterfaceFromGlobal(cookie, IID_IStream, &none), E_NOINTERFACE);
    EXPECT_EQ(git->RevokeInterfaceFromGlobal(cookie), S_OK);
    EXPECT_EQ(obj.References(), 1u);
    EXPECT_EQ(git->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);
    EXPECT_EQ(git->GetInterfaceFromGlobal(cookie, IID_IUnknown, &none), E_INVALIDARG);
    EXPECT_EQ(git->RegisterInterfaceInGlobal(&obj, IID_IStream, &cookie), E_NOINTERFACE);
    EXPECT_EQ(obj.References(), 1u);
    git->Release();
}

TEST(GlobalInterfaceTableTest, AnObjectMayRevokeItselfFromItsRelease) {
    IGlobalInterfaceTable* git = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&git)),
              S_OK);
    bool destroyed = false;
    SelfRevoking obj;
    obj.git = git;
    obj.destroyed = &destroyed;
    ASSERT_EQ(git->RegisterInterfaceInGlobal(&obj, IID_IUnknown, &obj.cookie), S_OK);  // the table's
    IUnknown* client = nullptr;
    ASSERT_EQ(git->GetInterfaceFromGlobal(obj.cookie, IID_IUnknown, reinterpret_cast<void**>(&client)), S_OK);
    EXPECT_EQ(obj.References(), 1 + 2u);  // the test's, the table's and the client's
    client->Release();                    // the table's alone -> revoke -> none but the test's
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(obj.cookie, 0u);
    git->Release();
}
}  // namespace
