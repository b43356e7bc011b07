/*
 * Wraps one system HTTP request object in calls that take plain strings and turn failure codes
 * into exceptions. Create makes or adopts the object; a caller then runs Open, sets headers and
 * options, calls Send, and reads the status, headers and body. Arguments are packed into system
 * strings or variants that live for the call. Sink cookies are kept in a set so that the
 * destructor can disconnect what is still advised. EscapeUrlText stands apart and needs no
 * request.
 */
#include "common/win_http_request.h"

#include <algorithm>
#include <cstdarg>
#include <stdexcept>

#include "common/hresult_message.h"
#include "platform/base/codepage.h"
#include "platform/base/format.h"
#include "platform/kernel/error.h"

namespace {

// Formats the message and raises it as std::runtime_error in the thread's ANSI code page.
[[noreturn]] void ThrowFormattedError(LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    std::u16string message = vireola::VFormatW(format, args);
    va_end(args);
    std::string narrow;
    // The first call only measures, the second converts. The length is passed explicitly, so no
    // terminator is counted and the string supplies its own. A message that is empty or cannot be
    // converted leaves the exception text empty.
    int size = WideCharToMultiByte(CP_THREAD_ACP, 0, message.c_str(), static_cast<int>(message.size()),
                                   nullptr, 0, nullptr, nullptr);
    if (size > 0) {
        narrow.resize(static_cast<size_t>(size));
        WideCharToMultiByte(CP_THREAD_ACP, 0, message.c_str(), static_cast<int>(message.size()),
                            narrow.data(), size, nullptr, nullptr);
    }
    throw std::runtime_error(narrow);
}

// The format needs exactly one %s for the system text. The temporary message lives until the end
// of the full expression, so its pointer stays valid while ThrowFormattedError formats it.
void ThrowIfFailed(HRESULT hr, LPCWSTR format) {
    if (FAILED(hr))
        ThrowFormattedError(format, GetHResultMessage(hr).c_str());
}

// A system string for a call; null text stays null, a failed allocation raises.
CComBSTR SystemString(LPCWSTR text) {
    CComBSTR s(text);
    if (text && !s.m_str)
        AtlThrow(E_OUTOFMEMORY);
    return s;
}

}  // namespace

std::shared_ptr<CWinHttpRequest> CWinHttpRequest::Create() {
    CComPtr<IWinHttpRequest> request;
    HRESULT hr = CoCreateInstance(CLSID_WinHttpRequest, nullptr, CLSCTX_INPROC_SERVER, IID_IWinHttpRequest,
                                  reinterpret_cast<void**>(&request));
    ThrowIfFailed(hr, u"Create WinHttpRequest Object Failed: %s");
    return Create(request);
}

std::shared_ptr<CWinHttpRequest> CWinHttpRequest::Create(IWinHttpRequest* request) {
    // E_POINTER is a failure code, so this call does not return and a wrapper is never built
    // around null.
    if (!request)
        ThrowIfFailed(E_POINTER, u"Create WinHttpRequest Object Failed: %s");
    return std::make_shared<CWinHttpRequest>(Token{}, request);
}

// make_shared needs a public constructor; the private Token type keeps outside code on the Create
// functions. The smart pointer takes a reference of its own, so the caller's reference is
// unaffected.
CWinHttpRequest::CWinHttpRequest(Token, IWinHttpRequest* request) : m_request(request) {}

CWinHttpRequest::~CWinHttpRequest() {
    // No sink is called once the wrapper is gone.
    UnadviseAll();
}

void CWinHttpRequest::Open(LPCWSTR verb, LPCWSTR url, bool async) {
    CComBSTR v = SystemString(verb), u = SystemString(url);
    VARIANT flag;
    VariantInit(&flag);
    flag.vt = VT_BOOL;
    // VARIANT_TRUE is -1, not 1, so a C++ bool is mapped rather than cast.
    flag.boolVal = async ? VARIANT_TRUE : VARIANT_FALSE;
    ThrowIfFailed(m_request->Open(v, u, flag), u"CWinHttpRequest::Open Failed: %s");
}

void CWinHttpRequest::SetRequestHeader(LPCWSTR name, LPCWSTR value) {
    CComBSTR n = SystemString(name), v = SystemString(value);
    ThrowIfFailed(m_request->SetRequestHeader(n, v), u"CWinHttpRequest::SetRequestHeader Failed: %s");
}

void CWinHttpRequest::Send(LPCWSTR body) {
    CComBSTR b = SystemString(body);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    // The variant only borrows the string. It is not cleared, because b frees the string when it
    // leaves scope and a VariantClear would free it twice.
    v.bstrVal = b;
    ThrowIfFailed(m_request->Send(v), u"CWinHttpRequest::Send Failed: %s");
}

std::u16string CWinHttpRequest::GetResponseText() {
    CComBSTR text;
    ThrowIfFailed(m_request->get_ResponseText(&text), u"CWinHttpRequest::GetResponseText Failed: %s");
    // Taking the stored length instead of searching for a terminator keeps text that contains null
    // characters whole.
    return text.m_str ? std::u16string(text.m_str, text.Length()) : std::u16string();
}

