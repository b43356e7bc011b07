// The classes of the update tool: `Updater`, each client's front to the one update agent, and the
// instance object of the process.
#pragma once

#include "interfaces/updater.h"
#include "platform/atl/atlcom.h"
#include "platform/com/object.h"
#include "updater/update_agent.h"

// The process's update agent, made by the tool before it serves (null before).
CUpdateAgent* TheUpdateAgent();
void SetTheUpdateAgent(CUpdateAgent* agent);

class ATL_NO_VTABLE CUpdater : public CComObjectRootEx<CComSingleThreadModel>,
                               public CComCoClass<CUpdater, &CLSID_Updater>,
                               public IUpdater {
public:
    BEGIN_COM_MAP(CUpdater)
    COM_INTERFACE_ENTRY(IUpdater)
    END_COM_MAP()

    HRESULT Register(INT_PTR hwnd, BSTR lang, BSTR currentVersion) override;
    HRESULT CheckForUpdate() override;
    HRESULT IsNewUpdateAvailable(LONG* isAvailable) override;
    HRESULT GetUpdateInfo(BSTR* lang, BSTR* newVersion) override;
    HRESULT DownloadUpdatePack() override;
    HRESULT CancelDownload() override;
    HRESULT StartUpdate(ULONG callerProcessID) override;

private:
    CCurVersionInfo Caller() const;

    HWND m_hwnd = nullptr;
    std::u16string m_lang;
    std::u16string m_version;
};

// The instance object: lives with the process. Its "Running Object Table" entry is kept in the
// process (no other program looks it up).
class CQuilUpdaterInstance : public vireola::com::ScopedObject<IQuilUpdaterInstance> {
public:
    HRESULT RegisterInstance() override;
    HRESULT UnregisterInstance() override;
    HRESULT ExitInstance(ULONG* processID) override;

private:
    DWORD m_cookie = 0;
};
