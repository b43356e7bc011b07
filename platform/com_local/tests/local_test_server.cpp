// The local test server program: serves LocalTest out of process and ends when its last object
// goes.
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/com_local/local_server.h"
#include "platform/com_local/tests/local_test_server.h"
#include "platform/ui/winuser.h"

namespace {

class LocalTest : public ILocalTest {
public:
    LocalTest() { CoAddRefServerProcess(); }
    virtual ~LocalTest() {
        if (CoReleaseServerProcess() == 0)
            PostQuitMessage(0);
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown && riid != __uuidof(ILocalTest)) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<ILocalTest*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++count_; }
    ULONG Release() override {
        ULONG left = --count_;
        if (left == 0)
            delete this;
        return left;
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

private:
    std::atomic<ULONG> count_{0};
};

class Factory : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        *ppv =
            riid == IID_IUnknown || riid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
        auto* object = new LocalTest;
        object->AddRef();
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
