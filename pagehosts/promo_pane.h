// CPromoPane (class PromoPane of libpromopane.so): the advertisement page in the main program's
// advertisement window. Page script (IPlayer) plays songs and asks for the advertisement window; the
// main program makes, navigates and closes the page through IPromoPane.
#pragma once

#include <vector>

#include "interfaces/promo_pane.h"
#include "pagehosts/page_host.h"

class ATL_NO_VTABLE CPromoPane : public CComObjectRootEx<CComSingleThreadModel>,
                                 public CComCoClass<CPromoPane, &CLSID_PromoPane>,
                                 public CPageHostWindow<CPromoPane>,
                                 public IScriptDispatchImpl<CPromoPane>,
                                 public IPromoPane {
public:
    DECLARE_WND_SUPERCLASS(u"VireolaPromoPane", u"AtlAxWinLic100")

    BEGIN_COM_MAP(CPromoPane)
    COM_INTERFACE_ENTRY(IPromoPane)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY_IID(IID_IPlayer, IDispatch)
    END_COM_MAP()

    static constexpr bool kEventSink = false;

    HRESULT FinalConstruct();
    void FinalRelease();

    // IPromoPane
    HRESULT CreateBrowserWnd(BSTR url, HWND parentHWND, HWND* browerHWND) override;
    HRESULT TranslateAccelerator(tagMSG* msg) override { return FrameTranslateAccelerator(msg); }
    HRESULT Navigate(BSTR url) override { return FrameNavigate(url); }
    HRESULT Quit() override { return FrameQuit(); }

    // The script object (IPlayer): all four are methods.
    static const std::vector<ScriptMember>& ScriptMembers();
    HRESULT InvokeScript(DISPID id, const ScriptArgs& args, VARIANT* result);
    HRESULT PlaySongs(IDispatch* songs);
    HRESULT ShowADWindow();

    IDispatch* Script() { return m_script; }

private:
    CComPtr<CPageScript> m_script;
};
