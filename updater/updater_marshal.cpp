// Proxies and stubs of IUpdater and IQuilUpdaterInstance: the calls that cross from the main program
// to the update tool.
#include "interfaces/updater.h"
#include "platform/com_local/local_server.h"

namespace {
using namespace vireola::com;

// The number travels with the call and InvokeUpdater switches on it, so both processes need the
// same order. A value put in the middle would shift the ones after it.
enum UpdaterMethod : uint32_t {
    kRegister,
    kCheckForUpdate,
    kIsNewUpdateAvailable,
    kGetUpdateInfo,
    kDownloadUpdatePack,
    kCancelDownload,
    kStartUpdate,
};
// Counts from 0 again, so kRegisterInstance and kRegister are both 0; the interface decides which
// Invoke function reads the number.
enum InstanceMethod : uint32_t { kRegisterInstance, kUnregisterInstance, kExitInstance };

// One call without values either way.
HRESULT Plain(RemoteRef& remote, uint32_t method) {
    return remote.Call(method, MarshalWriter(), nullptr);
}

// One call answering a single 32-bit value.
template <class T>
HRESULT WithValue(RemoteRef& remote, uint32_t method, const MarshalWriter& in, T* value) {
    // Tested before the call, so a null pointer costs no trip to the other process.
    if (!value)
        return E_POINTER;
    std::vector<uint8_t> out;
    HRESULT hr = remote.Call(method, in, &out);
    MarshalReader r(out.data(), out.size());
    uint32_t v = 0;
    // A success whose answer lacks the value becomes RPC_E_INVALID_DATA. After a failed call the
    // answer is not read at all: the caller gets 0 and the call's own error code.
    if (SUCCEEDED(hr) && !r.U32(&v))
        hr = RPC_E_INVALID_DATA;
    *value = static_cast<T>(v);
    return hr;
}

class UpdaterProxy : public Proxy<IUpdater> {
public:
    using Proxy::Proxy;

    HRESULT Register(INT_PTR hwnd, BSTR lang, BSTR currentVersion) override {
        MarshalWriter in;
        // The order window, language, version is the order in which InvokeUpdater reads them back.
        Remote().Window(in, reinterpret_cast<HWND>(hwnd));
        in.Text(lang);
        in.Text(currentVersion);
        return Remote().Call(kRegister, in, nullptr);
    }
    HRESULT CheckForUpdate() override { return Plain(Remote(), kCheckForUpdate); }
    HRESULT IsNewUpdateAvailable(LONG* isAvailable) override {
        return WithValue(Remote(), kIsNewUpdateAvailable, MarshalWriter(), isAvailable);
    }
    HRESULT GetUpdateInfo(BSTR* lang, BSTR* newVersion) override {
        if (!lang || !newVersion)
            return E_POINTER;
        *lang = *newVersion = nullptr;
        std::vector<uint8_t> out;
        HRESULT hr = Remote().Call(kGetUpdateInfo, MarshalWriter(), &out);
        if (FAILED(hr))
            return hr;
        MarshalReader r(out.data(), out.size());
        // Both texts are read before either BSTR is made, so an answer that ends after the first
        // text leaves both out values null.
        std::u16string l, v;
        if (!r.Text(&l) || !r.Text(&v))
            return RPC_E_INVALID_DATA;
        *lang = SysAllocString(l.c_str());
        *newVersion = SysAllocString(v.c_str());
        return hr;
    }
    HRESULT DownloadUpdatePack() override { return Plain(Remote(), kDownloadUpdatePack); }
    HRESULT CancelDownload() override { return Plain(Remote(), kCancelDownload); }
    HRESULT StartUpdate(ULONG callerProcessID) override {
        MarshalWriter in;
        in.U32(callerProcessID);
        return Remote().Call(kStartUpdate, in, nullptr);
    }
};

class InstanceProxy : public Proxy<IQuilUpdaterInstance> {
public:
    using Proxy::Proxy;

