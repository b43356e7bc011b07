/*
 * Runs a browser page inside the program: navigation for the host, an event sink for load results
 * and a script object for the page. Song calls from script are parsed by page_songs and go to the
 * play or download manager, while favorites wait in m_favSongs until GetFavSongListInBrowser
 * fetches them. Favorites and login requests are announced to the IQuilBrowserEvents sinks through
 * Fire. The play and list managers live only as long as the window. A failed navigation is sent to
 * the blank page, which OnDocumentComplete turns into the error page.
 */
#include "pagehosts/quil_browser.h"

#include "common/channel_id.h"
#include "common/running_instance.h"
#include "interfaces/login.h"
#include "interfaces/vireola.h"
#include "pagehosts/page_songs.h"

OBJECT_ENTRY_AUTO(CLSID_QuilBrowser, CQuilBrowser)

namespace {

// A new member needs an id here, a row in ScriptMembers and a case in InvokeScript; without the
// case its name resolves but the call answers DISP_E_MEMBERNOTFOUND.
enum : DISPID {
    kIdQuilVersion = 1,
    kIdQuilOSVersion,
    kIdQuilLanguage,
    kIdQuilChannelID,
    kIdPlaySongs,
    kIdAddSongsToDefPlayList,
    kIdAddSongsToDefFavList,
    kIdAddSongsToNewFavList,
    kIdDownloadSongs,
    kIdGetLoginInfo,
    kIdDoLogin,
};

// Takes over a text allocated with CoTaskMemAlloc: copies it, frees it and gives an empty string
// for null. The pointer must not be used afterwards.
std::u16string Take(LPWSTR text) {
    std::u16string out = text ? text : u"";
    CoTaskMemFree(text);
    return out;
}

// Frees a SAFEARRAY at the end of a scope.
struct ArrayHolder {
    // Must start at null, because ParsePageSongs destroys any array it finds in its output.
    SAFEARRAY* p = nullptr;
    ~ArrayHolder() {
        if (p)
            SafeArrayDestroy(p);
    }
};

}  // namespace

// A tip that cannot be shown is dropped silently, so it does not change the result of the action
// it reports.
void ShowStripeTip(LPCWSTR key) {
    CComPtr<IStripeTipCtrl> strip;
    std::u16string text;
    if (FAILED(CoCreateInstance(CLSID_StripeTipCtrl, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IStripeTipCtrl),
                                reinterpret_cast<void**>(&strip))) ||
        !strip || !QueryText(key, &text))
        return;
    strip->TipMessage(text.data());
}

HRESULT CQuilBrowser::FinalConstruct() {
    // Kept as a BSTR because it serves both as the target after a failed navigation and as the
    // text OnDocumentComplete compares with. It is null only if the allocation failed.
    m_blankUrl = kBlankUrl;
    m_script.Attach(new CPageScript(static_cast<IDispatch*>(this), IID_IQuilPlayer));
    return m_blankUrl ? S_OK : E_OUTOFMEMORY;
}

// The script object and the sink hold raw pointers to this object and may outlive it, so both are
// cut off once the window is gone. The last call frees favorites stored after WM_DESTROY; running
// it twice does no harm because it leaves its members null.
void CQuilBrowser::FinalRelease() {
    DestroyHostWindow();
    m_script->Detach();
    DetachSink();
    OnReleaseWindowObjects();
}

HRESULT CQuilBrowser::CreateBrowserWnd(BSTR url, HWND parentHWND, HWND* browerHWND) {
    if (FAILED(CreateHostWindow(parentHWND)))
        return E_FAIL;
    if (browerHWND)
        *browerHWND = m_hWnd;
    // Unlike a failed window, a failed navigation leaves the window alive and *browerHWND set, so
    // a failure here does not mean there is nothing to close.
    return Navigate(url);
}

HRESULT CQuilBrowser::GoBack() {
    CComPtr<IWebBrowser2> browser;
    HRESULT hr = GetWebBrowser(m_hWnd, &browser);
    return FAILED(hr) ? hr : browser->GoBack();
}

HRESULT CQuilBrowser::GoForward() {
    CComPtr<IWebBrowser2> browser;
    HRESULT hr = GetWebBrowser(m_hWnd, &browser);
    return FAILED(hr) ? hr : browser->GoForward();
}

