// Known folders, folder creation and the folder chooser of the shell (SHGetFolderPathW,
// SHCreateDirectoryExW, SHBrowseForFolderW).
//
// Differs from Windows:
// - Folders are found the XDG way: CSIDL_APPDATA is $XDG_DATA_HOME when that is an absolute path,
//   else $HOME/.local/share; CSIDL_MYMUSIC is XDG_MUSIC_DIR of $XDG_CONFIG_HOME/user-dirs.dirs (or
//   ~/.config/user-dirs.dirs; only "$HOME/..." and absolute values count), else $HOME/Music. Without
//   a home folder (no absolute $HOME and none in the user database) both fail with E_FAIL. Other
//   CSIDL values answer E_INVALIDARG.
// - The folder is written without a trailing '/', and must fit MAX_PATH characters with its
//   terminator, as on Windows; a longer one fails with HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE).
// - Folders made by either function are private to the user (mode 0700), as folders made under a
//   Windows user profile inherit that user's rights; the security attributes are not read.
#pragma once

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"
#include "platform/kernel/handle.h"

#define CSIDL_MYMUSIC 0x000d
#define CSIDL_APPDATA 0x001a
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_MASK 0xFF00

#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// pszPath receives MAX_PATH characters at most. With CSIDL_FLAG_CREATE a missing folder is made
// (with its parents); without it a missing folder is still named, with S_FALSE.
HRESULT WINAPI SHGetFolderPathW(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPWSTR pszPath);

// Makes the folder and every missing parent. ERROR_SUCCESS; ERROR_ALREADY_EXISTS when the folder
// exists, ERROR_FILE_EXISTS when a file has its name; ERROR_BAD_PATHNAME for a relative or empty
// path; ERROR_ACCESS_DENIED, ERROR_PATH_NOT_FOUND (a file on the way) or another system error.
int WINAPI SHCreateDirectoryExW(HWND hwnd, LPCWSTR pszPath, const SECURITY_ATTRIBUTES* psa);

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
