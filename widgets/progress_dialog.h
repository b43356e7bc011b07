// The shell's progress dialog as the Widgets library uses it: created by class identifier.
#pragma once

#include "platform/shell/shlobj.h"

#ifndef PROGDLG_NORMAL
// The declarations of the shell layer's progress dialog, until that layer carries them.
#include "platform/com/unknwn.h"

// Bits to be OR-ed together for the dwFlags of StartProgressDialog. PROGDLG_NORMAL is zero, so it
// cannot be tested for with &.
#define PROGDLG_NORMAL 0x00000000
#define PROGDLG_MODAL 0x00000001
#define PROGDLG_AUTOTIME 0x00000002
#define PROGDLG_NOTIME 0x00000004
#define PROGDLG_NOMINIMIZE 0x00000008
#define PROGDLG_NOPROGRESSBAR 0x00000010
#define PROGDLG_MARQUEEPROGRESS 0x00000020
#define PROGDLG_NOCANCEL 0x00000040

// Separate values, not bits: PDTIMER_RESUME is 3, the same as the other two OR-ed, so compare with
// ==.
#define PDTIMER_RESET 0x00000001
#define PDTIMER_PAUSE 0x00000002
#define PDTIMER_RESUME 0x00000003

// Callers reach these methods through their slots in the virtual table, so their order and
// signatures must stay as they are.
struct IProgressDialog : IUnknown {
    virtual HRESULT StartProgressDialog(HWND hwndParent, IUnknown* punkEnableModless, DWORD dwFlags,
                                        LPCVOID pvReserved) = 0;
    virtual HRESULT StopProgressDialog() = 0;
    virtual HRESULT SetTitle(PCWSTR pwzTitle) = 0;
    virtual HRESULT SetAnimation(HINSTANCE hInstAnimation, UINT idAnimation) = 0;
    // Returns a plain BOOL, not an HRESULT: test it for nonzero, as SUCCEEDED would also accept
    // FALSE.
    virtual BOOL HasUserCancelled() = 0;
    virtual HRESULT SetProgress(DWORD dwCompleted, DWORD dwTotal) = 0;
    virtual HRESULT SetProgress64(ULONGLONG ullCompleted, ULONGLONG ullTotal) = 0;
    virtual HRESULT SetLine(DWORD dwLineNum, PCWSTR pwzString, BOOL fCompactPath, LPCVOID pvReserved) = 0;
    virtual HRESULT SetCancelMsg(PCWSTR pwzCancelMsg, LPCVOID pvReserved) = 0;
    virtual HRESULT Timer(DWORD dwTimerAction, LPCVOID pvReserved) = 0;
};
// Ties the identifier to the interface type; it must stay equal to IID_IProgressDialog below.
VIREOLA_DEFINE_UUID(IProgressDialog, "ebbc7c04-315e-11d2-b62f-006097df5bd4");
VIREOLA_GUID_CONST(IID_IProgressDialog, "ebbc7c04-315e-11d2-b62f-006097df5bd4");
VIREOLA_GUID_CONST(CLSID_ProgressDialog, "f8383852-fcd3-11d1-a6b9-006097df5bd4");
#endif
