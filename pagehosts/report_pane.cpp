/*
 * Shows the report page and gives its script the current song as one line of text. SetCurSongInfo
 * only keeps the record; its fields are read anew each time the page calls GetCurSongInfo through
 * InvokeScript. When navigation fails, the blank page is loaded, and its completion is the cue to
 * write the tip.
 */
#include "pagehosts/report_pane.h"

OBJECT_ENTRY_AUTO(CLSID_ReportPane, CReportPane)

namespace {

enum : DISPID { kIdQuilVersion = 1, kIdQuilLanguage, kIdGetCurSongInfo };

// A text of the record through its getter; empty when the getter fails.
std::u16string Field(ISongInfo* song, HRESULT (ISongInfo::*get)(LPWSTR*)) {
    // The getter allocates the text and this function frees it; text stays null if nothing was
    // delivered, which CoTaskMemFree accepts.
    LPWSTR text = nullptr;
    std::u16string out;
    if (SUCCEEDED((song->*get)(&text)) && text)
        out = text;
    CoTaskMemFree(text);
    return out;
}

}  // namespace

HRESULT CReportPane::FinalConstruct() {
    m_blankUrl = kBlankUrl;
    m_script.Attach(new CPageScript(static_cast<IDispatch*>(this), IID_IPlayerInfo));
    // The blank address is needed for both the navigation and the later comparison, so failing to
    // allocate it fails the construction.
    return m_blankUrl ? S_OK : E_OUTOFMEMORY;
}

void CReportPane::FinalRelease() {
    DestroyHostWindow();
    m_script->Detach();
    DetachSink();
    m_song.Release();
}

HRESULT CReportPane::CreateBrowserWnd(BSTR, HWND parentHWND, HWND* browerHWND) {
    if (FAILED(CreateHostWindow(parentHWND)))
        return E_FAIL;
    if (browerHWND)
        *browerHWND = m_hWnd;
    return S_OK;
}

HRESULT CReportPane::SetCurSongInfo(ISongInfo* songInfo) {
    // The smart pointer releases the former song and holds the new one; null clears it.
    if (songInfo != m_song)
        m_song = songInfo;
    return S_OK;
}

const std::vector<ScriptMember>& CReportPane::ScriptMembers() {
    static const std::vector<ScriptMember> members = {
        {u"QuilVersion", kIdQuilVersion, false},
        {u"QuilLanguage", kIdQuilLanguage, false},
        {u"GetCurSongInfo", kIdGetCurSongInfo, false},
    };
    return members;
}

HRESULT CReportPane::InvokeScript(DISPID id, const ScriptArgs& args, VARIANT* result) {
    // None of the members takes arguments, so one check serves all of them and leaves result
    // untouched on failure.
    HRESULT hr = args.Expect(0);
    if (FAILED(hr))
        return hr;
    result->vt = VT_BSTR;
    // A null BSTR is a valid empty string, so result stays well formed even for an unknown id.
    result->bstrVal = nullptr;
    switch (id) {
        case kIdQuilVersion:
            return BstrOut(kQuilVersion, &result->bstrVal);
        case kIdQuilLanguage:
            return BstrOut(u"en-US", &result->bstrVal);
        case kIdGetCurSongInfo:
            return GetCurSongInfo(&result->bstrVal);
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}

HRESULT CReportPane::GetCurSongInfo(BSTR* retStr) {
    std::u16string text;
    // A getter that fails leaves its value empty but keeps the label:
    // "id:7;name:Rain;singer:Ann;album:;lyricurl:".
    if (m_song) {
        // The report page expects the song's identifier in "id".
        text = u"id:" + Field(m_song, &ISongInfo::get_SongID) + u";name:" +
               Field(m_song, &ISongInfo::get_SongTitle) + u";singer:" +
               Field(m_song, &ISongInfo::get_SongArtists) + u";album:" +
               Field(m_song, &ISongInfo::get_SongAlbum) + u";lyricurl:" +
               Field(m_song, &ISongInfo::get_LyricURL);
    }
    if (retStr)
        BstrOut(text, retStr);
    return S_OK;
}

void CReportPane::OnDocumentComplete(IDispatch* browser, VARIANT* url) {
    CComPtr<IUnknown> control, other;
    if (!browser || FAILED(AtlAxGetControl(m_hWnd, &control)))
        return;
    // COM guarantees one IUnknown pointer per object, so only pointers obtained for that interface
    // can be compared for identity.
    browser->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&other));
    // Frames complete too; only the page itself counts.
    if (other != control || !url || url->vt != VT_BSTR || !url->bstrVal ||
        std::u16string_view(url->bstrVal, SysStringLen(url->bstrVal)) !=
            std::u16string_view(m_blankUrl, m_blankUrl.Length()))
        return;
    std::u16string tip;
    // If no localized text is found, the key itself is shown. The tip is escaped below so that its
    // characters cannot act as markup.
    if (!QueryText(u"lyric_report_url_error_tip", &tip))
        tip = u"lyric_report_url_error_tip";
    WriteDocumentHtml(m_hWnd, u"<html><body><center>" + HtmlEscape(tip) + u"</center></body></html>");
}

void CReportPane::OnNavigateError(IDispatch*, VARIANT*, VARIANT*, VARIANT*, VARIANT_BOOL* cancel) {
    if (cancel)
        *cancel = VARIANT_TRUE;
    // The failed address is not kept, so the tip appears whenever the page itself completes as
    // blank, not only after an error.
    Navigate(m_blankUrl);
}