    HRESULT RegisterInstance() override { return Plain(Remote(), kRegisterInstance); }
    HRESULT UnregisterInstance() override { return Plain(Remote(), kUnregisterInstance); }
    HRESULT ExitInstance(ULONG* processID) override {
        return WithValue(Remote(), kExitInstance, MarshalWriter(), processID);
    }
};

// Runs one received call on the real object: reads the arguments from in, calls the method, writes
// its results to out and returns the method's own HRESULT. Unreadable arguments and unknown method
// numbers give RPC_E_INVALID_DATA without a call. The static_cast checks nothing, so object has to
// be the IUpdater pointer itself.
HRESULT InvokeUpdater(IUnknown* object, uint32_t method, MarshalReader& in, MarshalWriter& out,
                      StubContext& context) {
    auto* updater = static_cast<IUpdater*>(object);
    switch (method) {
        case kRegister: {
            uint64_t window;
            std::u16string lang, version;
            bool langNull, versionNull;
            if (!in.U64(&window) || !in.Text(&lang, &langNull) || !in.Text(&version, &versionNull))
                return RPC_E_INVALID_DATA;
            // The flags keep a null BSTR apart from an empty one, so Register sees what the client
            // passed.
            BSTR l = langNull ? nullptr : SysAllocString(lang.c_str());
            BSTR v = versionNull ? nullptr : SysAllocString(version.c_str());
            HRESULT hr = updater->Register(reinterpret_cast<INT_PTR>(context.Window(window)), l, v);
            // In COM, BSTR arguments passed in stay the property of the caller, here the stub.
            // SysFreeString accepts null.
            SysFreeString(l);
            SysFreeString(v);
            return hr;
        }
        case kCheckForUpdate:
            return updater->CheckForUpdate();
        case kIsNewUpdateAvailable: {
            LONG available = 0;
            HRESULT hr = updater->IsNewUpdateAvailable(&available);
            // Written whatever hr says; the 0 it starts with goes out if the method set nothing.
            out.I32(available);
            return hr;
        }
        case kGetUpdateInfo: {
            BSTR lang = nullptr, version = nullptr;
            HRESULT hr = updater->GetUpdateInfo(&lang, &version);
            // After a failure the nulls go out as empty texts, and UpdaterProxy returns the error
            // before reading them.
            out.Text(lang ? lang : u"");
            out.Text(version ? version : u"");
            SysFreeString(lang);
            SysFreeString(version);
            return hr;
        }
        case kDownloadUpdatePack:
            return updater->DownloadUpdatePack();
        case kCancelDownload:
            return updater->CancelDownload();
        case kStartUpdate: {
            uint32_t pid;
            if (!in.U32(&pid))
                return RPC_E_INVALID_DATA;
            return updater->StartUpdate(pid);
        }
    }
    return RPC_E_INVALID_DATA;
}

HRESULT InvokeInstance(IUnknown* object, uint32_t method, MarshalReader&, MarshalWriter& out, StubContext&) {
    auto* instance = static_cast<IQuilUpdaterInstance*>(object);
    switch (method) {
        case kRegisterInstance:
            return instance->RegisterInstance();
        case kUnregisterInstance:
            return instance->UnregisterInstance();
        case kExitInstance: {
            // The method itself takes a null processID, but a client cannot send one: WithValue
            // refuses it with E_POINTER.
            ULONG pid = 0;
            HRESULT hr = instance->ExitInstance(&pid);
            out.U32(pid);
            return hr;
        }
    }
    return RPC_E_INVALID_DATA;
}
}  // namespace

// Ties each interface id to the maker of its proxy and the function that runs its calls. The three
// have to belong together, since a wrong Invoke function would cast the object to the wrong
// interface.
void RegisterUpdaterMarshalers() {
    RegisterInterfaceMarshaler({__uuidof(IUpdater), &UpdaterProxy::Make<UpdaterProxy>, &InvokeUpdater});
    RegisterInterfaceMarshaler(
        {__uuidof(IQuilUpdaterInstance), &InstanceProxy::Make<InstanceProxy>, &InvokeInstance});
}
