#include "bedrock/feedback_mgr.h"

#include <exception>

#include "bedrock/feedback_url.h"
#include "common/win_http_request.h"
#include "platform/com/objbase.h"

CFeedbackMgr::CFeedbackMgr() : CThread(0) {}

CFeedbackMgr::~CFeedbackMgr() {
    Stop(INFINITE);
    std::lock_guard guard(m_queueLock);
    m_queue.clear();
}

HRESULT CFeedbackMgr::FinalConstruct() {
    // Only the whole object may run: the worker calls through the object's virtual table.
    Start();
    return S_OK;
}

void CFeedbackMgr::FinalRelease() {
    // Before any part of the object is taken down.
    Stop(INFINITE);
}

HRESULT CFeedbackMgr::ConfigFeedbackUrl(LPCWSTR feedbackURL) {
    ObjectLock lock(this);
    std::u16string url = feedbackURL ? std::u16string(feedbackURL) : std::u16string();
    std::lock_guard guard(m_urlLock);
    m_baseUrl.swap(url);
    return S_OK;
}

HRESULT CFeedbackMgr::AddFeedbackObject(IFeedbacker* feedbacker) {
    if (!feedbacker)
        return E_POINTER;
    ObjectLock lock(this);
    if (BaseUrl().empty())
        return S_OK;  // nothing is reported before the program configured where to
    std::lock_guard guard(m_queueLock);
    m_queue.emplace_back(feedbacker);
    return S_OK;
}

HRESULT CFeedbackMgr::GetFeedbackTemplate(LPWSTR* url) {
    if (!url)
        return E_POINTER;
    ObjectLock lock(this);
    _timeb now;
    _ftime(&now);
    std::u16string text =
        vireola::bedrock::BuildFeedbackUrl(BaseUrl(), vireola::bedrock::ProcessFeedbackIdentity(), now);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::char_traits<char16_t>::copy(copy, text.c_str(), text.size() + 1);
    *url = copy;
    return S_OK;
}

std::u16string CFeedbackMgr::BaseUrl() {
    std::lock_guard guard(m_urlLock);
    return m_baseUrl;
}

CComPtr<IFeedbacker> CFeedbackMgr::TakeReady() {
    std::lock_guard guard(m_queueLock);
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if ((*it)->IsReadyToCommitFeedbackContent()) {
            CComPtr<IFeedbacker> ready = *it;
            m_queue.erase(it);
            return ready;
        }
    }
    return nullptr;
}

DWORD CFeedbackMgr::Run() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    while (!WaitForStop(kRoundMs)) {
        if (BaseUrl().empty())
            continue;
        if (CComPtr<IFeedbacker> ready = TakeReady())
            Send(ready);
    }
    CoUninitialize();
    return 0;
}

void CFeedbackMgr::Send(IFeedbacker* feedbacker) {
    _timeb now;
    _ftime(&now);
    std::u16string url =
        vireola::bedrock::BuildFeedbackUrl(BaseUrl(), vireola::bedrock::ProcessFeedbackIdentity(), now);
    LPWSTR content = nullptr;
    if (SUCCEEDED(feedbacker->GetFeedbackContent(&content)) && content)
        url += content;
    CoTaskMemFree(content);
    try {
        std::shared_ptr<CWinHttpRequest> request = CWinHttpRequest::Create();
        request->Open(u"GET", url.c_str(), true);
        // The answer tells nothing: none of it is kept.
        request->SetKeepResponseBody(false);
        request->Send(nullptr);
        // Short waits, so a stop request ends a slow exchange at once instead of after its answer.
        while (!request->WaitForResponse(0)) {
            if (WaitForStop(10)) {
                request->Abort();
                break;
            }
        }
    } catch (const std::exception&) {
        // A report that cannot be sent is dropped; there is no retry.
    } catch (const CAtlException&) {
    }
}

OBJECT_ENTRY_AUTO(CLSID_FeedbackMgr, CFeedbackMgr)
