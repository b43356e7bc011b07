/*
 * Stands in for the two page hosts so that window code can be tested without a web engine. The
 * calls a window makes are mostly turned into lines of text in `calls`, which the test compares,
 * while public fields such as failCreate, blank and takeKeys choose the answers. CreateBrowserWnd
 * of both hosts goes through MakePage, which makes a small real child window and keeps it in
 * `page`. The Fire methods work in the other direction, handing an event to the sinks that the
 * window under test has advised.
 */
#include "testing/fake_page_hosts.h"

#include "platform/base/utf.h"
#include "platform/com/task_text.h"
#include "platform/ui/ui_test.h"
#include "platform/ui/winuser.h"

namespace vireola::testing {
namespace {

LRESULT CALLBACK PageProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The page a host makes under the parent, kept in *page and handed out; none when told to fail.
HRESULT MakePage(HWND parent, bool fail, HWND* page, HWND* out) {
    // A commanded failure returns before anything is written, so *page and *out keep their earlier
    // values.
    if (fail)
        return E_FAIL;
    ui::test::RegisterTestClass(u"FakePage", PageProc, 0);
    *page = CreateWindowExW(0, u"FakePage", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, nullptr,
                            nullptr, nullptr);
    if (out)
        *out = *page;
    return *page ? S_OK : E_FAIL;
}

// A null BSTR is a legal empty string, so it is logged as one: Navigate(nullptr) leaves "navigate
// " with its trailing space.
std::string Text(BSTR text) {
    return text ? Utf16ToUtf8(text) : std::string();
}

template <class T>
CComPtr<CComObject<T>> MakeObject() {
    // CreateInstance returns an object with a reference count of zero; the CComPtr built from it
    // takes the first reference, so no Release is owed here.
    CComObject<T>* object = nullptr;
    CComObject<T>::CreateInstance(&object);
    return CComPtr<CComObject<T>>(object);
}

}  // namespace

CComPtr<CComObject<FakeBrowserHost>> FakeBrowserHost::Make() {
    return MakeObject<FakeBrowserHost>();
}

HRESULT FakeBrowserHost::CreateBrowserWnd(BSTR url, HWND parentHWND, HWND* browerHWND) {
    calls.push_back("create " + Text(url));
    return MakePage(parentHWND, failCreate, &page, browerHWND);
}

HRESULT FakeBrowserHost::TranslateAccelerator(tagMSG* msg) {
    // For a key message wParam is the virtual key code, so Enter (0x0D) is logged as "key 13"; a
    // null message gives "key 0".
    calls.push_back("key " + std::to_string(msg ? msg->wParam : 0));
    return takeKeys ? S_OK : S_FALSE;
}

HRESULT FakeBrowserHost::Navigate(BSTR url) {
    calls.push_back("navigate " + Text(url));
    return S_OK;
}

HRESULT FakeBrowserHost::GoBack() {
    calls.push_back("back");
    return S_OK;
}

HRESULT FakeBrowserHost::GoForward() {
    calls.push_back("forward");
    return S_OK;
}

HRESULT FakeBrowserHost::Refresh() {
    calls.push_back("refresh");
    return S_OK;
}

HRESULT FakeBrowserHost::IsBlankPage(LONG* bBlank) {
    if (!bBlank)
        return S_FALSE;
    *bBlank = blank;
    return S_OK;
}

HRESULT FakeBrowserHost::GetFavSongListInBrowser(SAFEARRAY** songInfos) {
    if (!songInfos)
        return E_POINTER;
    // With no favourites *songInfos is left unwritten, so the caller must test for S_FALSE before
    // using it.
    if (favorites.GetCount() == 0)
        return S_FALSE;
    // The caller gets its own array, with a reference added for each element, and must destroy it;
    // `favorites` stays as the test filled it.
    return SafeArrayCopy(favorites.m_psa, songInfos);
}

void FakeBrowserHost::FireFavorite() {
    FireEach<IQuilBrowserEvents>([](IQuilBrowserEvents* sink) { sink->OnDoFavorite(); });
}

void FakeBrowserHost::FireLogin() {
    FireEach<IQuilBrowserEvents>([](IQuilBrowserEvents* sink) { sink->OnDoLogin(); });
}

void FakeBrowserHost::FireDocumentComplete() {
    FireEach<IQuilBrowserEvents>([](IQuilBrowserEvents* sink) { sink->OnDocumentComplete(); });
}

void FakeBrowserHost::FireNavigateError() {
    FireEach<IQuilBrowserEvents>([](IQuilBrowserEvents* sink) { sink->OnNavigateError(); });
}

int FakeBrowserHost::Sinks() {
    int count = 0;
    // Unadvising can leave an empty slot in the vector, so its size is not the number of sinks:
    // three slots with the middle one null count as 2.
    for (int i = 0; i < m_vec.GetSize(); ++i)
        count += m_vec.GetAt(i) != nullptr;
    return count;
}

CComPtr<CComObject<FakeReportHost>> FakeReportHost::Make() {
    return MakeObject<FakeReportHost>();
}

HRESULT FakeReportHost::CreateBrowserWnd(BSTR, HWND parentHWND, HWND* browerHWND) {
    calls.push_back("create");
    return MakePage(parentHWND, failCreate, &page, browerHWND);
}

HRESULT FakeReportHost::TranslateAccelerator(tagMSG*) {
    return S_FALSE;
}

HRESULT FakeReportHost::SetCurSongInfo(ISongInfo* songInfo) {
    // Holds a reference until the next call replaces it; a null song drops it.
    song = songInfo;
    LPWSTR title = nullptr;
    if (songInfo)
        songInfo->get_SongTitle(&title);
    calls.push_back(songInfo ? "song " + Utf16ToUtf8(TakeTaskText(title)) : "song none");
    return S_OK;
}

HRESULT FakeReportHost::Navigate(BSTR url) {
    calls.push_back("navigate " + Text(url));
    return S_OK;
}

HRESULT FakeReportHost::Quit() {
    calls.push_back("quit");
    return S_OK;
}

}  // namespace vireola::testing
