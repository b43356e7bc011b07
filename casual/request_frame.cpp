#include "casual/request_frame.h"

#include <new>

#include "interfaces/app_settings.h"
#include "platform/base/debug_channel.h"
#include "platform/com/objbase.h"
#include "platform/winhttp/urlmon.h"

namespace vireola::casual {

class CRequestFrame::Guard {
public:
    explicit Guard(CRequestFrame& frame) : m_frame(frame) { m_frame.LockObject(); }
    ~Guard() { m_frame.UnlockObject(); }

private:
    CRequestFrame& m_frame;
};

CRequestFrame::CRequestFrame(const Reactions& reactions, size_t maxAnswerBytes)
    : m_reactions(reactions), m_maxAnswerBytes(maxAnswerBytes), m_link(HttpEventLink::Create(this)) {}

CRequestFrame::~CRequestFrame() {
    m_link->Detach();
}

HRESULT CRequestFrame::LoadUrlTemplate(LPCWSTR key) {
    constexpr HRESULT kNoSettings = static_cast<HRESULT>(0xFFFFFFFF);
    CComPtr<IAppSettings> settings;
    if (FAILED(CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER, IID_IAppSettings,
                                reinterpret_cast<void**>(&settings))) ||
        !settings)
        return kNoSettings;
    CComPtr<IResourceSettings> resources;
    if (FAILED(settings->GetResourceSettings(&resources)) || !resources)
        return kNoSettings;
    LPWSTR url = nullptr;
    resources->GetUrl(key, &url);
    m_template = url ? url : u"";
    CoTaskMemFree(url);
    return S_OK;
}

std::shared_ptr<CWinHttpRequest> CRequestFrame::TakeHttp() {
    if (m_http && m_cookie)
        m_http->Unadvise(m_cookie);
    m_cookie = 0;
    return std::move(m_http);
}

bool CRequestFrame::IsCurrent(UINT32 id) {
    Guard lock(*this);
    return id == m_requestId;
}

UINT32 CRequestFrame::BeginRequest() {
    const UINT32 id = NewHttpExchangeId();
    std::shared_ptr<CWinHttpRequest> old;
    {
        Guard lock(*this);
        old = TakeHttp();
        m_requestId = id;
        m_phase = Phase::kIdle;
        m_deferred = Outcome::kNone;
        m_url.clear();
        ClearResults();
    }
    // Outside the lock: dropping an exchange waits for its thread, which may be waiting for the lock.
    old.reset();
    FireReadyState(1);
    return id;
}

void CRequestFrame::SendRequest(UINT32 id, const std::u16string& url, const std::u16string* postBody) {
    enum class Start { kSent, kInvalid, kFailed } start = Start::kSent;
    std::shared_ptr<CWinHttpRequest> failed;
    {
        Guard lock(*this);
        if (id != m_requestId || m_phase != Phase::kIdle)
            return;
        m_url = url;
        if (url.empty() || IsValidURL(nullptr, url.c_str(), 0) != S_OK) {
            m_phase = Phase::kDone;
            start = Start::kInvalid;
        } else {
            try {
                CComPtr<IUnknown> sink = m_link->NewSink(id);
                if (!sink)
                    throw std::bad_alloc();
                m_http = CWinHttpRequest::Create();
                m_http->SetRequestId(id);
                m_http->SetMaxResponseBody(m_maxAnswerBytes);
                m_http->Open(postBody ? u"POST" : u"GET", url.c_str(), true);
                if (postBody)
                    m_http->SetRequestHeader(u"content-type", u"application/x-www-form-urlencoded");
                m_http->AdviseEvent(sink, m_cookie);
                // An answer that comes before ready state 2 was told waits for it.
                m_phase = Phase::kSending;
                m_http->Send(postBody ? postBody->c_str() : nullptr);
            } catch (...) {
                m_phase = Phase::kDone;
                failed = TakeHttp();
                start = Start::kFailed;
            }
        }
    }
    failed.reset();
    if (start == Start::kInvalid) {
        if (m_reactions.errorOnInvalidUrl && IsCurrent(id))
            FireError();
        return;
    }
    if (start == Start::kFailed) {
        // Nobody would hear of the request otherwise.
        Transport(id);
        return;
    }
    if (IsCurrent(id))
        FireReadyState(2);
    Outcome deferred = Outcome::kNone;
    {
        Guard lock(*this);
        if (id != m_requestId || m_phase != Phase::kSending)
            return;
        m_phase = Phase::kSent;
        std::swap(deferred, m_deferred);
    }
    if (deferred != Outcome::kNone)
        Handle(id, deferred);
}

