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
