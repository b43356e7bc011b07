// CComScreenLyricCtrl (class ScreenLyricCtrl): the one entry into the desktop lyric. It makes the
// lyric's windows on the caller's thread, forwards every setting to them, keeps the font, colour
// profile and line count in the options of the Settings component, and owns the four colour
// profiles. One object per process (its class factory hands out the same object to every creator);
// the windows go with it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/com_class_factory_singleton_new.h"
#include "interfaces/app_settings.h"
#include "interfaces/screenlyric.h"
#include "platform/atl/atlcom.h"
#include "screenlyric/lyric_effects.h"

class CScreenLrcCtrl;
struct IScreenLyric;

class ATL_NO_VTABLE CComScreenLyricCtrl : public CComObjectRootEx<CComMultiThreadModel>,
                                          public CComCoClass<CComScreenLyricCtrl, &CLSID_ScreenLyricCtrl>,
                                          public IScreenLyricCtrl {
public:
    DECLARE_CLASSFACTORY_SINGLETON_NEW(CComScreenLyricCtrl)

    BEGIN_COM_MAP(CComScreenLyricCtrl)
    COM_INTERFACE_ENTRY(IScreenLyricCtrl)
    END_COM_MAP()

    static constexpr ULONG kProfileCount = 4;
    // The product's name, shown while no lyric is loaded.
    static constexpr char16_t kPlaceholder[] = u"Vireola";

    CComScreenLyricCtrl();
    ~CComScreenLyricCtrl();
    HRESULT FinalConstruct();
    void FinalRelease();

    HRESULT GetHostWind(HWND* hwnd) override;
    HRESULT IsWindowVisible(LONG* bVisible) override;
    HRESULT IsScrolling(LONG* bScrolling) override;
    HRESULT LoadFromText(LPWSTR strLyrics) override;
    HRESULT LoadFromFile(LPWSTR fileName) override;
    HRESULT StartScroll() override;
    HRESULT StopScroll(LONG bReset) override;
    HRESULT ScrollToTime(ULONG dwMillisec) override;
    HRESULT SetKalaOK(LONG bKalaOk) override;
    HRESULT SetAutoWidth(LONG bAuto) override;
    HRESULT SetLinesAndAlign(ULONG nLines, ULONG nAlign) override;
    HRESULT SetTextFont(LPWSTR fontName, LONG bRightNow) override;
    HRESULT GetLinesAndAlign(ULONG* nLines, ULONG* nAlign) override;
    HRESULT GetTextFont(LPWSTR* fontName) override;
    HRESULT SetCurrentPlayStates(LONG bPlaying) override;
    HRESULT ChangeFontSize(LONG bFontUp) override;
    HRESULT SetEdge(LONG bEdge, ULONG colrEdge, LONG bRightNow) override;
    HRESULT SetShadow(LONG bEdge, ULONG colrShadow, LONG bRightNow) override;
    HRESULT SetSmooth(LONG bSmooth, LONG bRightNow) override;
    HRESULT SetTextTransp(BYTE byAlpha, LONG bRightNow) override;
    HRESULT SetTopmost(LONG bTopmost) override;
    HRESULT SetBkgStyle(LONG bShowBkg, ULONG colr, ULONG nAlpha) override;
    HRESULT SetWindowText(LPWSTR lpszString) override;
    HRESULT SetTextColorProfileByIndex(ULONG index) override;
    HRESULT GetCurTextColorProfileIndex(ULONG* index) override;
    HRESULT GetTextColorProfileCount(ULONG* count) override;
    HRESULT GetTextColorProfileName(ULONG index, LPWSTR* name) override;
    HRESULT Clear() override;
    HRESULT LockWindow(LONG bLock) override;
    HRESULT IsWindowLocked(LONG* bLock) override;
    HRESULT ShowScreenLyric(ULONG cmd) override;
    HRESULT InitParentWnd(HWND hwnd, HWND parentHwnd, UINT msg) override;
    HRESULT SetLyricTimer(IScreenLyricTimer* timer) override;
    HRESULT GetPreviewImg(IStream** stream) override;
    HRESULT GetCurRect(LONG* left, LONG* top, LONG* right, LONG* bottom) override;
    HRESULT MoveToRect(LONG left, LONG top, LONG right, LONG bottom) override;

    // The windows, for tests (null before InitParentWnd).
    CScreenLrcCtrl* Window() { return m_control.get(); }

private:
    std::unique_ptr<CScreenLrcCtrl> m_control;
    IScreenLyric* m_window = nullptr;
    std::vector<TextColorProfile> m_profiles;
    ULONG m_profile = 0;
    std::u16string m_fontName;
    ULONG m_lines = 1;
    ULONG m_align = 1;
    CComPtr<IOptionSettings> m_options;
};
