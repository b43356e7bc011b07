// The update tool's type library: the classes it serves out of process and the messages its update
// agent posts to the windows of its callers.
#pragma once

#include "platform/com/objbase.h"

struct IUpdater : IUnknown {
    // A handle that is no window is not kept (the object then stays silent).
    virtual HRESULT Register(INT_PTR hwnd, BSTR lang, BSTR currentVersion) = 0;
    virtual HRESULT CheckForUpdate() = 0;
    virtual HRESULT IsNewUpdateAvailable(LONG* isAvailable) = 0;
    // E_FAIL without update information; the texts are freed by the caller.
    virtual HRESULT GetUpdateInfo(BSTR* lang, BSTR* newVersion) = 0;
    virtual HRESULT DownloadUpdatePack() = 0;
    virtual HRESULT CancelDownload() = 0;
    // Checks the copy of the package that will run, then starts it once the process
    // `callerProcessID` has ended; E_FAIL, and nothing will run, when it cannot be started.
    virtual HRESULT StartUpdate(ULONG callerProcessID) = 0;
};

struct IQuilUpdaterInstance : IUnknown {
    virtual HRESULT RegisterInstance() = 0;
    virtual HRESULT UnregisterInstance() = 0;
    virtual HRESULT ExitInstance(ULONG* processID) = 0;
};

VIREOLA_DEFINE_UUID(IUpdater, "d0a0904a-b9e4-41fd-8c2c-2863012f8658");
VIREOLA_DEFINE_UUID(IQuilUpdaterInstance, "73cc10be-dcbd-47f8-a2be-5cafb4a624d1");
VIREOLA_GUID_CONST(LIBID_QuilUpdaterLib, "999e57d3-2c9b-49a3-b8a1-e57a0c3ea837");
VIREOLA_GUID_CONST(CLSID_Updater, "99d4b3b8-8c89-4c95-86d6-1d4c9cb4fc21");
VIREOLA_GUID_CONST(CLSID_QuilUpdaterInstance, "9e48aa01-91cf-45ad-a905-84e5bc497277");

// Posted by the update agent to the registered windows.
#define UM_UPDATE_AVAILABLE 0x8001
#define UM_UPDATE_NONE 0x8002  // wParam UPDATE_CHECK_FAILED when the check could not be made, else 0
#define UM_UPDATE_DOWNLOADING 0x8003
#define UM_UPDATE_PROGRESS 0x8004  // wParam bytes done, lParam bytes in all
#define UM_UPDATE_READY 0x8005
#define UM_UPDATE_FAILED 0x8006

#define UPDATE_CHECK_FAILED 1

// Registers the proxies and stubs of IUpdater and IQuilUpdaterInstance in this process (both the
// update tool and its clients call it before they use the interfaces).
void RegisterUpdaterMarshalers();
