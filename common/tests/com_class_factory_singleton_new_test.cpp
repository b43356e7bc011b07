#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "common/com_class_factory_singleton_new.h"
#include "platform/com/objbase.h"
#include "platform/com/object.h"

struct ICounter : IUnknown {
    virtual LONG Next() = 0;
};
VIREOLA_DEFINE_UUID(ICounter, "d0a5c4f2-33b1-4f0e-9a57-6c2f0e8b1a11");
struct IUnserved : IUnknown {};
VIREOLA_DEFINE_UUID(IUnserved, "d0a5c4f2-33b1-4f0e-9a57-6c2f0e8b1a12");

namespace {

// The table the factory uses, through the module's cached pointer: the real one, with a hook that
// runs just before a revocation, where a creation can race the last release.
class HookedGIT : public vireola::com::ScopedObject<IGlobalInterfaceTable> {
public:
    HookedGIT() {
        CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                         IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&real));
    }
    HRESULT RegisterInterfaceInGlobal(IUnknown* unk, REFIID riid, DWORD* cookie) override {
        return real->RegisterInterfaceInGlobal(unk, riid, cookie);
    }
    HRESULT RevokeInterfaceFromGlobal(DWORD cookie) override {
        if (auto hook = std::exchange(beforeRevoke, nullptr))
            hook();
        return real->RevokeInterfaceFromGlobal(cookie);
    }
    HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** ppv) override {
        return real->GetInterfaceFromGlobal(cookie, riid, ppv);
    }

    CComPtr<IGlobalInterfaceTable> real;
    std::function<void()> beforeRevoke;
};

HookedGIT g_git;

class CTestModule : public CAtlDllModuleT<CTestModule> {
public:
    CTestModule() { m_pGIT = &g_git; }
} g_module;

std::atomic<int> g_made{0};
std::atomic<int> g_ended{0};

class CCounter : public CComObjectRootEx<CComMultiThreadModel>, public ICounter {
public:
    DECLARE_CLASSFACTORY_SINGLETON_NEW(CCounter)
    BEGIN_COM_MAP(CCounter)
    COM_INTERFACE_ENTRY(ICounter)
    END_COM_MAP()

    CCounter() { ++g_made; }
    ~CCounter() { ++g_ended; }
    LONG Next() override { return ++value_; }

private:
    LONG value_ = 0;
};

class SingletonFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_made = 0;
        g_ended = 0;
        ASSERT_EQ(CCounter::_ClassFactoryCreatorClass::CreateInstance(nullptr, IID_IClassFactory,
                                                                      reinterpret_cast<void**>(&factory_)),
                  S_OK);
    }
    void TearDown() override { factory_.Release(); }

    CComPtr<ICounter> Create() {
        CComPtr<ICounter> counter;
        EXPECT_EQ(factory_->CreateInstance(nullptr, __uuidof(ICounter), reinterpret_cast<void**>(&counter)),
                  S_OK);
        return counter;
    }

    CComPtr<IClassFactory> factory_;
};

TEST_F(SingletonFactoryTest, CreationsFromTwoThreadsShareOneObjectThatDiesWithItsLastClient) {
    CComPtr<ICounter> first, second;
    std::thread a([&] { first.Attach(Create().Detach()); });
    std::thread b([&] { second.Attach(Create().Detach()); });
    a.join();
    b.join();
    ASSERT_TRUE(first && second);
    CComPtr<IUnknown> id1, id2;
    first->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id1));
    second->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id2));
    EXPECT_EQ(id1.p, id2.p);
    EXPECT_EQ(g_made, 1);
    EXPECT_EQ(first->Next(), 1);
    EXPECT_EQ(second->Next(), 2);

    id1.Release();
    id2.Release();
    first.Release();
    EXPECT_EQ(g_ended, 0);
    second.Release();
    EXPECT_EQ(g_ended, 1);

    // The next creation starts over with a new object in its initial state.
    CComPtr<ICounter> again = Create();
    EXPECT_EQ(g_made, 2);
    EXPECT_EQ(again->Next(), 1);
    again.Release();
    EXPECT_EQ(g_ended, 2);
}

TEST_F(SingletonFactoryTest, RefusedRequestsLeaveNoObjectBehind) {
    CComPtr<IUnknown> outer;
    ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&outer)),
              S_OK);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory_->CreateInstance(outer, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(factory_->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(g_made, 0);

    EXPECT_EQ(factory_->CreateInstance(nullptr, __uuidof(IUnserved), &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(g_made, 1);
    EXPECT_EQ(g_ended, 1);
}

// The last release has given up the object's table entry; a creation on another thread arrives
// before the entry is gone. It must get the live object (kept alive for it), not a failure.
TEST_F(SingletonFactoryTest, CreationBetweenTheLastReleaseAndTheRevocationGetsTheLiveObject) {
    CComPtr<ICounter> first = Create();
    first->Next();
    HRESULT racing = E_FAIL;
    CComPtr<ICounter> second;
    g_git.beforeRevoke = [&] {
        std::thread([&] {
            racing = factory_->CreateInstance(nullptr, __uuidof(ICounter), reinterpret_cast<void**>(&second));
        }).join();
    };
    first.Release();
    ASSERT_EQ(racing, S_OK);
    ASSERT_TRUE(second);
    EXPECT_EQ(g_ended, 0);
    EXPECT_EQ(second->Next(), 2);  // the same object, still alive
    EXPECT_EQ(g_made, 1);

    // Its new entry works as the first did: another creation shares it, the last release ends it.
    CComPtr<ICounter> third = Create();
    EXPECT_EQ(third->Next(), 3);
    third.Release();
    second.Release();
    EXPECT_EQ(g_ended, 1);
}

// A creation racing the last release must always get a working object: either the old one, kept
// alive, or a new one; never a failure and never a destroyed object.
TEST_F(SingletonFactoryTest, CreationRacingTheLastReleaseAlwaysSucceeds) {
    constexpr int kRounds = 400;
    std::atomic<int> failures{0};
    for (int i = 0; i < kRounds; ++i) {
        CComPtr<ICounter> held = Create();
        ASSERT_TRUE(held);
        std::atomic<bool> go{false};
        std::thread releaser([&] {
            while (!go) {
            }
            held.Release();
        });
        go = true;
        CComPtr<ICounter> got;
        if (factory_->CreateInstance(nullptr, __uuidof(ICounter), reinterpret_cast<void**>(&got)) != S_OK ||
            !got)
            ++failures;
        else
            got->Next();
        releaser.join();
        got.Release();
        ASSERT_EQ(g_made.load(), g_ended.load()) << "round " << i;
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