bool CRequestFrame::EndRequest(UINT32 id, std::shared_ptr<CWinHttpRequest>* http) {
    Guard lock(*this);
    if (id != m_requestId || m_phase == Phase::kDone)
        return false;
    m_phase = Phase::kDone;
    *http = TakeHttp();
    return true;
}

void CRequestFrame::FailRequest(UINT32 id) {
    std::shared_ptr<CWinHttpRequest> http;
    if (!EndRequest(id, &http))
        return;
    http.reset();
    Transport(id);
}

void CRequestFrame::ClearRequest() {
    std::shared_ptr<CWinHttpRequest> old;
    {
        Guard lock(*this);
        old = TakeHttp();
        m_requestId = NewHttpExchangeId();  // an answer on its way is ignored
        m_phase = Phase::kIdle;
        m_deferred = Outcome::kNone;
        m_url.clear();
        ClearResults();
    }
    old.reset();
}

void CRequestFrame::ShutdownFrame() {
    m_link->Detach();
    std::shared_ptr<CWinHttpRequest> old;
    {
        Guard lock(*this);
        old = TakeHttp();
        m_requestId = 0;
        m_phase = Phase::kDone;
        ClearResults();
    }
    old.reset();
}

void CRequestFrame::OnHttpFinished(UINT32 id) {
    Settle(id, Outcome::kFinished);
}

void CRequestFrame::OnHttpError(UINT32 id, LONG, BSTR) {
    Settle(id, Outcome::kFailed);
}

void CRequestFrame::Settle(UINT32 id, Outcome outcome) {
    {
        Guard lock(*this);
        if (id != m_requestId)
            return;
        if (m_phase == Phase::kSending) {
            if (m_deferred == Outcome::kNone)
                m_deferred = outcome;
            return;
        }
        if (m_phase != Phase::kSent)
            return;
    }
    Handle(id, outcome);
}

void CRequestFrame::Handle(UINT32 id, Outcome outcome) {
    std::shared_ptr<CWinHttpRequest> http;
    if (!EndRequest(id, &http))
        return;
    if (outcome == Outcome::kFailed) {
        http.reset();
        Transport(id);
        return;
    }
    if (!IsCurrent(id))
        return;
    FireReadyState(3);
    Answer answer;
    bool got = true;
    try {
        answer.text = http->GetResponseText();
        if (KeepsStream())
            answer.stream = http->GetResponseStream();
    } catch (...) {
        got = false;
    }
    http.reset();
    bool read = false;
    {
        Guard lock(*this);
        if (id != m_requestId)
            return;
        try {
            read = got && ReadAnswer(answer);
        } catch (...) {
            read = false;
        }
    }
    if (!IsCurrent(id))
        return;
    if (read) {
        FireReadyState(4);
        return;
    }
    // Not every request reports an unreadable answer to its listeners: the log always does (without
    // the address, which can carry the listener's token).
    vireola::debug::Trace(vireola::debug::Area::net, "an answer of the online service could not be read (%zu bytes)",
                          answer.text.size());
    if (m_reactions.errorOnUnreadable)
        FireError();
}

void CRequestFrame::Transport(UINT32 id) {
    // A listener may let the request go in its error event: nothing of it is read after that event
    // unless a ready state follows it.
    const bool readyFour = m_reactions.readyFourOnTransport;
    if (m_reactions.errorOnTransport && IsCurrent(id))
        FireError();
    if (readyFour && IsCurrent(id))
        FireReadyState(4);
}

}  // namespace vireola::casual
