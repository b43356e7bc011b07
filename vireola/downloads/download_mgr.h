// CDownloadMgr: the COM class DownloadMgr through which the libraries of the process reach the
// program's downloads. Every object holds the one download view for its life.
#pragma once

#include "interfaces/vireola.h"
#include "platform/atl/atlcom.h"
#include "vireola/downloads/download_view.h"

class ATL_NO_VTABLE CDownloadMgr : public CComObjectRootEx<CComMultiThreadModel>,
                                   public CComCoClass<CDownloadMgr, &CLSID_DownloadMgr>,
                                   public IDownloadMgr {
public:
    BEGIN_COM_MAP(CDownloadMgr)
    COM_INTERFACE_ENTRY(IDownloadMgr)
    END_COM_MAP()

    HRESULT FinalConstruct();
    void FinalRelease();

    HRESULT put_MaxDownloadingTaskCount(ULONG count) override;
    HRESULT get_MaxDownloadingTaskCount(ULONG* count) override;
    HRESULT put_DefaultDownloadFolder(LPWSTR folder) override;
    HRESULT get_DefaultDownloadFolder(LPWSTR* folder) override;
    HRESULT put_NameRule(DownloadSongNameRuleEnum rule) override;
    HRESULT get_NameRule(DownloadSongNameRuleEnum* rule) override;
    HRESULT put_AutoDownloadLyric(LONG bAuto) override;
    HRESULT get_AutoDownloadLyric(LONG* bAuto) override;
    HRESULT DownloadSongs(SAFEARRAY* songInfos) override;
    HRESULT DownloadSong(IUnknown* songInfo) override;

private:
    CDownloadView* m_view = nullptr;
};

// Registers DownloadMgr's class object for this process only (not for other processes), for
// multiple use; *cookie is what CoRevokeClassObject takes.
HRESULT RegisterDownloadMgrClassObject(DWORD* cookie);