CComPtr<IStream> CWinHttpRequest::GetResponseStream() {
    CComVariant body;
    ThrowIfFailed(m_request->get_ResponseStream(&body), u"CWinHttpRequest::GetResponseStream Failed: %s");
    CComPtr<IStream> stream;
    // Both variant types hold a COM pointer in the same union slot, and IDispatch derives from
    // IUnknown, so punkVal serves for either. The variant releases its own reference on return,
    // while the stream keeps the one QueryInterface added.
    if ((body.vt == VT_UNKNOWN || body.vt == VT_DISPATCH) && body.punkVal)
        body.punkVal->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream));
    // The result of QueryInterface needs no separate test: a wrong variant type, a null pointer
    // and a refused interface all leave the stream null.
    if (!stream)
        ThrowFormattedError(
            u"CWinHttpRequest::GetResponseStream Failed: Can not convert VARIANT to IStream*!\n");
    return stream;
}

std::u16string CWinHttpRequest::GetResponseHeader(LPCWSTR name) {
    CComBSTR n = SystemString(name), value;
    ThrowIfFailed(m_request->GetResponseHeader(n, &value), u"CWinHttpRequest::GetResponseHeader Failed: %s");
    return value.m_str ? std::u16string(value.m_str, value.Length()) : std::u16string();
}

LONG CWinHttpRequest::GetStatus() {
    LONG status = 0;
    ThrowIfFailed(m_request->get_Status(&status), u"CWinHttpRequest::GetStatus Failed: %s");
    return status;
}

void CWinHttpRequest::Abort() {
    ThrowIfFailed(m_request->Abort(), u"CWinHttpRequest::Abort Failed: %s");
}

bool CWinHttpRequest::WaitForResponse(LONG seconds) {
    VARIANT timeout;
    VariantInit(&timeout);
    timeout.vt = VT_I4;
    timeout.lVal = seconds;
    VARIANT_BOOL succeeded = VARIANT_FALSE;
    HRESULT hr = m_request->WaitForResponse(timeout, &succeeded);
    return FAILED(hr) || succeeded == VARIANT_TRUE;
}

void CWinHttpRequest::SetKeepResponseBody(bool keep) {
    VARIANT flag;
    VariantInit(&flag);
    flag.vt = VT_BOOL;
    flag.boolVal = keep ? VARIANT_TRUE : VARIANT_FALSE;
    ThrowIfFailed(m_request->put_Option(WinHttpRequestOption_KeepResponseBody, flag),
                  u"CWinHttpRequest::SetOption Failed: %s");
}

void CWinHttpRequest::SetMaxResponseBody(size_t bytes) {
    VARIANT limit;
    VariantInit(&limit);
    limit.vt = VT_I4;
    // The option travels as a signed 32-bit value. A limit of 3000000000 is sent as 2147483647; a
    // bare cast would make it negative.
    limit.lVal = static_cast<LONG>(std::min<size_t>(bytes, 0x7FFFFFFF));
    ThrowIfFailed(m_request->put_Option(WinHttpRequestOption_MaxResponseBody, limit),
                  u"CWinHttpRequest::SetOption Failed: %s");
}

void CWinHttpRequest::AdviseEvent(IUnknown* sink, DWORD& cookie) {
    DWORD newCookie = 0;
    ThrowIfFailed(AtlAdvise(m_request, sink, IID_IWinHttpRequestEvents, &newCookie),
                  u"CWinHttpRequest::AdviseEvent Failed: %s");
    // The caller's cookie is written only after the connection succeeded, so a failure leaves it
    // untouched.
    cookie = newCookie;
    m_cookies.insert(newCookie);
}

void CWinHttpRequest::Unadvise(DWORD cookie) {
    AtlUnadvise(m_request, IID_IWinHttpRequestEvents, cookie);
    // Forgetting the cookie keeps UnadviseAll from disconnecting it a second time.
    m_cookies.erase(cookie);
}

void CWinHttpRequest::UnadviseAll() {
    // The set is emptied after the loop, not during it, which would invalidate the iteration. A
    // second call finds nothing to do, so calling this before destruction is harmless.
    for (DWORD cookie : m_cookies)
        AtlUnadvise(m_request, IID_IWinHttpRequestEvents, cookie);
    m_cookies.clear();
}

std::u16string EscapeUrlText(LPCWSTR text) {
    if (!text || !*text)
        return {};
    // Length -1 makes the size include the terminator: "é" gives 3, two UTF-8 bytes and the null.
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string utf8(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr) != size)
        return {};
    utf8.pop_back();  // the terminator

    static const char16_t kHex[] = u"0123456789abcdef";
    std::u16string escaped;
    escaped.reserve(utf8.size() * 3);
    // Unsigned bytes keep the table index c >> 4 within 0 to 15; a signed byte above 0x7F would
    // give a negative index. A space (0x20) becomes "%20", and "é" (C3 A9) becomes "%c3%a9".
    for (unsigned char c : utf8) {
        bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                    std::string_view("!'()*-./:_~").find(static_cast<char>(c)) != std::string_view::npos;
        if (keep) {
            escaped += static_cast<char16_t>(c);
        } else {
            escaped += u'%';
            escaped += kHex[c >> 4];
            escaped += kHex[c & 15];
        }
    }
    return escaped;
}