HRESULT CQuilBrowser::Refresh() {
    CComPtr<IWebBrowser2> browser;
    HRESULT hr = GetWebBrowser(m_hWnd, &browser);
    return FAILED(hr) ? hr : browser->Refresh();
}

// Tells whether the error page is showing, not what the address is. The flag changes only when the
// page itself completes, so during a navigation it still describes the previous one.
HRESULT CQuilBrowser::IsBlankPage(LONG* bBlank) {
    if (!bBlank)
        return S_FALSE;
    *bBlank = m_errorPage ? 1 : 0;
    return S_OK;
}

// The stored list is kept, so it can be fetched again; the caller destroys the copy. The copy
// refers to the same song records, so a change to a record shows in both. With no favorites yet,
// S_FALSE comes back and *songInfos is left alone.
HRESULT CQuilBrowser::GetFavSongListInBrowser(SAFEARRAY** songInfos) {
    if (!m_favSongs)
        return S_FALSE;
    if (!songInfos)
        return E_POINTER;
    return SafeArrayCopy(m_favSongs, songInfos);
}

// ---- Window ----

HRESULT CQuilBrowser::OnCreateWindowObjects() {
    // Both managers or neither: a failure releases what was made and then fails the window's
    // creation.
    HRESULT hr = m_listManager.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER);
    if (SUCCEEDED(hr))
        hr = m_playManager.CoCreateInstance(CLSID_PlayManager, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr)) {
        m_listManager.Release();
        m_playManager.Release();
    }
    return hr;
}

// Reached from WM_DESTROY and again from FinalRelease. The null m_playManager it leaves is what
// AddToDefaultList tests to notice that the window is gone.
void CQuilBrowser::OnReleaseWindowObjects() {
    m_listManager.Release();
    m_playManager.Release();
    if (m_favSongs)
        SafeArrayDestroy(m_favSongs);
    m_favSongs = nullptr;
}

// Does nothing when no instance is registered or the one found lacks IQuilInstance. The click
// itself still takes its default course.
void CQuilBrowser::OnMouseActivate() {
    CComPtr<IUnknown> running;
    if (FAILED(FindRunningInstance(kRunningInstanceItem, &running)))
        return;
    if (CComQIPtr<IQuilInstance> instance = running.p) {
        CComBSTR empty(u"");
        instance->PostUIExecuteCommandLine(empty);
    }
}

bool CQuilBrowser::IsOwnControl(IDispatch* browser) {
    CComPtr<IUnknown> control, other;
    if (!browser || FAILED(AtlAxGetControl(m_hWnd, &control)))
        return false;
    // COM guarantees one fixed pointer per object only for IUnknown, so both sides are compared
    // through it; two IDispatch pointers to the same object may differ.
    browser->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&other));
    return other == control;
}

void CQuilBrowser::OnDocumentComplete(IDispatch* browser, VARIANT* url) {
    // Frames complete too; only the page itself counts.
    if (!IsOwnControl(browser))
        return;
    std::u16string_view completed;
    if (url && url->vt == VT_BSTR && url->bstrVal)
        completed = std::u16string_view(url->bstrVal, SysStringLen(url->bstrVal));
    // The blank page is where OnNavigateError sends the browser, so its completion is the moment a
    // document exists to write the error text into. Any navigation to about:blank ends here too,
    // and the sinks get no OnDocumentComplete for it.
    if (completed == std::u16string_view(m_blankUrl, m_blankUrl.Length())) {
        WriteDocumentHtml(m_hWnd, kErrorPage);
        m_errorPage = true;
    } else {
        m_errorPage = false;
    }
    if (!m_errorPage)
        Fire([](IQuilBrowserEvents* sink) { sink->OnDocumentComplete(); });
}

// Cancelling keeps the browser from putting up its own error page. The blank page is then loaded
// in its place, and OnDocumentComplete fills it when it has finished.
void CQuilBrowser::OnNavigateError(IDispatch*, VARIANT*, VARIANT*, VARIANT*, VARIANT_BOOL* cancel) {
    if (cancel)
        *cancel = VARIANT_TRUE;
    Navigate(m_blankUrl);
    Fire([](IQuilBrowserEvents* sink) { sink->OnNavigateError(); });
}

