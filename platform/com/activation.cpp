// Activation: process-local class objects first, then the manifest's activation table, whose
// servers are loaded with dlopen and unloaded when they say they can be.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/base/debug_channel.h"
#include "platform/base/utf.h"
#include "platform/base/wintime.h"
#include "platform/com/activation_hooks.h"
#include "platform/com/objbase.h"

namespace fs = std::filesystem;

namespace {
using vireola::debug::Area;
using vireola::debug::Trace;

// "{clsid}" for trace lines.
std::string ClassText(REFCLSID clsid) {
    // The braced text takes 38 characters and a terminator, so 40 units hold it.
    OLECHAR text[40] = {};
    StringFromGUID2(clsid, text, 40);
    return vireola::Utf16ToUtf8(text);
}
struct ClassEntry {
    std::string file;  // absolute path of the server
    std::string threadingModel;
    std::u16string progId;
    bool local = false;  // the file is a program serving the class out of process
};

// One loaded library, shared by the classes its file serves. Nothing here closes the handle on
// destruction: whoever erases the entry must call dlclose first, as CoFreeUnusedLibrariesEx does.
struct Server {
    void* handle = nullptr;
    HRESULT (*getClassObject)(REFCLSID, REFIID, LPVOID*) = nullptr;
    // Null when the server does not export it; such a server is never unloaded.
    HRESULT (*canUnloadNow)() = nullptr;
    int pins = 0;            // calls into DllGetClassObject under way; the server stays loaded meanwhile
    bool marked = false;     // answered S_OK to DllCanUnloadNow at markedAt, and has been idle since
    ULONGLONG markedAt = 0;  // GetTickCount64 of the mark
};

constexpr DWORD kDefaultUnloadDelay = 10 * 60 * 1000;

// Holds one reference on the object, taken by CoRegisterClassObject and given back by
// CoRevokeClassObject.
struct Registration {
    DWORD cookie;
    CLSID clsid;
    IUnknown* object;
    DWORD context;
};

struct Activation {
    // Recursive: a server's static constructors or class objects may activate other classes.
    std::recursive_mutex lock;
    bool tableLoaded = false;
    std::map<CLSID, ClassEntry> classes;
    // Keyed by file path. Map nodes do not move, so CoGetClassObject can keep a Server pointer
    // across an unlock as long as the pin prevents its removal.
    std::map<std::string, Server> servers;
    std::vector<Registration> registrations;
    DWORD nextCookie = 1;
    bool suspended = false;
    vireola::com::LocalActivator localActivator = nullptr;
    vireola::com::LocalServerHooks localServer{};
};

Activation& State() {
    static Activation* state = new Activation;  // lives to the end: servers may call in at exit
    return *state;
}

fs::path ExecutablePath() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
}

// Tries the environment variable, then the program's own manifest, then a shared one in its
// folder. For /opt/app/tool that means /opt/app/tool.manifest, then /opt/app/vireola.manifest. The
// last is returned without a check; ParseManifest reports it if it is missing.
fs::path DefaultManifest() {
    if (const char* env = std::getenv("VIREOLA_MANIFEST"); env && *env)
        return env;
    fs::path exe = ExecutablePath();
    if (exe.empty())
        return {};
    fs::path own = exe;
    // Appends to the file name itself; /= would start a new path component.
    own += ".manifest";
    std::error_code ec;
    if (fs::exists(own, ec))
        return own;
    return exe.parent_path() / "vireola.manifest";
}

// A server's file name must stay inside the manifest's folder.
bool IsConfinedName(const std::string& name) {
    // An absolute name is refused because joining it to the folder would drop the folder
    // altogether.
    if (name.empty() || name[0] == '/')
        return false;
    // Compares whole path components, so "a..b.so" passes while "x/../y.so" does not.
    for (const auto& part : fs::path(name))
        if (part == "..")
            return false;
    return true;
}

