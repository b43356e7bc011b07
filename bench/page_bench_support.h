// Shared by the benchmarks of the play-list pages: a progress dialog that shows nothing (for adding
// files through LocalFileOp), and a host showing the default page's panel with its songs list.
#pragma once

#include "platform/com/object.h"
#include "platform/shell/shlobj.h"
#include "testing/recording_host.h"

// A progress dialog that shows nothing.
class QuietProgress final : public vireola::com::ScopedObject<IProgressDialog, IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override { return QueryInterface(riid, ppv); }
    HRESULT LockServer(BOOL) override { return S_OK; }
    HRESULT StartProgressDialog(HWND, IUnknown*, DWORD, LPCVOID) override { return S_OK; }
    HRESULT StopProgressDialog() override { return S_OK; }
    HRESULT SetTitle(PCWSTR) override { return S_OK; }
    HRESULT SetAnimation(HINSTANCE, UINT) override { return E_NOTIMPL; }
    BOOL HasUserCancelled() override { return FALSE; }
    HRESULT SetProgress(DWORD, DWORD) override { return S_OK; }
    HRESULT SetProgress64(ULONGLONG, ULONGLONG) override { return S_OK; }
    HRESULT SetLine(DWORD, PCWSTR, BOOL, LPCVOID) override { return S_OK; }
    HRESULT SetCancelMsg(PCWSTR, LPCVOID) override { return S_OK; }
    HRESULT Timer(DWORD, LPCVOID) override { return S_OK; }
};

// The default page's panel (12010) with its songs list (12011) on a 400 x 300 host; false when it
// cannot be shown.
inline bool ShowDefaultPagePanel(vireola::testing::RecordingHost& host) {
    return host.Create(0, 0, 400, 300) &&
           host.LoadLayoutText(
               "<div pos=\"0,0,-0,-0\"><div id=\"12010\" pos=\"0,0,-0,-0\"><list_ex id=\"12011\" "
               "pos=\"0,20,-0,-0\"><list_body_ex pos=\"0,0,-0,-0\"><list_row width=\"full\" "
               "height=\"30\"><div width=\"40\" height=\"full\"/><div width=\"120\" "
               "height=\"full\"><text pos=\"0,0,-0,-0\"/></div><div width=\"80\" "
               "height=\"full\"><text pos=\"0,0,40,-0\"/></div></list_row></list_body_ex>"
               "</list_ex></div></div>");
}