// ---- Script ----

const std::vector<ScriptMember>& CQuilBrowser::ScriptMembers() {
    // The first four are properties, which script reads without parentheses; CPromoPane offers two
    // of the same names as methods. Invoke checks this flag before InvokeScript runs, so the wrong
    // form does not get there.
    static const std::vector<ScriptMember> members = {
        {u"QuilVersion", kIdQuilVersion, true},
        {u"QuilOSVersion", kIdQuilOSVersion, true},
        {u"QuilLanguage", kIdQuilLanguage, true},
        {u"QuilChannelID", kIdQuilChannelID, true},
        {u"PlaySongs", kIdPlaySongs, false},
        {u"AddSongsToDefPlayList", kIdAddSongsToDefPlayList, false},
        {u"AddSongsToDefFavList", kIdAddSongsToDefFavList, false},
        {u"AddSongsToNewFavList", kIdAddSongsToNewFavList, false},
        {u"DownloadSongs", kIdDownloadSongs, false},
        {u"GetLoginInfo", kIdGetLoginInfo, false},
        {u"DoLogin", kIdDoLogin, false},
    };
    return members;
}

HRESULT CQuilBrowser::InvokeScript(DISPID id, const ScriptArgs& args, VARIANT* result) {
    auto text = [result](std::u16string_view value) {
        result->vt = VT_BSTR;
        return BstrOut(value, &result->bstrVal);
    };
    // The shared path of the calls that take one song array: exactly one argument, which must
    // convert to an object, then the member function given. The page object is borrowed and not
    // released.
    auto songs = [&](HRESULT (CQuilBrowser::*call)(IDispatch*)) {
        IDispatch* page = nullptr;
        HRESULT hr = args.Expect(1);
        if (SUCCEEDED(hr))
            hr = args.Object(0, &page);
        return FAILED(hr) ? hr : (this->*call)(page);
    };
    switch (id) {
        case kIdQuilVersion:
            return text(kQuilVersion);
        case kIdQuilOSVersion:
            return text(QuilOSVersion());
        case kIdQuilLanguage:
            return text(QueryLanguage(u"en-US"));
        case kIdQuilChannelID:
            return text(ReadChannelId());
        case kIdPlaySongs:
            return songs(&CQuilBrowser::PlaySongs);
        case kIdAddSongsToDefPlayList:
            return songs(&CQuilBrowser::AddSongsToDefPlayList);
        case kIdAddSongsToDefFavList:
            return songs(&CQuilBrowser::AddSongsToDefFavList);
        case kIdDownloadSongs:
            return songs(&CQuilBrowser::DownloadSongs);
        // The list's name comes first and the songs second. Each step runs only if the one before
        // succeeded, so script gets the first failure.
        case kIdAddSongsToNewFavList: {
            CComBSTR name;
            IDispatch* page = nullptr;
            HRESULT hr = args.Expect(2);
            if (SUCCEEDED(hr))
                hr = args.Text(0, name);
            if (SUCCEEDED(hr))
                hr = args.Object(1, &page);
            return FAILED(hr) ? hr : AddSongsToNewFavList(name, page);
        }
        case kIdGetLoginInfo: {
            HRESULT hr = args.Expect(0);
            if (FAILED(hr))
                return hr;
            // The result is a valid empty text from the start, since a null BSTR counts as one,
            // should GetLoginInfo fail before filling it.
            result->vt = VT_BSTR;
            result->bstrVal = nullptr;
            return GetLoginInfo(&result->bstrVal);
        }
        case kIdDoLogin: {
            HRESULT hr = args.Expect(0);
            return FAILED(hr) ? hr : DoLogin();
        }
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}

// The play argument goes straight to the manager: 1 from PlaySongs, 0 from AddSongsToDefPlayList.
// An array without valid songs is no failure here and reaches the manager as null.
HRESULT CQuilBrowser::AddToDefaultList(IDispatch* songs, LONG play) {
    if (!m_playManager)
        return E_UNEXPECTED;  // the window is gone
    ArrayHolder parsed;
    HRESULT hr = ParsePageSongs(songs, &parsed.p);
    if (FAILED(hr))
        return hr;
    SetSongsSourcePage(parsed.p, u"online", false);
    CComPtr<IPlayManager> player = m_playManager;  // the call may end the window
    hr = player->AddSongsAndPlay(kDefaultListKey, parsed.p, play);
    if (SUCCEEDED(hr))
        ShowStripeTip(u"stripetip_songs_add_to_deflist_suc_text");
    return hr;
}

HRESULT CQuilBrowser::PlaySongs(IDispatch* songs) {
    return AddToDefaultList(songs, 1);
}

HRESULT CQuilBrowser::AddSongsToDefPlayList(IDispatch* songs) {
    return AddToDefaultList(songs, 0);
}

HRESULT CQuilBrowser::AddSongsToDefFavList(IDispatch* songs) {
    ArrayHolder parsed;
    HRESULT hr = ParsePageSongs(songs, &parsed.p);
    if (FAILED(hr))
        return hr;
    // ParsePageSongs succeeds with a null array when no song was valid. Leaving here keeps the
    // earlier favorites and fires no event.
    if (!parsed.p || parsed.p->rgsabound[0].cElements == 0)
        return S_FALSE;
    // Forced, so a source named by the page is overwritten, unlike in AddToDefaultList.
    SetSongsSourcePage(parsed.p, u"favorites", true);
    // Copied before the old list is destroyed, so running out of memory leaves the earlier
    // favorites in place.
    SAFEARRAY* copy = nullptr;
    if (FAILED(SafeArrayCopy(parsed.p, &copy)))
        return E_OUTOFMEMORY;
    if (m_favSongs)
        SafeArrayDestroy(m_favSongs);
    // Stored before the event, because a sink may call GetFavSongListInBrowser while handling it.
    m_favSongs = copy;
    Fire([](IQuilBrowserEvents* sink) { sink->OnDoFavorite(); });
    return hr;
}

HRESULT CQuilBrowser::DownloadSongs(IDispatch* songs) {
    ArrayHolder parsed;
    HRESULT hr = ParsePageSongs(songs, &parsed.p);
    if (FAILED(hr))
        return hr;
    // Made for this one call, so downloading does not depend on the window's managers. The source
    // page is left as the page gave it.
    CComPtr<IDownloadMgr> downloads;
    hr = downloads.CoCreateInstance(CLSID_DownloadMgr, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr))
        return hr;
    hr = downloads->DownloadSongs(parsed.p);
    if (SUCCEEDED(hr))
        ShowStripeTip(u"stripetip_songs_add_to_downlist_suc_text");
    return hr;
}

