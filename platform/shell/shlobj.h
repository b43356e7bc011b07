// Known folders by their CSIDL numbers, mapped to the XDG folders of the user.
//
// Differs from Windows:
// - CSIDL_APPDATA and CSIDL_LOCAL_APPDATA are $XDG_DATA_HOME (~/.local/share); CSIDL_MYMUSIC,
//   CSIDL_PERSONAL, CSIDL_MYPICTURES, CSIDL_MYVIDEO and CSIDL_DESKTOPDIRECTORY are the folders named
//   in user-dirs.dirs (else ~/Music, ~/Documents, ~/Pictures, ~/Videos, ~/Desktop); CSIDL_PROFILE is
//   $HOME. Other folders fail with E_INVALIDARG.
// - The token is ignored (the current user only); a path longer than MAX_PATH - 1 fails with E_FAIL.
#pragma once

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"

#define CSIDL_PERSONAL 0x0005
#define CSIDL_MYMUSIC 0x000D
#define CSIDL_MYVIDEO 0x000E
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_APPDATA 0x001A
#define CSIDL_LOCAL_APPDATA 0x001C
#define CSIDL_MYPICTURES 0x0027
#define CSIDL_PROFILE 0x0028
#define CSIDL_FLAG_CREATE 0x8000

#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// S_OK with the path; S_FALSE when the folder does not exist (and CSIDL_FLAG_CREATE was not given, or
// it could not be made): the path is still filled.
HRESULT SHGetFolderPathW(HWND hwnd, int folder, HANDLE token, DWORD flags, LPWSTR path);

// ---- The folder chooser ----
// Item identifier lists name file-system paths only (the layer's own encoding); free them with
// CoTaskMemFree or ILFree. The chooser is the desktop's (see platform/ui/dialogs.h); a root, an edit
// box or status text are not shown, and the callback hears BFFM_INITIALIZED only (BFFM_SETSELECTIONW
// then picks the starting folder).

typedef struct _SHITEMID {
    USHORT cb;
    BYTE abID[1];
} SHITEMID;
typedef struct _ITEMIDLIST {
    SHITEMID mkid;
} ITEMIDLIST, *LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;
typedef ITEMIDLIST* PIDLIST_ABSOLUTE;
typedef const ITEMIDLIST* PCIDLIST_ABSOLUTE;

typedef int (*BFFCALLBACK)(HWND hwnd, UINT msg, LPARAM lParam, LPARAM data);

typedef struct _browseinfoW {
    HWND hwndOwner;
    PCIDLIST_ABSOLUTE pidlRoot;
    LPWSTR pszDisplayName;  // MAX_PATH characters
    LPCWSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
} BROWSEINFOW, *LPBROWSEINFOW;

#define BIF_RETURNONLYFSDIRS 0x00000001
#define BIF_DONTGOBELOWDOMAIN 0x00000002
#define BIF_EDITBOX 0x00000010
#define BIF_NEWDIALOGSTYLE 0x00000040
#define BIF_USENEWUI (BIF_NEWDIALOGSTYLE | BIF_EDITBOX)

#define BFFM_INITIALIZED 1
#define BFFM_SELCHANGED 2
#define BFFM_SETSELECTIONW (0x0400 + 103)

// Null when cancelled.
PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW info);
// FALSE for a list that names no path or a path of MAX_PATH characters or more.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR path);
// Null for a relative or empty path.
PIDLIST_ABSOLUTE ILCreateFromPathW(LPCWSTR path);
void ILFree(PIDLIST_ABSOLUTE pidl);
