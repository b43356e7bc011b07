// The main program's own type library as the libraries loaded in its process see it: the download
// manager, created by class identifier from the class object the program registers for its process
// only.
//
// Texts coming out are allocated with CoTaskMemAlloc and freed by the caller.
#pragma once

#include "platform/base/guid.h"
#include "platform/com/oleauto.h"

typedef enum DownloadSongNameRuleEnum : LONG {
    SONG_NAME_ONLY_TITLE = 0,
    SONG_NAME_ARTIST_TITLE = 1,
    SONG_NAME_TITLE_ARTIST = 2,
} DownloadSongNameRuleEnum;

// The program's downloads: every object shares one download list and its options. Getters answer
// E_INVALIDARG for a null out-parameter.
struct IDownloadMgr : IUnknown {
    // Kept in 1..5.
    virtual HRESULT put_MaxDownloadingTaskCount(ULONG count) = 0;
    virtual HRESULT get_MaxDownloadingTaskCount(ULONG* count) = 0;
    // E_FAIL, with nothing changed, when the folder cannot be made.
    virtual HRESULT put_DefaultDownloadFolder(LPWSTR folder) = 0;
    virtual HRESULT get_DefaultDownloadFolder(LPWSTR* folder) = 0;  // ends with a separator
    virtual HRESULT put_NameRule(DownloadSongNameRuleEnum rule) = 0;
    virtual HRESULT get_NameRule(DownloadSongNameRuleEnum* rule) = 0;
    virtual HRESULT put_AutoDownloadLyric(LONG bAuto) = 0;
    virtual HRESULT get_AutoDownloadLyric(LONG* bAuto) = 0;
    // Song records of the online service; local songs and other elements are skipped.
    virtual HRESULT DownloadSongs(SAFEARRAY* songInfos) = 0;
    // E_FAIL for a local song or one that cannot be downloaded.
    virtual HRESULT DownloadSong(IUnknown* songInfo) = 0;
};

VIREOLA_DEFINE_UUID(IDownloadMgr, "9254524b-1486-476e-b6e1-9dd08a290387");

struct DownloadMgr;
VIREOLA_DEFINE_UUID(DownloadMgr, "85c9d358-527b-4ce4-ac64-1eb287a15434");
VIREOLA_GUID_CONST(LIBID_quilLib, "cc36088d-4806-41a0-8161-fe1756b4de03");
VIREOLA_GUID_CONST(CLSID_DownloadMgr, "85c9d358-527b-4ce4-ac64-1eb287a15434");

// The notice strip of the main window: shows a one-line notice for three seconds. S_OK in every case,
// also when there is no strip to show it in.
struct IStripeTipCtrl : IUnknown {
    virtual HRESULT TipMessage(LPWSTR message) = 0;
};

VIREOLA_DEFINE_UUID(IStripeTipCtrl, "dc7db8c4-7743-447d-861f-451670fb014c");
struct StripeTipCtrl;
VIREOLA_DEFINE_UUID(StripeTipCtrl, "e2ce7981-6fdb-448a-aa33-0df943c64317");
VIREOLA_GUID_CONST(CLSID_StripeTipCtrl, "e2ce7981-6fdb-448a-aa33-0df943c64317");

// The running main program's instance object, entered in the process's Running Object Table under the
// item "{0CDA916E-BBCE-4C9B-88AB-3B860C3B8DD4}" (common/running_instance.h). Command lines are texts;
// only their install switches (whole words) and "/play" followed by double-quoted paths are read.
// Called on the user-interface thread.
struct IQuilInstance : IUnknown {
    // Runs the install switches of the text; S_FALSE when there was one, else S_OK.
    virtual HRESULT PreLogicExecuteCommandLine(BSTR cmdLine) = 0;
    virtual HRESULT PreUIExecuteCommandLine(BSTR cmdLine) = 0;
    // E_FAIL while there is no main window; otherwise brings it to the front and plays the "/play"
    // paths of the text (an empty text only brings the window to the front).
    virtual HRESULT PostUIExecuteCommandLine(BSTR cmdLine) = 0;
    // An empty text starts playing when the play-at-start option is on.
    virtual HRESULT AfterUIExecuteCommandLine(BSTR cmdLine) = 0;
    // Enters the object in the Running Object Table (E_FAIL when it is there already) / takes it out.
    virtual HRESULT RegisterInstance() = 0;
    virtual HRESULT UnregisterInstance() = 0;
    // The process id; the program then closes as its exit command does.
    virtual HRESULT ExitInstance(ULONG* processID) = 0;
};

VIREOLA_DEFINE_UUID(IQuilInstance, "959545c8-8e28-48a5-ac9a-5ecefc3f0f43");
struct QuilInstance;
VIREOLA_DEFINE_UUID(QuilInstance, "be8d0cd7-1bd6-4a0c-80fb-fc1f6b918672");
VIREOLA_GUID_CONST(IID_IQuilInstance, "959545c8-8e28-48a5-ac9a-5ecefc3f0f43");
VIREOLA_GUID_CONST(CLSID_QuilInstance, "be8d0cd7-1bd6-4a0c-80fb-fc1f6b918672");
