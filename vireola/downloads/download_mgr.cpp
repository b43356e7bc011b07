/*
 * Puts a COM object in front of the program's download view: the methods check or adjust their
 * arguments and hand the work to m_view. FinalConstruct acquires the view and FinalRelease gives
 * it back, so the methods may use m_view only between the two. The settings live in the view or in
 * AutoDownloadLyricFlag, not in the object, so clients with different objects share them.
 */
#include "vireola/downloads/download_mgr.h"

#include <algorithm>

#include "platform/com/objbase.h"
#include "platform/com/task_text.h"

namespace {

// A property's value through its out parameter.
template <class T, class V>
HRESULT GetProperty(T* out, V value) {
    if (!out)
        return E_INVALIDARG;
    *out = static_cast<T>(value);
    return S_OK;
}

}  // namespace

HRESULT CDownloadMgr::FinalConstruct() {
    m_view = CDownloadView::Acquire();
    return S_OK;
}

void CDownloadMgr::FinalRelease() {
    // Pairs one Release with the Acquire; clearing m_view afterwards makes a repeated call
    // harmless.
    if (m_view)
        CDownloadView::Release();
    m_view = nullptr;
}

// The upper bound is applied while the value is still unsigned: 0xFFFFFFFF gives 5, whereas cast
// to LONG first it would be -1 and end as 1. A count of 0 becomes 1.
HRESULT CDownloadMgr::put_MaxDownloadingTaskCount(ULONG count) {
    m_view->m_maxDownloadingTaskCount =
        ClampDownloadingTaskCount(static_cast<LONG>(std::min<ULONG>(count, 5)));
    return S_OK;
}

HRESULT CDownloadMgr::get_MaxDownloadingTaskCount(ULONG* count) {
    return GetProperty(count, m_view->m_maxDownloadingTaskCount);
}

HRESULT CDownloadMgr::put_DefaultDownloadFolder(LPWSTR folder) {
    return m_view->SetDownloadFolder(folder ? folder : u"") ? S_OK : E_FAIL;
}

HRESULT CDownloadMgr::get_DefaultDownloadFolder(LPWSTR* folder) {
    if (!folder)
        return E_INVALIDARG;
    *folder = vireola::TaskTextCopy(m_view->GetDownloadFolder());
    return *folder ? S_OK : E_OUTOFMEMORY;
}

HRESULT CDownloadMgr::put_NameRule(DownloadSongNameRuleEnum rule) {
    m_view->m_nameRule = rule;
    return S_OK;
}

HRESULT CDownloadMgr::get_NameRule(DownloadSongNameRuleEnum* rule) {
    return GetProperty(rule, m_view->m_nameRule);
}

// Any nonzero value, such as -1, is stored as 1.
HRESULT CDownloadMgr::put_AutoDownloadLyric(LONG bAuto) {
    AutoDownloadLyricFlag = bAuto != 0 ? 1 : 0;
    return S_OK;
}

HRESULT CDownloadMgr::get_AutoDownloadLyric(LONG* bAuto) {
    return GetProperty(bAuto, AutoDownloadLyricFlag);
}

HRESULT CDownloadMgr::DownloadSongs(SAFEARRAY* songInfos) {
    if (!songInfos)
        return E_INVALIDARG;
    // S_OK says that the array was handed on, not how many songs were added.
    m_view->AddSongs(songInfos);
    return S_OK;
}

HRESULT CDownloadMgr::DownloadSong(IUnknown* songInfo) {
    if (!songInfo)
        return E_INVALIDARG;
    CComPtr<ISongInfo> song;
    if (HRESULT hr = songInfo->QueryInterface(&song); FAILED(hr))
        return hr;
    return m_view->AddSong(song) ? S_OK : E_FAIL;
}

HRESULT RegisterDownloadMgrClassObject(DWORD* cookie) {
    if (!cookie)
        return E_POINTER;
    CComPtr<IUnknown> factory;
    HRESULT hr = CDownloadMgr::_ClassFactoryCreatorClass::CreateInstance(
        reinterpret_cast<void*>(&CDownloadMgr::_CreatorClass::CreateInstance), IID_IUnknown,
        reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    // The registration keeps its own reference to the factory, so the local one may go at return.
    return CoRegisterClassObject(CLSID_DownloadMgr, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                 cookie);
}
