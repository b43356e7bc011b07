// The local test server program: serves LocalTest out of process and ends when its last object
// goes.
#include <unistd.h>

#include <thread>

#include "platform/com_local/local_server.h"
#include "platform/com_local/tests/local_test_server.h"
#include "platform/ui/winuser.h"

namespace {

class LocalTest : public vireola::com::Object<ILocalTest> {
public:
    LocalTest() { CoAddRefServerProcess(); }
    ~LocalTest() override {
        if (CoReleaseServerProcess() == 0)
            PostQuitMessage(0);
    }
    HRESULT Add(LONG a, LONG b, LONG* sum) override {
        *sum = a + b;
        return S_OK;
    }
    HRESULT GetProcessIds(LONG* server, LONG*) override {
        *server = static_cast<LONG>(getpid());
        return S_OK;
    }
    HRESULT Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        return PostMessageW(window, message, wParam, lParam) ? S_OK : E_INVALIDARG;
    }
    HRESULT Die() override { _exit(3); }
    HRESULT Sleep(LONG ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return S_OK;
    }
};

class Factory : public vireola::com::ScopedObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
        auto* object = new LocalTest;
        HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};
}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    RegisterLocalTestMarshaler();
    static Factory factory;
    DWORD cookie = 0;
    HRESULT hr =
        CoRegisterClassObject(CLSID_LocalTest, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    if (FAILED(hr))
        return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    CoRevokeClassObject(cookie);
    CoUninitialize();
    return 0;
}
