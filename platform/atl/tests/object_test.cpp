/*
 * Tests the lifetime of ATL objects, the class factories the module serves, COM identity and error
 * reporting. One module object counts what keeps the library loaded, while CAlpha counts its
 * destructions in globals and reads others that make its construction fail. SetUp resets those
 * globals but not the module, so a test has to release its objects and locks before the next one
 * starts.
 */
#include <gtest/gtest.h>

#include "platform/atl/atlcom.h"
#include "platform/atl/tests/test_classes.h"

namespace {
class CTestModule : public CAtlDllModuleT<CTestModule> {};
CTestModule _AtlModule;

int g_destroyed = 0;
int g_finalReleases = 0;
// Switches for failure: FinalConstruct returns the first value, and the constructor throws the
// second unless it is S_OK.
HRESULT g_finalConstructResult = S_OK;
HRESULT g_constructorThrows = S_OK;

class ATL_NO_VTABLE CAlpha : public CComObjectRootEx<CComMultiThreadModel>,
                             public CComCoClass<CAlpha, &CLSID_Alpha>,
                             public ISupportErrorInfoImpl<&__uuidof(IAlpha)>,
                             public IAlpha,
                             public IBeta {
public:
    CAlpha() {
        if (g_constructorThrows != S_OK)
            AtlThrow(g_constructorThrows);
    }
    // Does not run when the constructor throws, so g_destroyed counts only objects that were fully
    // constructed.
    ~CAlpha() { ++g_destroyed; }

    DECLARE_REGISTRY_RESOURCEID(101)
    DECLARE_PROTECT_FINAL_CONSTRUCT()

    BEGIN_COM_MAP(CAlpha)
    COM_INTERFACE_ENTRY(IAlpha)
    COM_INTERFACE_ENTRY(IBeta)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    HRESULT FinalConstruct() {
        // A reference taken and dropped here must not destroy the object.
        CComPtr<IAlpha> self(this);
        // The count goes from 0 to 1 and back during construction. DECLARE_PROTECT_FINAL_CONSTRUCT
        // keeps this release from deleting the object halfway through.
        self.Release();
        return g_finalConstructResult;
    }
    void FinalRelease() { ++g_finalReleases; }

    HRESULT Alpha(LONG* out) override {
        *out = m_dwRef;
        return S_OK;
    }
    // Error stores the text and the interface id as the thread's error info and hands back the
    // code it was given.
    HRESULT Beta() override { return Error(u"beta failed", __uuidof(IBeta), E_ACCESSDENIED); }
};
// Lists CAlpha with the module, which is how DllGetClassObject finds it by CLSID. CLSID_Unlisted
// has no such entry.
OBJECT_ENTRY_AUTO(CLSID_Alpha, CAlpha)

// Extends a base class's map through COM_INTERFACE_ENTRY_CHAIN.
class CAlphaBase : public CComObjectRootEx<CComSingleThreadModel>, public IAlpha {
public:
    BEGIN_COM_MAP(CAlphaBase)
    COM_INTERFACE_ENTRY(IAlpha)
    END_COM_MAP()
    HRESULT Alpha(LONG* out) override {
        *out = 1;
        return S_OK;
    }
};
class CChained : public CAlphaBase, public IBeta {
public:
    // A query for IAlpha finds no entry of CChained's own and is answered by the chained map of
    // CAlphaBase.
    BEGIN_COM_MAP(CChained)
    COM_INTERFACE_ENTRY(IBeta)
    COM_INTERFACE_ENTRY_CHAIN(CAlphaBase)
    END_COM_MAP()
    HRESULT Beta() override { return S_OK; }
};

class ObjectTest : public testing::Test {
protected:
    void SetUp() override {
        g_destroyed = g_finalReleases = 0;
        g_finalConstructResult = g_constructorThrows = S_OK;
    }
};

TEST_F(ObjectTest, CountsIdentityAndModuleLock) {
    CComObject<CAlpha>* raw = nullptr;
    ASSERT_EQ(CComObject<CAlpha>::CreateInstance(&raw), S_OK);
    // The new object has no reference yet, though it already counts in the module. The caller must
    // take the first one, here with alpha.
    EXPECT_EQ(raw->m_dwRef, 0);
    EXPECT_EQ(_AtlModule.GetLockCount(), 1);
    CComPtr<IAlpha> alpha(raw);
    CComPtr<IBeta> beta;
    ASSERT_EQ(alpha->QueryInterface(&beta), S_OK);
    LONG refs = 0;
    alpha->Alpha(&refs);
    EXPECT_EQ(refs, 2);

    CComPtr<IUnknown> u1, u2;
    alpha->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u1));
    beta->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u2));
    // COM identity: asking for IUnknown through different interfaces of one object must give the
    // same pointer.
    EXPECT_EQ(u1.p, u2.p);

    // Starts as a nonnull dummy so that the check shows a failed query storing null.
    IUnknown* none = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(alpha->QueryInterface(__uuidof(ITickEvents), reinterpret_cast<void**>(&none)), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    alpha.Release();
    beta.Release();
    u1.Release();
    EXPECT_EQ(g_destroyed, 0);
    u2.Release();
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(g_finalReleases, 1);
    EXPECT_EQ(_AtlModule.GetLockCount(), 0);
}