// Adds the classes of the manifest to the given map. A missing file, broken XML or a wrong root
// element fails before anything is added; a bad file name or clsid only leaves out that entry,
// with a trace line, and the result is still S_OK.
HRESULT ParseManifest(const fs::path& path, std::map<CLSID, ClassEntry>* classes) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        Trace(Area::com, "manifest %s: no such file", path.c_str());
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    pugi::xml_document doc;
    if (pugi::xml_parse_result parsed = doc.load_file(path.c_str()); !parsed) {
        Trace(Area::com, "manifest %s: %s at byte %lld", path.c_str(), parsed.description(),
              static_cast<long long>(parsed.offset));
        return HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
    }
    pugi::xml_node assembly = doc.child("assembly");
    if (!assembly) {
        Trace(Area::com, "manifest %s: no <assembly> element", path.c_str());
        return HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
    }
    fs::path folder = path.parent_path();
    for (pugi::xml_node file : assembly.children("file")) {
        std::string name = file.attribute("name").as_string();
        if (!IsConfinedName(name)) {
            Trace(Area::com, "manifest %s: left out the file \"%s\", outside the manifest's folder",
                  path.c_str(), name.c_str());
            continue;
        }
        // An exact match: a missing attribute or any other value means the file is loaded in
        // process.
        bool local = std::string_view(file.attribute("server").as_string()) == "local";
        for (pugi::xml_node cls : file.children("comClass")) {
            CLSID clsid;
            std::u16string text = vireola::Utf8ToUtf16(cls.attribute("clsid").as_string());
            if (FAILED(CLSIDFromString(text.c_str(), &clsid))) {
                Trace(Area::com, "manifest %s: left out a class of %s with the clsid \"%s\"", path.c_str(),
                      name.c_str(), cls.attribute("clsid").as_string());
                continue;
            }
            ClassEntry entry{(folder / name).string(), cls.attribute("threadingModel").as_string(),
                             vireola::Utf8ToUtf16(cls.attribute("progid").as_string()), local};
            // For a clsid listed twice, emplace keeps the first entry and ignores the later one.
            classes->emplace(clsid, std::move(entry));
        }
    }
    Trace(Area::com, "manifest %s: %zu classes", path.c_str(), classes->size());
    return S_OK;
}

// Loads the default manifest on first need. The caller holds the lock.
void EnsureTable(Activation& s) {
    if (s.tableLoaded)
        return;
    // Set before parsing, so a missing or broken manifest is not tried again on every activation;
    // the table then stays empty until VireolaLoadActivationManifest fills it.
    s.tableLoaded = true;
    fs::path path = DefaultManifest();
    if (path.empty())
        Trace(Area::com, "no manifest: the program's own path is unknown");
    else
        ParseManifest(path, &s.classes);
}

// Finds the server of a file or loads it. The caller holds the lock, and must pin the server
// before releasing it if the pointer is to stay valid. The output is set only on success.
HRESULT LoadServer(Activation& s, const std::string& file, Server** out) {
    auto it = s.servers.find(file);
    if (it == s.servers.end()) {
        std::error_code ec;
        // Checked first so that a missing file gets its own error code, apart from one that exists
        // but cannot be loaded.
        if (!fs::exists(file, ec)) {
            Trace(Area::com, "server %s: no such file", file.c_str());
            return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
        }
        Server server;
        // Static constructors run inside this call with the lock held, which is why the lock is
        // recursive. RTLD_NOW makes unresolved functions fail here rather than at a later call,
        // and RTLD_LOCAL keeps one server's exports from resolving symbols in the next.
        server.handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!server.handle) {
            // Read at once, since a later dl call may replace the message.
            const char* why = dlerror();
            vireola::debug::Say(Area::com, "cannot load %s: %s", file.c_str(), why ? why : "unknown error");
            return CO_E_ERRORINDLL;
        }
        server.getClassObject =
            reinterpret_cast<decltype(server.getClassObject)>(dlsym(server.handle, "DllGetClassObject"));
        server.canUnloadNow =
            reinterpret_cast<decltype(server.canUnloadNow)>(dlsym(server.handle, "DllCanUnloadNow"));
        if (!server.getClassObject) {
            vireola::debug::Say(Area::com, "%s exports no DllGetClassObject", file.c_str());
            dlclose(server.handle);
            return CO_E_ERRORINDLL;
        }
        it = s.servers.emplace(file, server).first;
        Trace(Area::com, "server %s: loaded", file.c_str());
    }
    *out = &it->second;
    return S_OK;
}
}  // namespace

namespace vireola::com {
// The Global Interface Table is served by the run time itself.
HRESULT CreateGlobalInterfaceTable(REFIID riid, void** ppv);
}  // namespace vireola::com

