// CQuilBrowser (class QuilBrowser of libbrowser.so): the service's music pages in a window of the
// main program. Page script (IQuilPlayer) plays, lists, downloads and favours songs and reads the
// client's version, language, system, channel and login; the main program steers the page through
// IQuilBrower and hears of favourites, login requests, completed pages and navigation errors through
// IQuilBrowserEvents.
#pragma once

#include <vector>

#include "interfaces/browser.h"
#include "interfaces/player.h"
#include "pagehosts/page_host.h"

class ATL_NO_VTABLE CQuilBrowser : public CComObjectRootEx<CComSingleThreadModel>,
                                   public CComCoClass<CQuilBrowser, &CLSID_QuilBrowser>,
                                   public CPageHostWindow<CQuilBrowser>,
                                   public IScriptDispatchImpl<CQuilBrowser>,
                                   public IQuilBrower,
                                   public IConnectionPointContainerImpl<CQuilBrowser>,
                                   public IConnectionPointImpl<CQuilBrowser, &IID_IQuilBrowserEvents> {
public:
    DECLARE_WND_SUPERCLASS(u"VireolaQuilBrowser", u"AtlAxWinLic100")

    BEGIN_COM_MAP(CQuilBrowser)
    COM_INTERFACE_ENTRY(IQuilBrower)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY_IID(IID_IQuilPlayer, IDispatch)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CQuilBrowser)
    CONNECTION_POINT_ENTRY(IID_IQuilBrowserEvents)
    END_CONNECTION_POINT_MAP()

    static constexpr bool kEventSink = true;
    static constexpr char16_t kErrorPage[] = u"<html><body>client custom 404 page</body></html>";

    HRESULT FinalConstruct();
    void FinalRelease();

    // IQuilBrower
    HRESULT CreateBrowserWnd(BSTR url, HWND parentHWND, HWND* browerHWND) override;
    HRESULT TranslateAccelerator(tagMSG* msg) override { return FrameTranslateAccelerator(msg); }
    HRESULT Navigate(BSTR url) override { return FrameNavigate(url); }
    HRESULT GoBack() override;
    HRESULT GoForward() override;
    HRESULT Refresh() override;
    HRESULT IsBlankPage(LONG* bBlank) override;
    HRESULT GetFavSongListInBrowser(SAFEARRAY** songInfos) override;

    // The script object (IQuilPlayer).
    static const std::vector<ScriptMember>& ScriptMembers();
    HRESULT InvokeScript(DISPID id, const ScriptArgs& args, VARIANT* result);
    HRESULT PlaySongs(IDispatch* songs);
    HRESULT AddSongsToDefPlayList(IDispatch* songs);
    HRESULT AddSongsToDefFavList(IDispatch* songs);
    HRESULT AddSongsToNewFavList(BSTR newListName, IDispatch* songs) { return E_FAIL; }
    HRESULT DownloadSongs(IDispatch* songs);
    HRESULT GetLoginInfo(BSTR* loginInfo);
    HRESULT DoLogin();

    // The frame's hooks.
    IDispatch* Script() { return m_script; }
    HRESULT OnCreateWindowObjects();
    void OnReleaseWindowObjects();
    void OnMouseActivate();
    void OnDocumentComplete(IDispatch* browser, VARIANT* url);
    void OnNavigateError(IDispatch* browser, VARIANT* url, VARIANT* frame, VARIANT* status,
                         VARIANT_BOOL* cancel);

private:
    HRESULT AddToDefaultList(IDispatch* songs, LONG play);
    bool IsOwnControl(IDispatch* browser);
    template <class F>
    void Fire(F&& call) {
        FireEach<IQuilBrowserEvents>(call);
    }

    CComPtr<CPageScript> m_script;
    CComBSTR m_blankUrl;
    bool m_errorPage = false;
    CComPtr<IListManager> m_listManager;
    CComPtr<IPlayManager> m_playManager;
    SAFEARRAY* m_favSongs = nullptr;
};

// The text of a tip key in the main program's notice strip; a failure on the way shows nothing.
void ShowStripeTip(LPCWSTR key);
