// A COM server shared object for the activation tests.
#include "platform/com/tests/test_server.h"

#include <atomic>

#include "platform/atl/atlcom.h"

namespace {
std::atomic<LONG> g_created{0};  // objects are made on several threads at once

class CTestServerModule : public CAtlDllModuleT<CTestServerModule> {};
CTestServerModule _AtlModule;

class ATL_NO_VTABLE CTestServer : public CComObjectRootEx<CComMultiThreadModel>,
                                  public CComCoClass<CTestServer, &CLSID_TestServer>,
                                  public ITestServer {
public:
    // Nothing lowers the count on destruction, so GetCreatedCount reports objects made, not
    // objects still alive: one made and then released still counts.
    CTestServer() { ++g_created; }

    BEGIN_COM_MAP(CTestServer)
    COM_INTERFACE_ENTRY(ITestServer)
    END_COM_MAP()

    HRESULT GetCreatedCount(LONG* count) override {
        *count = g_created;
        return S_OK;
    }
};
// Enters the class in the ATL object map, where the module finds it by CLSID; without this line
// DllGetClassObject could not serve CLSID_TestServer.
OBJECT_ENTRY_AUTO(CLSID_TestServer, CTestServer)
}  // namespace

VIREOLA_COM_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    return _AtlModule.DllGetClassObject(rclsid, riid, ppv);
}

VIREOLA_COM_EXPORT HRESULT DllCanUnloadNow() {
    return _AtlModule.DllCanUnloadNow();
}