namespace vireola::com {
// Without an activator, classes marked as local in the manifest are answered with
// REGDB_E_CLASSNOTREG.
void SetLocalActivator(LocalActivator activator) {
    std::lock_guard guard(State().lock);
    State().localActivator = activator;
}

// Must be set before a class object is registered with CLSCTX_LOCAL_SERVER, which otherwise fails
// with CO_E_SERVER_EXEC_FAILURE.
void SetLocalServerHooks(const LocalServerHooks& hooks) {
    std::lock_guard guard(State().lock);
    State().localServer = hooks;
}

// Gives the earliest registration that matches the class and shares a context bit with the
// request. Suspension and absence have separate codes, because CoGetClassObject mentions
// suspension in its trace.
HRESULT GetRegisteredClassObject(REFCLSID clsid, DWORD context, REFIID riid, void** ppv) {
    *ppv = nullptr;
    Activation& s = State();
    std::unique_lock guard(s.lock);
    if (s.suspended)
        return CO_E_SERVER_STOPPING;
    for (const Registration& r : s.registrations) {
        if (r.clsid == clsid && (r.context & context)) {
            IUnknown* object = r.object;
            // This reference keeps the object alive once the lock is released, when another thread
            // may revoke it. QueryInterface is foreign code and so runs without the lock.
            object->AddRef();
            guard.unlock();
            HRESULT hr = object->QueryInterface(riid, ppv);
            object->Release();
            return hr;
        }
    }
    return REGDB_E_CLASSNOTREG;
}
}  // namespace vireola::com

// Looks among the objects registered in this process, then in the manifest table, whose entry
// decides between the local activator and a library loaded here. The context must allow the way
// the class is served.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID, REFIID riid, LPVOID* ppv) {
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    if ((dwClsContext & CLSCTX_ALL) == 0)
        return E_INVALIDARG;
    HRESULT registered = vireola::com::GetRegisteredClassObject(rclsid, dwClsContext, riid, ppv);
    const bool traced = vireola::debug::On(Area::com);
    // The class text is built only when tracing is on, to spare ordinary activations the
    // conversion.
    const std::string name = traced ? ClassText(rclsid) : std::string();
    // Any other answer is final, including a failed QueryInterface; a suspended or unregistered
    // class goes on to the manifest.
    if (registered != REGDB_E_CLASSNOTREG && registered != CO_E_SERVER_STOPPING) {
        Trace(Area::com, "class %s: registered in this process: 0x%08X", name.c_str(), unsigned(registered));
        return registered;
    }
    Activation& s = State();
    std::unique_lock guard(s.lock);
    EnsureTable(s);
    auto it = s.classes.find(rclsid);
    if (it == s.classes.end()) {
        Trace(Area::com, "class %s: in no manifest%s", name.c_str(),
              registered == CO_E_SERVER_STOPPING ? ", and this process's class objects are suspended" : "");
        return REGDB_E_CLASSNOTREG;
    }
    const std::string progId = traced ? vireola::Utf16ToUtf8(it->second.progId) : std::string();
    // Copied because another thread may replace the class table once the lock is released.
    const std::string file = it->second.file;
    if (it->second.local) {
        auto activator = s.localActivator;
        if (!(dwClsContext & CLSCTX_LOCAL_SERVER) || !activator) {
            if (!activator)
                Trace(Area::com,
                      "class %s %s: served out of process by %s, but out-of-process activation is "
                      "not linked in",
                      name.c_str(), progId.c_str(), file.c_str());
            else
                Trace(Area::com,
                      "class %s %s: served out of process by %s, which the context 0x%X leaves out",
                      name.c_str(), progId.c_str(), file.c_str(), unsigned(dwClsContext));
            return REGDB_E_CLASSNOTREG;
        }
        // The activator runs unlocked, so other threads can activate classes while it works.
        guard.unlock();
        HRESULT hr = activator(file, rclsid, riid, ppv);
        Trace(Area::com, "class %s %s: out of process from %s: 0x%08X", name.c_str(), progId.c_str(),
              file.c_str(), unsigned(hr));
        return hr;
    }
    if (!(dwClsContext & CLSCTX_INPROC)) {
        Trace(Area::com, "class %s %s: served in process by %s, which the context 0x%X leaves out",
              name.c_str(), progId.c_str(), file.c_str(), unsigned(dwClsContext));
        return REGDB_E_CLASSNOTREG;
    }
    Server* server;
    HRESULT hr = LoadServer(s, file, &server);
    if (FAILED(hr)) {
        Trace(Area::com, "class %s %s: cannot load %s: 0x%08X", name.c_str(), progId.c_str(), file.c_str(),
              unsigned(hr));
        return hr;
    }
    // Pinned rather than locked while the server makes its class object, which may take time or
    // activate other classes from other threads; the class object then keeps the server loaded.
    ++server->pins;
    server->marked = false;  // in use again: a later unload starts its delay anew
    // Copied, like the pin above, while the lock is still held.
    auto getClassObject = server->getClassObject;
    guard.unlock();
    hr = getClassObject(rclsid, riid, ppv);
    Trace(Area::com, "class %s %s: in process from %s: 0x%08X", name.c_str(), progId.c_str(), file.c_str(),
          unsigned(hr));
    // The pin count is guarded by the lock, so it is taken again before the count drops. The
    // pointer is still valid because a pinned server is not erased.
    guard.lock();
    --server->pins;
    return hr;
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // The Global Interface Table needs no class object or manifest entry, and cannot be
    // aggregated.
    if (rclsid == CLSID_StdGlobalInterfaceTable) {
        if (pUnkOuter)
            return CLASS_E_NOAGGREGATION;
        return vireola::com::CreateGlobalInterfaceTable(riid, ppv);
    }
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    // Released whatever the outcome; a new instance has to keep its server loaded by itself.
    factory->Release();
    if (FAILED(hr) && vireola::debug::On(Area::com))
        Trace(Area::com, "class %s: the class object made no instance: 0x%08X", ClassText(rclsid).c_str(),
              unsigned(hr));
    return hr;
}

