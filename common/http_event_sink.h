// The sink an object advises on its HTTP request (IWinHttpRequestEvents) when the request's events
// come from the HTTP layer's own thread.
//
// The sink holds no reference to its owner, so the owner can be released while an exchange runs; an
// event reaches the owner only while it lives and holds it alive for the call, so the owner may drop
// the exchange or be released from inside the event. Each sink carries the id of its exchange, which
// the owner compares with its current one to ignore events of an exchange it has replaced.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/atl/atlbase.h"
#include "platform/winhttp/httprequest.h"

// What the owner of an HTTP exchange receives, on the HTTP layer's thread.
class HttpEventTarget {
public:
    // Takes a reference to the owner unless it is already going away.
    virtual bool TryPin() = 0;
    virtual void Unpin() = 0;
    virtual void OnHttpStart(UINT32 id, LONG status) {}
    // The data array belongs to the caller and is valid during the call only.
    virtual void OnHttpData(UINT32 id, SAFEARRAY* data) {}
    virtual void OnHttpFinished(UINT32 id) = 0;
    virtual void OnHttpError(UINT32 id, LONG number, BSTR description) = 0;

protected:
    ~HttpEventTarget() = default;
};

class HttpEventLink : public std::enable_shared_from_this<HttpEventLink> {
public:
    static std::shared_ptr<HttpEventLink> Create(HttpEventTarget* target);
    explicit HttpEventLink(HttpEventTarget* target) : m_target(target) {}

    // No event starts reaching the target afterwards (one already running keeps its pin). The owner
    // calls it before its members go.
    void Detach();
    // A new sink for the exchange `id`; null when memory is short.
    CComPtr<IUnknown> NewSink(UINT32 id);

    // The target with a reference, or null once detached or going away.
    HttpEventTarget* Pin();

private:
    std::mutex m_mutex;
    HttpEventTarget* m_target;
};

// Adds a reference to an object's count unless the count is already 0 (the object is going away).
bool TryAddRef(LONG& count);

// A new exchange id from the process's counter; never 0.
UINT32 NewHttpExchangeId();
