// The ScreenLyric type library (ScreenLyricLib): the desktop lyric, a transparent window over the
// desktop that shows the lyric of the playing song, served by libscreenlyric.so through the
// manifest as one object per process (ScreenLyricCtrl).
//
// Texts coming out are allocated with CoTaskMemAlloc and freed by the caller.
#pragma once

#include "platform/com/objidl.h"
#include "platform/ui/winuser.h"

// The play time of the current song, given by the host. The desktop lyric polls GetPlayingTime on
// the thread of its windows while it scrolls; it never calls SetPlayingTime.
struct IScreenLyricTimer : IUnknown {
    virtual HRESULT GetPlayingTime(ULONG* millisec) = 0;
    virtual HRESULT SetPlayingTime(ULONG millisec) = 0;
};

VIREOLA_DEFINE_UUID(IScreenLyricTimer, "7df527d2-224c-404c-b6b2-1a3e5f7c4a94");

// Every method but the colour-profile table's answers E_FAIL and does nothing while no window exists
// (before InitParentWnd made one, or when it could not). Apartment-threaded: called on the thread
// that called InitParentWnd, which owns the windows.
struct IScreenLyricCtrl : IUnknown {
    virtual HRESULT GetHostWind(HWND* hwnd) = 0;
    virtual HRESULT IsWindowVisible(LONG* bVisible) = 0;
    virtual HRESULT IsScrolling(LONG* bScrolling) = 0;
    // Shows the text as LRC from its first line.
    virtual HRESULT LoadFromText(LPWSTR strLyrics) = 0;
    // S_OK also when the file cannot be read; the shown lyric then stays.
    virtual HRESULT LoadFromFile(LPWSTR fileName) = 0;
    virtual HRESULT StartScroll() = 0;
    virtual HRESULT StopScroll(LONG bReset) = 0;
    virtual HRESULT ScrollToTime(ULONG dwMillisec) = 0;
    virtual HRESULT SetKalaOK(LONG bKalaOk) = 0;
    virtual HRESULT SetAutoWidth(LONG bAuto) = 0;
    // Stored with the options. E_INVALIDARG for a line count other than 1 or 2.
    virtual HRESULT SetLinesAndAlign(ULONG nLines, ULONG nAlign) = 0;
    // Stored with the options.
    virtual HRESULT SetTextFont(LPWSTR fontName, LONG bRightNow) = 0;
    virtual HRESULT GetLinesAndAlign(ULONG* nLines, ULONG* nAlign) = 0;
    virtual HRESULT GetTextFont(LPWSTR* fontName) = 0;
    virtual HRESULT SetCurrentPlayStates(LONG bPlaying) = 0;
    virtual HRESULT ChangeFontSize(LONG bFontUp) = 0;
    virtual HRESULT SetEdge(LONG bEdge, ULONG colrEdge, LONG bRightNow) = 0;
    virtual HRESULT SetShadow(LONG bEdge, ULONG colrShadow, LONG bRightNow) = 0;
    virtual HRESULT SetSmooth(LONG bSmooth, LONG bRightNow) = 0;
    virtual HRESULT SetTextTransp(BYTE byAlpha, LONG bRightNow) = 0;
    virtual HRESULT SetTopmost(LONG bTopmost) = 0;
    virtual HRESULT SetBkgStyle(LONG bShowBkg, ULONG colr, ULONG nAlpha) = 0;
    virtual HRESULT SetWindowText(LPWSTR lpszString) = 0;
    // E_FAIL for an index not below the profile count; stored with the options.
    virtual HRESULT SetTextColorProfileByIndex(ULONG index) = 0;
    virtual HRESULT GetCurTextColorProfileIndex(ULONG* index) = 0;
    virtual HRESULT GetTextColorProfileCount(ULONG* count) = 0;
    virtual HRESULT GetTextColorProfileName(ULONG index, LPWSTR* name) = 0;
    virtual HRESULT Clear() = 0;
    virtual HRESULT LockWindow(LONG bLock) = 0;
    virtual HRESULT IsWindowLocked(LONG* bLock) = 0;
    // cmd is a ShowWindow command (SW_SHOW, SW_HIDE).
    virtual HRESULT ShowScreenLyric(ULONG cmd) = 0;
    // Makes the windows, owned by parentHwnd; the bar's buttons send msg to hwnd with the button's
    // identifier (1 to 9) in wParam. E_FAIL when no window could be made (a later call tries again).
    virtual HRESULT InitParentWnd(HWND hwnd, HWND parentHwnd, UINT msg) = 0;
    // Holds a reference to the timer until it is replaced or the windows go.
    virtual HRESULT SetLyricTimer(IScreenLyricTimer* timer) = 0;
    // A PNG of the last frame shown over grey; the stream stays untouched when none was shown yet.
    virtual HRESULT GetPreviewImg(IStream** stream) = 0;
    virtual HRESULT GetCurRect(LONG* left, LONG* top, LONG* right, LONG* bottom) = 0;
    virtual HRESULT MoveToRect(LONG left, LONG top, LONG right, LONG bottom) = 0;
};

VIREOLA_DEFINE_UUID(IScreenLyricCtrl, "6bb0d3dd-7bb8-4924-926a-811fa88c608d");

struct ScreenLyricCtrl;
VIREOLA_DEFINE_UUID(ScreenLyricCtrl, "98332631-55fb-460c-a323-7dc905a90339");

VIREOLA_GUID_CONST(LIBID_ScreenLyricLib, "1158e136-c2ec-4be8-8b7a-1fc4777391c3");
VIREOLA_GUID_CONST(CLSID_ScreenLyricCtrl, "98332631-55fb-460c-a323-7dc905a90339");
VIREOLA_GUID_CONST(IID_IScreenLyricCtrl, "6bb0d3dd-7bb8-4924-926a-811fa88c608d");
VIREOLA_GUID_CONST(IID_IScreenLyricTimer, "7df527d2-224c-404c-b6b2-1a3e5f7c4a94");