void CoFreeUnusedLibraries() {
    CoFreeUnusedLibrariesEx(INFINITE, 0);
}

// Unloading takes two passes unless the delay is 0: one marks an idle server, a later one closes
// it once the delay has passed. With 600000 ms, a server marked at tick 1000 stays at 600999 and
// goes at 601000.
void CoFreeUnusedLibrariesEx(DWORD dwUnloadDelay, DWORD) {
    // INFINITE stands for the default of ten minutes here, not for keeping servers forever.
    const ULONGLONG delay = dwUnloadDelay == INFINITE ? kDefaultUnloadDelay : dwUnloadDelay;
    const ULONGLONG now = GetTickCount64();
    Activation& s = State();
    std::lock_guard guard(s.lock);
    for (auto it = s.servers.begin(); it != s.servers.end();) {
        Server& server = it->second;
        // A pinned server is not even asked. The question is put with the lock held, so a server
        // must not wait in it for another thread that is activating a class. A busy answer clears
        // the mark, and the delay starts over.
        if (server.pins != 0 || !server.canUnloadNow || server.canUnloadNow() != S_OK) {
            server.marked = false;
            ++it;
        } else if (delay == 0 || (server.marked && now - server.markedAt >= delay)) {
            // Traced before the erase, which destroys the file name in the key.
            Trace(Area::com, "server %s: unloaded", it->first.c_str());
            dlclose(server.handle);
            it = s.servers.erase(it);
        } else {
            // An existing mark keeps its time, so frequent calls do not push the unload back.
            if (!server.marked) {
                server.marked = true;
                server.markedAt = now;
            }
            ++it;
        }
    }
}

// Adds a class object to the process's list and returns a cookie for CoRevokeClassObject. For a
// local server it first starts listening, so a failure there leaves nothing registered and no
// reference taken.
HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD,
                              LPDWORD lpdwRegister) {
    if (!pUnk || !lpdwRegister)
        return E_INVALIDARG;
    Activation& s = State();
    if (dwClsContext & CLSCTX_LOCAL_SERVER) {
        vireola::com::LocalServerHooks hooks;
        bool first;
        {
            std::lock_guard guard(s.lock);
            // The hooks are copied so that listen can run without the lock.
            hooks = s.localServer;
            // Listening is started only when no local server registration exists yet.
            first = std::none_of(s.registrations.begin(), s.registrations.end(),
                                 [](const Registration& r) { return r.context & CLSCTX_LOCAL_SERVER; });
        }
        if (!hooks.listen)
            return CO_E_SERVER_EXEC_FAILURE;
        if (first) {
            if (HRESULT hr = hooks.listen(); FAILED(hr))
                return hr;
        }
    }
    std::lock_guard guard(s.lock);
    pUnk->AddRef();
    DWORD cookie = s.nextCookie++;
    // After 0xFFFFFFFF the count would wrap to 0; it moves on to 1, so 0 is never a valid cookie.
    if (s.nextCookie == 0)
        s.nextCookie = 1;
    s.registrations.push_back({cookie, rclsid, pUnk, dwClsContext});
    *lpdwRegister = cookie;
    return S_OK;
}

