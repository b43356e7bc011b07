// CReportPane (class ReportPane of libreportpane.so): the lyric-error report page in the main program's
// report window. The program hands over the song whose lyric is wrong (IReportPane::SetCurSongInfo);
// the page reads it through its script object (IPlayerInfo) and submits the report itself. A page that
// cannot be loaded is replaced by a localized tip.
#pragma once

#include <vector>

#include "interfaces/report_pane.h"
#include "pagehosts/page_host.h"

class ATL_NO_VTABLE CReportPane : public CComObjectRootEx<CComSingleThreadModel>,
                                  public CComCoClass<CReportPane, &CLSID_ReportPane>,
                                  public CPageHostWindow<CReportPane>,
                                  public IScriptDispatchImpl<CReportPane>,
                                  public IReportPane {
public:
    DECLARE_WND_SUPERCLASS(u"VireolaReportPane", u"AtlAxWinLic100")

    BEGIN_COM_MAP(CReportPane)
    COM_INTERFACE_ENTRY(IReportPane)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY_IID(IID_IPlayerInfo, IDispatch)
    END_COM_MAP()

    static constexpr bool kEventSink = true;

    HRESULT FinalConstruct();
    void FinalRelease();

    // IReportPane
    HRESULT CreateBrowserWnd(BSTR url, HWND parentHWND, HWND* browerHWND) override;
    HRESULT TranslateAccelerator(tagMSG* msg) override { return FrameTranslateAccelerator(msg); }
    HRESULT SetCurSongInfo(ISongInfo* songInfo) override;
    HRESULT Navigate(BSTR url) override { return FrameNavigate(url); }
    HRESULT Quit() override { return FrameQuit(); }

    // The script object (IPlayerInfo): all three are methods.
    static const std::vector<ScriptMember>& ScriptMembers();
    HRESULT InvokeScript(DISPID id, const ScriptArgs& args, VARIANT* result);
    // "id:<song id>;name:<title>;singer:<artists>;album:<album>;lyricurl:<lyric address>", or empty
    // without a song; S_OK.
    HRESULT GetCurSongInfo(BSTR* retStr);

    IDispatch* Script() { return m_script; }
    void OnDocumentComplete(IDispatch* browser, VARIANT* url);
    void OnNavigateError(IDispatch* browser, VARIANT* url, VARIANT* frame, VARIANT* status,
                         VARIANT_BOOL* cancel);

private:
    CComPtr<CPageScript> m_script;
    CComBSTR m_blankUrl;
    CComPtr<ISongInfo> m_song;
};