HRESULT CQuilBrowser::GetLoginInfo(BSTR* loginInfo) {
    CComPtr<IQuilLoginBrowser> login;
    HRESULT hr = login.CoCreateInstance(CLSID_QuilLogin, nullptr, CLSCTX_INPROC_SERVER);
    std::u16string text;
    if (SUCCEEDED(hr) && login) {
        // Null at the start, so Take gives empty texts if the login object fills nothing in.
        LPWSTR type = nullptr, token = nullptr, id = nullptr, name = nullptr;
        LONG isLogin = 0;
        login->GetLoginInfo(&type, &token, &id, &name, &isLogin);
        // The token and the session stay with the program: pages need the listener's id and name only.
        Take(token);
        // Escaping keeps a quote in a name from ending its JSON string: A"B is written as A\"B.
        // The token and sessionid keys stay, with empty values, so a page that reads them finds a
        // string.
        text = u"{\"type\":\"" + JsonEscape(Take(type)) + u"\",\"id\":\"" + JsonEscape(Take(id)) +
               u"\",\"name\":\"" + JsonEscape(Take(name)) + u"\",\"token\":\"\",\"sessionid\":\"\"}";
    }
    // If the login object could not be created, an empty text is still written and the creation's
    // failure is returned.
    if (loginInfo && FAILED(BstrOut(text, loginInfo)))
        return E_OUTOFMEMORY;
    return hr;
}

// Only announces the request; S_OK does not mean that anybody has logged in. A page learns the
// outcome by calling GetLoginInfo.
HRESULT CQuilBrowser::DoLogin() {
    Fire([](IQuilBrowserEvents* sink) { sink->OnDoLogin(); });
    return S_OK;
}