// Takes the registration out under the lock, then calls the stop hook and drops the reference
// outside it. An unknown cookie gives CO_E_OBJNOTREG.
HRESULT CoRevokeClassObject(DWORD dwRegister) {
    Activation& s = State();
    IUnknown* object = nullptr;
    void (*stopServing)() = nullptr;
    {
        std::lock_guard guard(s.lock);
        for (auto it = s.registrations.begin(); it != s.registrations.end(); ++it) {
            if (it->cookie == dwRegister) {
                object = it->object;
                bool local = it->context & CLSCTX_LOCAL_SERVER;
                s.registrations.erase(it);
                // The entry is already erased, so this looks at the remaining ones: serving stops
                // when the last local server registration goes.
                if (local &&
                    std::none_of(s.registrations.begin(), s.registrations.end(),
                                 [](const Registration& r) { return r.context & CLSCTX_LOCAL_SERVER; }))
                    stopServing = s.localServer.stop;
                break;
            }
        }
    }
    if (!object)
        return CO_E_OBJNOTREG;
    if (stopServing)
        stopServing();
    object->Release();  // outside the lock: the class object may activate or revoke in its destructor
    return S_OK;
}

// Hides the registered objects from lookups but keeps them registered; classes in the manifest can
// still be activated.
HRESULT CoSuspendClassObjects() {
    std::lock_guard guard(State().lock);
    State().suspended = true;
    return S_OK;
}

HRESULT CoResumeClassObjects() {
    std::lock_guard guard(State().lock);
    State().suspended = false;
    return S_OK;
}

// Replaces the class table with that of the given manifest, or of the default one for a null path.
// On failure the table is left empty, not restored. Servers already loaded stay loaded.
HRESULT VireolaLoadActivationManifest(LPCWSTR path) {
    Activation& s = State();
    std::lock_guard guard(s.lock);
    s.classes.clear();
    // Set even if parsing fails below, so that EnsureTable does not bring in the default manifest
    // afterwards.
    s.tableLoaded = true;
    fs::path file = path ? fs::path(vireola::Utf16ToUtf8(path)) : DefaultManifest();
    if (file.empty())
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    std::map<CLSID, ClassEntry> classes;
    HRESULT hr = ParseManifest(file, &classes);
    if (SUCCEEDED(hr))
        s.classes = std::move(classes);
    return hr;
}

// Looks only in the manifest table. The text is allocated with CoTaskMemAlloc and belongs to the
// caller, who frees it with CoTaskMemFree; on failure past the argument check the output is null.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
    if (!lplpszProgID)
        return E_INVALIDARG;
    *lplpszProgID = nullptr;
    Activation& s = State();
    std::lock_guard guard(s.lock);
    EnsureTable(s);
    auto it = s.classes.find(clsid);
    if (it == s.classes.end() || it->second.progId.empty())
        return REGDB_E_CLASSNOTREG;
    const std::u16string& id = it->second.progId;
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((id.size() + 1) * sizeof(OLECHAR)));
    if (!out)
        return E_OUTOFMEMORY;
    // The extra unit copies the terminator.
    std::char_traits<char16_t>::copy(out, id.c_str(), id.size() + 1);
    *lplpszProgID = out;
    return S_OK;
}

// Searches the table from start to end with an exact, case-sensitive comparison. If several
// classes share a ProgID, the first in CLSID order wins, not the first in the manifest. When
// nothing matches, GUID_NULL is stored.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
    if (!lpszProgID || !lpclsid)
        return E_INVALIDARG;
    Activation& s = State();
    std::lock_guard guard(s.lock);
    EnsureTable(s);
    for (const auto& [clsid, entry] : s.classes) {
        if (entry.progId == lpszProgID) {
            *lpclsid = clsid;
            return S_OK;
        }
    }
    *lpclsid = GUID_NULL;
    return CO_E_CLASSSTRING;
}