TEST_F(ObjectTest, FailedConstructionLeavesNothing) {
    struct Case {
        HRESULT finalConstruct, constructorThrows, expected;
    };
    // The first case fails in FinalConstruct, after the constructor has run; the second throws
    // inside the constructor, and the exception must come back as a plain result code. Either way
    // the out pointer is nulled and the module count returns to 0.
    for (Case c : {Case{E_ACCESSDENIED, S_OK, E_ACCESSDENIED}, Case{S_OK, E_OUTOFMEMORY, E_OUTOFMEMORY}}) {
        g_finalConstructResult = c.finalConstruct;
        g_constructorThrows = c.constructorThrows;
        IAlpha* p = reinterpret_cast<IAlpha*>(1);
        EXPECT_EQ(CAlpha::CreateInstance(&p), c.expected);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(_AtlModule.GetLockCount(), 0);
    }
}

TEST_F(ObjectTest, ModuleServesCachedClassFactory) {
    CComPtr<IClassFactory> f1, f2;
    ASSERT_EQ(_AtlModule.DllGetClassObject(CLSID_Alpha, IID_IClassFactory, reinterpret_cast<void**>(&f1)),
              S_OK);
    ASSERT_EQ(_AtlModule.DllGetClassObject(CLSID_Alpha, IID_IClassFactory, reinterpret_cast<void**>(&f2)),
              S_OK);
    // Both requests are served by the same factory object.
    EXPECT_EQ(f1.p, f2.p);
    EXPECT_EQ(_AtlModule.DllCanUnloadNow(), S_FALSE);  // an outside reference to the factory
    void* none = nullptr;
    EXPECT_EQ(_AtlModule.DllGetClassObject(CLSID_Unlisted, IID_IClassFactory, &none),
              CLASS_E_CLASSNOTAVAILABLE);

    CComPtr<IAlpha> alpha;
    ASSERT_EQ(f1->CreateInstance(nullptr, __uuidof(IAlpha), reinterpret_cast<void**>(&alpha)), S_OK);
    CComPtr<IUnknown> outer;
    alpha->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&outer));
    void* agg = nullptr;
    // Aggregation is refused both for IID_IUnknown, the one id COM permits when there is an outer
    // object, and for IAlpha.
    EXPECT_EQ(f1->CreateInstance(outer, IID_IUnknown, &agg), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(f1->CreateInstance(outer, __uuidof(IAlpha), &agg), CLASS_E_NOAGGREGATION);
    f1.Release();
    f2.Release();
    EXPECT_EQ(_AtlModule.DllCanUnloadNow(), S_FALSE);  // the object still lives
    alpha.Release();
    outer.Release();
    // The factory that the module caches for itself must not keep the library loaded.
    EXPECT_EQ(_AtlModule.DllCanUnloadNow(), S_OK);

    ASSERT_EQ(_AtlModule.DllGetClassObject(CLSID_Alpha, IID_IClassFactory, reinterpret_cast<void**>(&f1)),
              S_OK);
    // A server lock outlasts the factory pointer it was made through, so it can be undone later
    // through a newly fetched one.
    f1->LockServer(TRUE);
    f1.Release();
    EXPECT_EQ(_AtlModule.DllCanUnloadNow(), S_FALSE);
    ASSERT_EQ(_AtlModule.DllGetClassObject(CLSID_Alpha, IID_IClassFactory, reinterpret_cast<void**>(&f1)),
              S_OK);
    f1->LockServer(FALSE);
    f1.Release();
    EXPECT_EQ(_AtlModule.DllCanUnloadNow(), S_OK);
}

TEST_F(ObjectTest, ErrorSetsThreadErrorInfo) {
    CComPtr<IBeta> beta;
    ASSERT_EQ(CAlpha::CreateInstance(&beta), S_OK);
    // Clears what an earlier call may have left on this thread, so the error info read below comes
    // from Beta.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(beta->Beta(), E_ACCESSDENIED);
    CComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    CComBSTR text;
    info->GetDescription(&text);
    EXPECT_TRUE(text == u"beta failed");
    GUID iid;
    info->GetGUID(&iid);
    EXPECT_EQ(iid, __uuidof(IBeta));

    CComQIPtr<ISupportErrorInfo> support(beta);
    ASSERT_TRUE(support);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(__uuidof(IAlpha)), S_OK);
    // CAlpha's ISupportErrorInfoImpl names IAlpha alone, so IBeta is answered with S_FALSE
    // although Beta does set error info.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(__uuidof(IBeta)), S_FALSE);
    EXPECT_EQ(AtlReportError(CLSID_Alpha, u"x"), DISP_E_EXCEPTION);  // no code given
}

TEST_F(ObjectTest, StackObjectIsNeverDeletedByItsCount) {
    {
        CComObjectStackEx<CAlpha> onStack;
        // A stack object has no creating call that could return a failure, so the result of
        // FinalConstruct is kept in the object for its user to check.
        EXPECT_EQ(onStack.m_hResFinalConstruct, S_OK);
        CComPtr<IAlpha> p(&onStack);
        p.Release();  // count back to 0: must not delete a stack object
        EXPECT_EQ(g_destroyed, 0);
    }
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(g_finalReleases, 1);
    g_finalConstructResult = E_FAIL;
    CComObjectStackEx<CAlpha> failing;
    EXPECT_EQ(failing.m_hResFinalConstruct, E_FAIL);
}

TEST_F(ObjectTest, ChainedMapAnswersBaseInterfaces) {
    CComObject<CChained>* raw;
    ASSERT_EQ(CComObject<CChained>::CreateInstance(&raw), S_OK);
    CComPtr<IBeta> beta(raw);
    CComQIPtr<IAlpha> alpha(beta);
    ASSERT_TRUE(alpha);
    LONG v = 0;
    alpha->Alpha(&v);
    EXPECT_EQ(v, 1);
    CComQIPtr<IUnknown> u1(beta), u2(alpha);
    // alpha was found through the chained map, yet it must still lead to the same identity as
    // beta.
    EXPECT_EQ(u1.p, u2.p);
}
}  // namespace
