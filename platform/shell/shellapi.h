// The shell's opening of documents and its file information, limited to what is safe to do on behalf
// of a skin or a web service.
//
// Differs from Windows:
// - ShellExecuteW/ShellExecuteExW open only an absolute http or https URL (with the desktop's URL
//   opener, xdg-open) or a local folder (in the file manager), with the verb "open" or none
//   ("explore" also for folders); the file "explorer" with a folder as its parameters opens that
//   folder. The opener is started with an argument vector, never through a shell. Anything else
//   (programs, documents, other URL schemes, network paths, URLs with blanks or control characters)
//   is refused with SE_ERR_ACCESSDENIED; a missing folder gives SE_ERR_PNF, a missing opener
//   SE_ERR_NOASSOC. ShellExecuteExW gives no process handle.
// - SHGetFileInfoW takes its icon from the desktop's icon theme by the file's content type: the theme
//   named by $VIREOLA_ICON_THEME, then the desktop's own (GNOME settings), Adwaita and hicolor, under
//   $XDG_DATA_HOME/icons and $XDG_DATA_DIRS/icons. Network paths (\\server, //server) and URLs are
//   refused.
#pragma once

#include "platform/base/wintypes.h"

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

#define SEE_MASK_DEFAULT 0x00000000
#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_FLAG_NO_UI 0x00000400

typedef struct _SHELLEXECUTEINFOW {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCWSTR lpClass;
    void* hkeyClass;
    DWORD dwHotKey;
    union {
        HANDLE hIcon;
        HANDLE hMonitor;
    };
    HANDLE hProcess;
} SHELLEXECUTEINFOW, *LPSHELLEXECUTEINFOW;

// Above 32 on success; otherwise an SE_ERR_* code.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT show);
// hInstApp receives what ShellExecuteW would return.
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);

#define SHGFI_LARGEICON 0x000000000
#define SHGFI_SMALLICON 0x000000001
#define SHGFI_USEFILEATTRIBUTES 0x000000010
#define SHGFI_ICON 0x000000100
#define SHGFI_DISPLAYNAME 0x000000200
#define SHGFI_TYPENAME 0x000000400
#define SHGFI_ATTRIBUTES 0x000000800

typedef struct _SHFILEINFOW {
    HICON hIcon;
    int iIcon;
    DWORD dwAttributes;
    WCHAR szDisplayName[MAX_PATH];
    WCHAR szTypeName[80];
} SHFILEINFOW;

// Non-zero on success. The icon (32 pixels, 16 with SHGFI_SMALLICON) belongs to the caller.
DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD fileAttributes, SHFILEINFOW* info, UINT infoSize, UINT flags);

namespace vireola::shell::test {
// Replaces the starting of the opener: the hook gets the argument vector (UTF-8) and answers whether
// it started. Null restores the real start.
void SetLauncher(bool (*launch)(const char* const* argv));
}  // namespace vireola::shell::test
