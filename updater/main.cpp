// vireola-updater: serves Updater out of process until its last client has gone (or it is told to
// exit), then hands over to the installer when one was started.
#include <strings.h>

#include "platform/com_local/local_server.h"
#include "platform/kernel/synch.h"
#include "platform/kernel/thread.h"
#include "platform/ui/backend.h"
#include "platform/ui/winuser.h"
#include "updater/updater.h"

namespace {

// The module: its lock count follows the Updater objects; the last unlock ends the process.
class CQuilUpdaterModule : public CAtlModule {
public:
    LONG Lock() noexcept override {
        CoAddRefServerProcess();
        return CAtlModule::Lock();
    }
    LONG Unlock() noexcept override {
        LONG left = CAtlModule::Unlock();
        if (CoReleaseServerProcess() == 0)
            Shutdown();
        return left;
    }
    void Shutdown() {
        if (m_delayShutdown)
            SetEvent(m_shutdownEvent);
        else
            PostThreadMessageW(m_mainThread, WM_QUIT, 0, 0);
    }

    DWORD m_mainThread = 0;
    HANDLE m_shutdownEvent = nullptr;
    bool m_delayShutdown = false;  // the shutdown monitor runs
    static constexpr DWORD kPause = 1000;
};

CQuilUpdaterModule _AtlModule;

DWORD WINAPI MonitorShutdown(LPVOID) {
    WaitForSingleObject(_AtlModule.m_shutdownEvent, INFINITE);
    PostThreadMessageW(_AtlModule.m_mainThread, WM_QUIT, 0, 0);
    return 0;
}

// The switches of the command line; nothing is written anywhere: the manifest beside the program
// declares its classes, so registration has nothing to do and succeeds.
bool IsRegistrationSwitch(const char* arg) {
    if (arg[0] != '-' && arg[0] != '/')
        return false;
    for (const char* word : {"RegServer", "UnregServer", "RegServerPerUser", "UnregServerPerUser"})
        if (strcasecmp(arg + 1, word) == 0)
            return true;
    return false;
}

}  // namespace

void SignalUpdaterShutdown() {
    _AtlModule.Shutdown();
}

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (IsRegistrationSwitch(argv[i]))
            return 0;

    // The tool's windows are message-only and its clients' windows stand-ins: it needs no display,
    // and a connection to one would cost every start of the player.
    vireola::ui::InstallBackend(vireola::ui::MakeHeadlessBackend());
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    RegisterUpdaterMarshalers();
    _AtlModule.m_mainThread = GetCurrentThreadId();
    _AtlModule.m_shutdownEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    CUpdateAgent agent(CUpdateAgent::DefaultOptions());
    SetTheUpdateAgent(&agent);

    auto* factory = new CComObjectNoLock<CComClassFactory>;
    factory->SetVoid(reinterpret_cast<void*>(&CUpdater::_CreatorClass::CreateInstance));
    factory->AddRef();
    DWORD cookie = 0;
    HRESULT hr =
        CoRegisterClassObject(CLSID_Updater, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    factory->Release();
    // Without its class object nobody can reach the tool: another one serves already.
    if (FAILED(hr)) {
        SetTheUpdateAgent(nullptr);
        return 1;
    }
    _AtlModule.m_delayShutdown = true;
    HANDLE monitor = CreateThread(nullptr, 0, MonitorShutdown, nullptr, 0, nullptr);

    CQuilUpdaterInstance instance;
    hr = instance.RegisterInstance();
    if (SUCCEEDED(hr)) {
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            DispatchMessageW(&msg);
        instance.UnregisterInstance();
    }
    agent.CleanUp();
    CoRevokeClassObject(cookie);
    SetTheUpdateAgent(nullptr);
    if (monitor) {
        SetEvent(_AtlModule.m_shutdownEvent);  // a monitor still waiting ends
        WaitForSingleObject(monitor, INFINITE);
        CloseHandle(monitor);
        Sleep(CQuilUpdaterModule::kPause);
    }
    CloseHandle(_AtlModule.m_shutdownEvent);
    CoUninitialize();
    return SUCCEEDED(hr) ? 0 : 1;
}
