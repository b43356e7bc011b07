// Message boxes and the file and folder choosers. Included by winuser.h (MessageBoxW); the choosers'
// entry points are GetOpenFileNameW (commdlg.h) and SHBrowseForFolderW (platform/shell/shlobj.h).
//
// Differs from Windows:
// - A message box is drawn by the layer: its text, an icon mark and its buttons; no sound.
// - Choosers are the desktop's own when possible: the desktop portal's file chooser on the session bus
//   (folders need version 3 of its interface), else kdialog on KDE, else zenity, started by argument
//   vector; without any the layer shows a plain one (a field for the path). zenity and kdialog give
//   names separated by line breaks, so a name holding a line break cannot be chosen with them. The
//   portal's dialog is not tied to the owner window (the owner is disabled meanwhile); only file: URIs
//   it answers count; a portal that ends without an answer leaves the choice to the next chooser. A
//   cancel in any of them is the answer: no other chooser is asked.
// - A test (or any program) may install a dialog hook that answers every dialog instead of the user.
#pragma once

#include "platform/base/wintypes.h"

#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// Modal: the owner's top-level window is disabled meanwhile. Returns the button pressed.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
