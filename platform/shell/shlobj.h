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

#include <chrono>
#include <string>

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"
#include "platform/com/unknwn.h"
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

// ---- The progress dialog ----
// CoCreateInstance(CLSID_ProgressDialog) (served by libshell_classes.so through the manifest) or
// vireola::shell::CreateProgressDialog.
//
// Differs from Windows:
// - The window is drawn by the layer and belongs to the thread that starts it; it shows at once.
//   That thread works while the dialog is up, so every call of the object first serves the dialog's
//   own pending messages (input, painting, its timer); messages for other windows wait for the
//   caller's loop. Progress reported often keeps the dialog responsive, as reporting does anyway.
// - Cancel (the button, Esc or closing the window) makes HasUserCancelled TRUE; the cancel message
//   then replaces the lines. PROGDLG_NOCANCEL leaves no way to cancel.
// - No time estimate is shown (PROGDLG_AUTOTIME is accepted, Timer only resets its start), there is
//   never a minimise button and SetAnimation answers E_NOTIMPL.
// - PROGDLG_MODAL disables the parent's top-level window until the dialog stops.

#define PROGDLG_NORMAL 0x00000000
#define PROGDLG_MODAL 0x00000001
#define PROGDLG_AUTOTIME 0x00000002
#define PROGDLG_NOTIME 0x00000004
#define PROGDLG_NOMINIMIZE 0x00000008
#define PROGDLG_NOPROGRESSBAR 0x00000010
#define PROGDLG_MARQUEEPROGRESS 0x00000020
#define PROGDLG_NOCANCEL 0x00000040

#define PDTIMER_RESET 0x00000001
#define PDTIMER_PAUSE 0x00000002
#define PDTIMER_RESUME 0x00000003

struct IProgressDialog : IUnknown {
    // E_UNEXPECTED while the dialog is already up.
    virtual HRESULT StartProgressDialog(HWND hwndParent, IUnknown* punkEnableModless, DWORD dwFlags,
                                        LPCVOID pvReserved) = 0;
    virtual HRESULT StopProgressDialog() = 0;
    virtual HRESULT SetTitle(PCWSTR pwzTitle) = 0;
    virtual HRESULT SetAnimation(HINSTANCE hInstAnimation, UINT idAnimation) = 0;
    virtual BOOL HasUserCancelled() = 0;
    virtual HRESULT SetProgress(DWORD dwCompleted, DWORD dwTotal) = 0;
    virtual HRESULT SetProgress64(ULONGLONG ullCompleted, ULONGLONG ullTotal) = 0;
    // Lines 1 to 3; fCompactPath shortens a path in its middle so that it fits the line.
    virtual HRESULT SetLine(DWORD dwLineNum, PCWSTR pwzString, BOOL fCompactPath, LPCVOID pvReserved) = 0;
    virtual HRESULT SetCancelMsg(PCWSTR pwzCancelMsg, LPCVOID pvReserved) = 0;
    virtual HRESULT Timer(DWORD dwTimerAction, LPCVOID pvReserved) = 0;
};
VIREOLA_DEFINE_UUID(IProgressDialog, "ebbc7c04-315e-11d2-b62f-006097df5bd4");
VIREOLA_GUID_CONST(IID_IProgressDialog, "ebbc7c04-315e-11d2-b62f-006097df5bd4");
VIREOLA_GUID_CONST(CLSID_ProgressDialog, "f8383852-fcd3-11d1-a6b9-006097df5bd4");

namespace vireola::shell {
HRESULT CreateProgressDialog(REFIID riid, void** ppv);
// The class object of CLSID_ProgressDialog.
HRESULT GetProgressDialogClassObject(REFIID riid, void** ppv);
}  // namespace vireola::shell

namespace vireola::shell::test {
// What a progress dialog window shows, as drawn (a compacted line as shortened).
struct ProgressView {
    std::u16string title;
    std::u16string lines[3];
    ULONGLONG completed = 0, total = 0;
    bool bar = false, marquee = false, cancelButton = false, cancelled = false;
};
// False when the window is no progress dialog.
bool ReadProgressDialog(HWND hwnd, ProgressView* view);
}  // namespace vireola::shell::test

