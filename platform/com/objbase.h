// COM run time: initialisation, task memory, activation, class objects, the Global Interface Table
// and identifier texts. Including this header gives the whole COM layer (streams, automation types,
// connection points).
//
// Differs from Windows:
// - There are no apartments and no marshalling: every call is direct and an event runs on the
//   thread that fires it. CoInitialize(Ex)/OleInitialize only count per thread; they answer S_OK
//   on the first call of a thread and S_FALSE after, and never RPC_E_CHANGED_MODE.
// - Activation reads an application manifest instead of the registry: `<exe file name>.manifest`
//   beside the executable, else `vireola.manifest` in the executable's folder; the environment
//   variable VIREOLA_MANIFEST names another file. Each <file name="libx.so"> (relative to the
//   manifest's folder) lists <comClass clsid="{...}" threadingModel="..." progid="..."/>.
//   The shared object is loaded with dlopen and must export DllGetClassObject (and, to be unloaded,
//   DllCanUnloadNow). The threading model is recorded but not acted upon.
// - Class objects registered with CoRegisterClassObject are process-local and consulted before the
//   manifest, whatever CLSCTX they were registered with, as long as the contexts overlap.
// - The Global Interface Table hands back the registered pointer itself (no proxies), keeping the
//   reference counts of the real one: registration holds one reference, each fetch adds one,
//   revocation releases one.
#pragma once

#include "platform/com/objidl.h"
#include "platform/com/ocidl.h"
#include "platform/com/oleauto.h"

// Marks a function a COM server exports (DllGetClassObject, DllCanUnloadNow) when the server is
// built with hidden visibility, as vireola_com_server() builds it.
#define VIREOLA_COM_EXPORT extern "C" __attribute__((visibility("default")))

typedef enum tagCOINIT {
    COINIT_APARTMENTTHREADED = 0x2,
    COINIT_MULTITHREADED = 0x0,
    COINIT_DISABLE_OLE1DDE = 0x4,
    COINIT_SPEED_OVER_MEMORY = 0x8
} COINIT;

typedef enum tagCLSCTX {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
} CLSCTX;
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

typedef enum tagREGCLS {
    REGCLS_SINGLEUSE = 0,
    REGCLS_MULTIPLEUSE = 1,
    REGCLS_MULTI_SEPARATE = 2,
    REGCLS_SUSPENDED = 4,
    REGCLS_SURROGATE = 8
} REGCLS;

// Initialisation (counting only; see the note above).
HRESULT CoInitialize(LPVOID pvReserved);
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
void CoUninitialize();
HRESULT OleInitialize(LPVOID pvReserved);
void OleUninitialize();

// Task memory. CoTaskMemAlloc(0) gives a valid block; CoTaskMemRealloc(p, 0) frees p and gives null.
LPVOID CoTaskMemAlloc(SIZE_T cb);
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
void CoTaskMemFree(LPVOID pv);

// Activation. Unknown class: REGDB_E_CLASSNOTREG. A listed file that does not exist:
// HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND); one that cannot be loaded or lacks DllGetClassObject:
// CO_E_ERRORINDLL. Only in-process contexts are served from the manifest.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID* ppv);
// Unloading is in two steps: a server whose DllCanUnloadNow answers S_OK is marked, and a later call
// unloads it once dwUnloadDelay milliseconds have passed since, provided it still answers S_OK and made
// no class object meanwhile. The last release of an object still runs the library's code after its
// count has reached zero; the delay lets it return before the code goes. INFINITE (and
// CoFreeUnusedLibraries) means the default delay of ten minutes; 0 unloads at once, for callers that
// know no object of the server is being released.
void CoFreeUnusedLibraries();
void CoFreeUnusedLibrariesEx(DWORD dwUnloadDelay, DWORD dwReserved);
// The cookie is never 0. CoRevokeClassObject: CO_E_OBJNOTREG for an unknown cookie.
HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags,
                              LPDWORD lpdwRegister);
HRESULT CoRevokeClassObject(DWORD dwRegister);
HRESULT CoSuspendClassObjects();
HRESULT CoResumeClassObjects();

// Replaces the activation table by the one in `path` (a null path: the default search above).
// Servers loaded before stay loaded. Answers the parse result: HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
// or HRESULT_FROM_WIN32(ERROR_BAD_FORMAT); the table is then empty.
HRESULT VireolaLoadActivationManifest(LPCWSTR path);

// Identifier texts. StringFromCLSID gives the braced form in task memory.
// ProgIDFromCLSID: REGDB_E_CLASSNOTREG when the manifest gives the class no ProgID.
// CLSIDFromProgID: CO_E_CLASSSTRING for an unknown ProgID.
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
// A GUID that names the calling thread, the same for every call on that thread.
HRESULT CoGetCurrentLogicalThreadId(GUID* pguid);
HRESULT CoCreateGuid(GUID* pguid);

// Global Interface Table. Cookies are never 0; an unknown cookie answers E_INVALIDARG.
struct IGlobalInterfaceTable : IUnknown {
    virtual HRESULT RegisterInterfaceInGlobal(IUnknown* pUnk, REFIID riid, DWORD* pdwCookie) = 0;
    virtual HRESULT RevokeInterfaceFromGlobal(DWORD dwCookie) = 0;
    virtual HRESULT GetInterfaceFromGlobal(DWORD dwCookie, REFIID riid, void** ppv) = 0;
};
VIREOLA_DEFINE_UUID(IGlobalInterfaceTable, "00000146-0000-0000-c000-000000000046");
VIREOLA_GUID_CONST(IID_IGlobalInterfaceTable, "00000146-0000-0000-c000-000000000046");
VIREOLA_GUID_CONST(CLSID_StdGlobalInterfaceTable, "00000323-0000-0000-c000-000000000046");

// Message filter: accepted and kept, never called (there is no cross-apartment call to filter).
typedef void* HTASK;
typedef struct tagINTERFACEINFO {
    IUnknown* pUnk;
    IID iid;
    WORD wMethod;
} INTERFACEINFO, *LPINTERFACEINFO;
#define SERVERCALL_ISHANDLED 0
#define SERVERCALL_REJECTED 1
#define SERVERCALL_RETRYLATER 2
#define PENDINGMSG_CANCELCALL 0
#define PENDINGMSG_WAITNOPROCESS 1
#define PENDINGMSG_WAITDEFPROCESS 2
struct IMessageFilter : IUnknown {
    virtual DWORD HandleInComingCall(DWORD dwCallType, HTASK htaskCaller, DWORD dwTickCount,
                                     LPINTERFACEINFO lpInterfaceInfo) = 0;
    virtual DWORD RetryRejectedCall(HTASK htaskCallee, DWORD dwTickCount, DWORD dwRejectType) = 0;
    virtual DWORD MessagePending(HTASK htaskCallee, DWORD dwTickCount, DWORD dwPendingType) = 0;
};
VIREOLA_DEFINE_UUID(IMessageFilter, "00000016-0000-0000-c000-000000000046");
HRESULT CoRegisterMessageFilter(IMessageFilter* lpMessageFilter, IMessageFilter** lplpMessageFilter);
