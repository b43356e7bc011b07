// The frame every request class of the online service shares: the URL template read from Settings at
// creation, one request at a time sent through a fresh CWinHttpRequest, the answer read and kept, and
// the outcome told to the listeners as ready states and error events.
//
// Threads: one lock (the object's) guards the request, its id and the results; it is never held while
// a listener is called or while an exchange is dropped (dropping one waits for its thread). Ready
// states 1 and 2 fire on the caller's thread; the answer is handled on the HTTP layer's thread,
// unless it arrives before ready state 2 was told, in which case the caller's thread handles it right
// after. Each request has an id from a counter; events of a replaced request are ignored.
#pragma once

#include <memory>
#include <string>

#include "common/http_event_sink.h"
#include "common/win_http_request.h"
#include "platform/atl/atlcom.h"

namespace vireola::casual {

// The largest answer each kind of request takes, by what its answer can be; a larger one is cut off
// as a failed exchange (and said on the diagnostics area "net").
inline constexpr size_t kStatusAnswerBytes = size_t(64) << 10;  // a status, a song's link, an advert
inline constexpr size_t kLyricAnswerBytes = size_t(2) << 20;    // a lyric text, the links of a search
inline constexpr size_t kListAnswerBytes = size_t(8) << 20;     // up to kMaxAnswerItems channels or songs

// What a class does when a request ends without an answer it can use.
struct Reactions {
    bool errorOnInvalidUrl;
    bool errorOnUnreadable;
    bool errorOnTransport;
    bool readyFourOnTransport;
};

struct Answer {
    std::u16string text;
    CComPtr<IStream> stream;  // only for classes that keep it
};

class CRequestFrame : public HttpEventTarget {
public:
    void OnHttpFinished(UINT32 id) override;
    void OnHttpError(UINT32 id, LONG number, BSTR description) override;

protected:
    CRequestFrame(const Reactions& reactions, size_t maxAnswerBytes);
    virtual ~CRequestFrame();

    // The object's pieces the frame needs.
    virtual void LockObject() = 0;
    virtual void UnlockObject() = 0;
    virtual void FireReadyState(LONG state) = 0;
    virtual void FireError() = 0;
    // Under the lock: forget the results of the last request.
    virtual void ClearResults() = 0;
    // Under the lock: read the answer into the results; false when it cannot be read.
    virtual bool ReadAnswer(const Answer& answer) = 0;
    virtual bool KeepsStream() const { return false; }

    // Copies the Settings template of `key`; 0xFFFFFFFF when Settings cannot be reached. A missing
    // key leaves the template empty (every request is then an invalid URL).
    HRESULT LoadUrlTemplate(LPCWSTR key);

    // Drops the last request and its results, then fires ready state 1. Returns the new request's id.
    UINT32 BeginRequest();
    // Sends request `id` unless another one began meanwhile: an invalid `url` (empty, not an absolute
    // http or https address) ends with the class's reaction to an invalid URL, a failure of the HTTP
    // wrapper as a failed exchange. `postBody` non-null sends a form POST.
    void SendRequest(UINT32 id, const std::u16string& url, const std::u16string* postBody = nullptr);
    // Ends request `id` as a failed exchange.
    void FailRequest(UINT32 id);
    // Drops the last request and its results without an event.
    void ClearRequest();
    // The release of the object: no event of an exchange reaches it afterwards.
    void ShutdownFrame();

    bool IsCurrent(UINT32 id);

    // Held by each request method for its whole call: a listener may let the object go in an event
    // fired on the caller's thread (ready states 1 and 2, or an end handled there), and the method
    // still runs to its end on a live object.
    class KeepAlive {
    public:
        explicit KeepAlive(CRequestFrame& frame) : m_frame(frame), m_pinned(frame.TryPin()) {}
        ~KeepAlive() {
            if (m_pinned)
                m_frame.Unpin();
        }
        KeepAlive(const KeepAlive&) = delete;
        KeepAlive& operator=(const KeepAlive&) = delete;

    private:
        CRequestFrame& m_frame;
        const bool m_pinned;
    };

    std::u16string m_template;
    std::u16string m_url;  // the last composed request address, under the lock

private:
    class Guard;
    enum class Phase { kIdle, kSending, kSent, kDone };
    enum class Outcome { kNone, kFinished, kFailed };

    // Marks request `id` over and takes its exchange; false when it was over or replaced already.
    bool EndRequest(UINT32 id, std::shared_ptr<CWinHttpRequest>* http);
    void Settle(UINT32 id, Outcome outcome);
    void Handle(UINT32 id, Outcome outcome);
    void Transport(UINT32 id);
    std::shared_ptr<CWinHttpRequest> TakeHttp();

    const Reactions m_reactions;
    const size_t m_maxAnswerBytes;
    std::shared_ptr<HttpEventLink> m_link;
    std::shared_ptr<CWinHttpRequest> m_http;
    DWORD m_cookie = 0;
    UINT32 m_requestId = 0;
    Phase m_phase = Phase::kIdle;
    Outcome m_deferred = Outcome::kNone;
};

// The ATL plumbing of a request class T that fires Events: the object root, its class and its one
// connection point. T lists its interfaces and its connection point in its maps.
template <class T, class Events, const CLSID* pclsid>
class ATL_NO_VTABLE CRequestObject : public CComObjectRootEx<CComMultiThreadModel>,
                                     public CComCoClass<T, pclsid>,
                                     public IConnectionPointContainerImpl<T>,
                                     public IConnectionPointImpl<T, &__uuidof(Events)>,
                                     public CRequestFrame {
public:
    CRequestObject(const Reactions& reactions, size_t maxAnswerBytes)
        : CRequestFrame(reactions, maxAnswerBytes) {}

    void FinalRelease() {
        ShutdownFrame();
        // The listeners that never unadvised.
        for (IUnknown*& sink : this->m_vec) {
            if (IUnknown* s = sink) {
                sink = nullptr;
                s->Release();
            }
        }
    }

    bool TryPin() override { return TryAddRef(this->m_dwRef); }
    void Unpin() override { static_cast<T*>(this)->GetUnknown()->Release(); }

protected:
    void LockObject() override { this->Lock(); }
    void UnlockObject() override { this->Unlock(); }

    template <class F>
    void Fire(F&& call) {
        this->template FireEach<Events>(call);
    }
};

}  // namespace vireola::casual