// ---- The desktop folder and showing files in their folder ----
//
// Differs from Windows:
// - The desktop folder parses absolute paths of existing files and folders only (into the layer's
//   item lists, see above); its other methods answer E_NOTIMPL.
// - SHOpenFolderAndSelectItems asks the desktop's file manager (org.freedesktop.FileManager1.ShowItems
//   on the session bus) to show the items selected; without one, the folder of the first item is
//   opened with xdg-open, by argument vector. Both happen on a thread of their own, so the call
//   returns at once. With cidl 0 the list names the item; otherwise every child must be one of the
//   layer's item lists (full paths). Items that do not exist are refused.

typedef ITEMIDLIST* PIDLIST_RELATIVE;
typedef const ITEMIDLIST* PCUIDLIST_RELATIVE;
typedef ITEMIDLIST* PITEMID_CHILD;
typedef const ITEMIDLIST* PCUITEMID_CHILD;
typedef const PCUITEMID_CHILD* PCUITEMID_CHILD_ARRAY;
typedef DWORD SHCONTF;
typedef ULONG SFGAOF;
typedef DWORD SHGDNF;
struct IBindCtx;
struct IEnumIDList;
struct _STRRET;
typedef struct _STRRET STRRET;

struct IShellFolder : IUnknown {
    virtual HRESULT ParseDisplayName(HWND hwnd, IBindCtx* pbc, LPWSTR pszDisplayName, ULONG* pchEaten,
                                     PIDLIST_RELATIVE* ppidl, ULONG* pdwAttributes) = 0;
    virtual HRESULT EnumObjects(HWND hwnd, SHCONTF grfFlags, IEnumIDList** ppenumIDList) = 0;
    virtual HRESULT BindToObject(PCUIDLIST_RELATIVE pidl, IBindCtx* pbc, REFIID riid, void** ppv) = 0;
    virtual HRESULT BindToStorage(PCUIDLIST_RELATIVE pidl, IBindCtx* pbc, REFIID riid, void** ppv) = 0;
    virtual HRESULT CompareIDs(LPARAM lParam, PCUIDLIST_RELATIVE pidl1, PCUIDLIST_RELATIVE pidl2) = 0;
    virtual HRESULT CreateViewObject(HWND hwndOwner, REFIID riid, void** ppv) = 0;
    virtual HRESULT GetAttributesOf(UINT cidl, PCUITEMID_CHILD_ARRAY apidl, SFGAOF* rgfInOut) = 0;
    virtual HRESULT GetUIObjectOf(HWND hwndOwner, UINT cidl, PCUITEMID_CHILD_ARRAY apidl, REFIID riid,
                                  UINT* rgfReserved, void** ppv) = 0;
    virtual HRESULT GetDisplayNameOf(PCUITEMID_CHILD pidl, SHGDNF uFlags, STRRET* pName) = 0;
    virtual HRESULT SetNameOf(HWND hwnd, PCUITEMID_CHILD pidl, LPCWSTR pszName, SHGDNF uFlags,
                              PITEMID_CHILD* ppidlOut) = 0;
};
VIREOLA_DEFINE_UUID(IShellFolder, "000214e6-0000-0000-c000-000000000046");
VIREOLA_GUID_CONST(IID_IShellFolder, "000214e6-0000-0000-c000-000000000046");

HRESULT SHGetDesktopFolder(IShellFolder** ppshf);
// S_OK once the request is on its way; E_INVALIDARG for a list that names no path,
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for an item that does not exist.
HRESULT SHOpenFolderAndSelectItems(PCIDLIST_ABSOLUTE pidlFolder, UINT cidl, PCUITEMID_CHILD_ARRAY apidl,
                                   DWORD dwFlags);

namespace vireola::shell {
// For the program's end, before main returns: cancels the SHOpenFolderAndSelectItems requests still
// under way (they open nothing then), waits at most `bound` for their threads and joins them. False
// (and said on standard error) when one did not end in time.
bool EndRevealRequests(std::chrono::milliseconds bound);
}  // namespace vireola::shell

namespace vireola::shell::test {
// Waits until every SHOpenFolderAndSelectItems request has been delivered or has failed.
void WaitForRevealRequests();
}  // namespace vireola::shell::test
