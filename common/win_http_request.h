// CWinHttpRequest: the one class every HTTP exchange of the system goes through, over the system's
// WinHttpRequest object. Failing calls raise std::runtime_error whose text names the method and
// carries the system text of the failure code ("CWinHttpRequest::Open Failed: <text>").
//
// A wrapper serves one exchange and is used by one thread; it has no lock. Events reach the advised
// sink on the thread that runs the exchange (see platform/winhttp/httprequest.h).
#pragma once

#include <memory>
#include <set>
#include <string>

#include "platform/atl/atlbase.h"
#include "platform/winhttp/httprequest.h"

class CWinHttpRequest : public std::enable_shared_from_this<CWinHttpRequest> {
    struct Token {};

public:
    // Creates the system request object; raises "Create WinHttpRequest Object Failed: %s".
    static std::shared_ptr<CWinHttpRequest> Create();
    // Wraps a request object made elsewhere (a stand-in in tests). A null `request` raises as Create.
    static std::shared_ptr<CWinHttpRequest> Create(IWinHttpRequest* request);

    CWinHttpRequest(Token, IWinHttpRequest* request);
    ~CWinHttpRequest();
    CWinHttpRequest(const CWinHttpRequest&) = delete;
    CWinHttpRequest& operator=(const CWinHttpRequest&) = delete;

    // String arguments may be null (sent as null system strings). A system string that cannot be
    // allocated raises CAtlException(E_OUTOFMEMORY).
    void Open(LPCWSTR verb, LPCWSTR url, bool async);
    void SetRequestHeader(LPCWSTR name, LPCWSTR value);
    // A null body sends no body.
    void Send(LPCWSTR body);
    std::u16string GetResponseText();
    // The caller holds the one reference of the result.
    CComPtr<IStream> GetResponseStream();
    std::u16string GetResponseHeader(LPCWSTR name);
    LONG GetStatus();
    void Abort();
    // True when the answer is complete or the call itself failed; false when the time ran out.
    // Never raises.
    bool WaitForResponse(LONG seconds);
    // Before Send: false lets the body reach the events only, unkept (for downloads of any size).
    // Raises "CWinHttpRequest::SetOption Failed: %s".
    void SetKeepResponseBody(bool keep);
    // Before Send: the largest answer kept (a larger one fails the exchange and is reported on the
    // diagnostics area "net"). Raises "CWinHttpRequest::SetOption Failed: %s".
    void SetMaxResponseBody(size_t bytes);

    // Connects `sink` (any interface of the sink object) to the request's events and records the
    // cookie. Raises "CWinHttpRequest::AdviseEvent Failed: %s".
    void AdviseEvent(IUnknown* sink, DWORD& cookie);
    // Never raise; a cookie that is not recorded is still tried with the system object.
    void Unadvise(DWORD cookie);
    void UnadviseAll();

    void SetRequestId(UINT32 id) { m_requestId = id; }
    UINT32 GetRequestId() const { return m_requestId; }

private:
    CComPtr<IWinHttpRequest> m_request;
    std::set<DWORD> m_cookies;
    UINT32 m_requestId = 0;
};

// Escapes text for a URL query or a form body: its UTF-8 bytes, ASCII letters, digits and
// ! ' ( ) * - . / : _ ~ kept, every other byte (the percent sign included) as "%" and two
// lower-case hexadecimal digits. Null or empty text gives an empty result.
std::u16string EscapeUrlText(LPCWSTR text);
