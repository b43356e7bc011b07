// The ReportPane type library as the main program sees it: the lyric-error report page host. The
// program hands it the song whose lyric is wrong; the page reads it through its script object and
// submits the report itself.
#pragma once

#include "interfaces/bedrock.h"
#include "platform/base/guid.h"
#include "platform/com/oleauto.h"

struct tagMSG;

struct IReportPane : IUnknown {
    // Creates the page window under parentHWND; the url is not used and nothing is navigated.
    // E_FAIL (and no window) when the page cannot be hosted.
    virtual HRESULT CreateBrowserWnd(BSTR url, HWND parentHWND, HWND* browerHWND) = 0;
    virtual HRESULT TranslateAccelerator(tagMSG* msg) = 0;
    // Keeps a reference to the song (null empties it); S_OK.
    virtual HRESULT SetCurSongInfo(ISongInfo* songInfo) = 0;
    virtual HRESULT Navigate(BSTR url) = 0;
    virtual HRESULT Quit() = 0;
};

VIREOLA_DEFINE_UUID(IReportPane, "3e37d666-7119-4e2f-940d-4320dac96d4c");

// The script object of the report page (dispatch interface, reached by name).
VIREOLA_GUID_CONST(IID_IPlayerInfo, "135d8a2c-de65-4a56-8d9c-376b082fbdbe");
VIREOLA_GUID_CONST(IID_IReportPane, "3e37d666-7119-4e2f-940d-4320dac96d4c");

struct ReportPane;
VIREOLA_DEFINE_UUID(ReportPane, "fa95dffb-fc7d-4ca7-b38e-b4bf598c2921");
VIREOLA_GUID_CONST(LIBID_ReportPaneLib, "504d462d-778d-49ac-b5ad-bdd3c7941a3d");
VIREOLA_GUID_CONST(CLSID_ReportPane, "fa95dffb-fc7d-4ca7-b38e-b4bf598c2921");
