/*
 * Shows a web page in a child window and carries out the few calls its script may make.
 * CreateBrowserWnd makes the window, whose creation hands m_script to the browser control; script
 * calls then come back through m_script and Invoke to InvokeScript. Songs go through the
 * page_songs parser to the play manager.
 */
#include "pagehosts/promo_pane.h"

#include "interfaces/app_settings.h"
#include "interfaces/player.h"
#include "pagehosts/page_songs.h"

OBJECT_ENTRY_AUTO(CLSID_PromoPane, CPromoPane)

namespace {
// The ids tie the names in ScriptMembers to the cases of InvokeScript. They start at 1 because
// DISPID 0 means an object's default member.
enum : DISPID { kIdQuilVersion = 1, kIdQuilLanguage, kIdPlaySongs, kIdShowADWindow };
}

// The script object must exist before any window does, since the window's creation asks Script()
// for it.
HRESULT CPromoPane::FinalConstruct() {
    m_script.Attach(new CPageScript(static_cast<IDispatch*>(this), IID_IPlayer));
    return S_OK;
}

// The window goes first, while the script object can still reach this one. Detach then cuts the
// raw owner pointer, as a page may hold the script object longer.
void CPromoPane::FinalRelease() {
    DestroyHostWindow();
    m_script->Detach();
}

HRESULT CPromoPane::CreateBrowserWnd(BSTR url, HWND parentHWND, HWND* browerHWND) {
    if (FAILED(CreateHostWindow(parentHWND)))
        return E_FAIL;
    if (browerHWND)
        *browerHWND = m_hWnd;
    // The result is not passed on: once the window exists the call succeeds, even if the address
    // cannot be opened.
    Navigate(url);
    return S_OK;
}

const std::vector<ScriptMember>& CPromoPane::ScriptMembers() {
    static const std::vector<ScriptMember> members = {
        {u"QuilVersion", kIdQuilVersion, false},
        {u"QuilLanguage", kIdQuilLanguage, false},
        {u"PlaySongs", kIdPlaySongs, false},
        {u"ShowADWindow", kIdShowADWindow, false},
    };
    return members;
}

HRESULT CPromoPane::InvokeScript(DISPID id, const ScriptArgs& args, VARIANT* result) {
    HRESULT hr = args.Expect(id == kIdPlaySongs ? 1 : 0);
    if (FAILED(hr))
        return hr;
    switch (id) {
        case kIdQuilVersion:
            result->vt = VT_BSTR;
            return BstrOut(kQuilVersion, &result->bstrVal);
        case kIdQuilLanguage:
            result->vt = VT_BSTR;
            return BstrOut(QueryLanguage(u"en-US"), &result->bstrVal);
        case kIdPlaySongs: {
            // Borrowed from the call's arguments, so it is not released here.
            IDispatch* page = nullptr;
            hr = args.Object(0, &page);
            return FAILED(hr) ? hr : PlaySongs(page);
        }
        case kIdShowADWindow:
            return ShowADWindow();
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}

HRESULT CPromoPane::PlaySongs(IDispatch* songs) {
    SAFEARRAY* parsed = nullptr;
    HRESULT hr = ParsePageSongs(songs, &parsed);
    if (FAILED(hr))
        return hr;
    // Fills the source only where the page named none. The array may be null here, which the
    // function accepts.
    SetSongsSourcePage(parsed, u"online", false);
    CComPtr<IPlayManager> player;
    hr = player.CoCreateInstance(CLSID_PlayManager, nullptr, CLSCTX_INPROC_SERVER);
    if (SUCCEEDED(hr))
        hr = player->AddSongsAndPlay(kDefaultListKey, parsed, 1);
    if (parsed)
        SafeArrayDestroy(parsed);
    return hr;
}

// Best effort: it only sets a flag in the application's state, and script gets S_OK even when the
// settings cannot be reached.
HRESULT CPromoPane::ShowADWindow() {
    CComPtr<IAppSettings> settings;
    CComPtr<IAppStateSettings> state;
    if (SUCCEEDED(CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER, IID_IAppSettings,
                                   reinterpret_cast<void**>(&settings))) &&
        settings && SUCCEEDED(settings->GetAppStateSettings(&state)) && state)
        state->put_ShowAdvertWindow(1);
    return S_OK;
}
