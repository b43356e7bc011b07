// The WinHttpRequest object: IWinHttpRequest and its events IWinHttpRequestEvents.
//
// Differs from Windows:
// - No apartments: events fire on the thread that runs the exchange. For an asynchronous Open that
//   is a thread of the object's own; for a synchronous one, the thread that calls Send. A sink on a
//   user-interface thread copies what it needs and posts it to its window.
// - The class is served by the COM server libwinhttp_request.so, listed in the manifest like every
//   other class, so CoCreateInstance(CLSID_WinHttpRequest) finds it whether or not the program
//   links this library; CreateWinHttpRequest makes one directly.
// - IDispatch answers no names (there are no type libraries); call the interface methods.
// - Only http and https, also for redirects; TLS peers are always verified (SslErrorIgnoreFlags is
//   refused); SetClientCertificate answers E_NOTIMPL; SetAutoLogonPolicy is accepted and kept
//   (credentials are only sent when SetCredentials gave them). Proxy settings come from the
//   environment (http_proxy, https_proxy, no_proxy) unless SetProxy says otherwise.
// - Response text is decoded by the answer's charset: a byte-order mark first, then the
//   Content-Type charset (through iconv), UTF-8 otherwise.
// - Releasing the last reference aborts a running exchange.
// - An added option, WinHttpRequestOption_KeepResponseBody (VT_BOOL, default VARIANT_TRUE): set to
//   VARIANT_FALSE before Send, the body reaches the events only and is not kept, so answers larger
//   than memory can be received; ResponseBody, ResponseText and ResponseStream then give an empty
//   body.
// - An added option, WinHttpRequestOption_MaxResponseBody (VT_I4, bytes, default and most
//   kMaxResponseBody of http_engine.h): a kept body larger than this fails the exchange with
//   ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW.
#pragma once

#include "platform/com/oaidl.h"
#include "platform/winhttp/winhttp.h"

typedef LONG HTTPREQUEST_PROXY_SETTING;
#define HTTPREQUEST_PROXYSETTING_DEFAULT 0x00000000
#define HTTPREQUEST_PROXYSETTING_PRECONFIG 0x00000000
#define HTTPREQUEST_PROXYSETTING_DIRECT 0x00000001
#define HTTPREQUEST_PROXYSETTING_PROXY 0x00000002

typedef LONG HTTPREQUEST_SETCREDENTIALS_FLAGS;
#define HTTPREQUEST_SETCREDENTIALS_FOR_SERVER 0x00000000
#define HTTPREQUEST_SETCREDENTIALS_FOR_PROXY 0x00000001

typedef enum WinHttpRequestOption {
    WinHttpRequestOption_UserAgentString = 0,
    WinHttpRequestOption_URL = 1,
    WinHttpRequestOption_URLCodePage = 2,
    WinHttpRequestOption_EscapePercentInURL = 3,
    WinHttpRequestOption_SslErrorIgnoreFlags = 4,
    WinHttpRequestOption_SelectCertificate = 5,
    WinHttpRequestOption_EnableRedirects = 6,
    WinHttpRequestOption_UrlEscapeDisable = 7,
    WinHttpRequestOption_UrlEscapeDisableQuery = 8,
    WinHttpRequestOption_SecureProtocols = 9,
    WinHttpRequestOption_EnableTracing = 10,
    WinHttpRequestOption_RevertImpersonationOverSsl = 11,
    WinHttpRequestOption_EnableHttpsToHttpRedirects = 12,
    WinHttpRequestOption_EnablePassportAuthentication = 13,
    WinHttpRequestOption_MaxAutomaticRedirects = 14,
    WinHttpRequestOption_MaxResponseHeaderSize = 15,
    WinHttpRequestOption_MaxResponseDrainSize = 16,
    WinHttpRequestOption_EnableHttp1_1 = 17,
    WinHttpRequestOption_EnableCertificateRevocationCheck = 18,
    WinHttpRequestOption_KeepResponseBody = 0x10000,  // this layer's own, see above
    WinHttpRequestOption_MaxResponseBody = 0x10001,   // this layer's own, see above
} WinHttpRequestOption;

typedef enum WinHttpRequestAutoLogonPolicy {
    AutoLogonPolicy_Always = 0,
    AutoLogonPolicy_OnlyIfBypassProxy = 1,
    AutoLogonPolicy_Never = 2,
} WinHttpRequestAutoLogonPolicy;

struct IWinHttpRequest : IDispatch {
    // ProxyServer and BypassList are text variants (VT_BSTR); others are converted to text.
    virtual HRESULT SetProxy(HTTPREQUEST_PROXY_SETTING ProxySetting, VARIANT ProxyServer,
                             VARIANT BypassList) = 0;
    // After Open. Flags: HTTPREQUEST_SETCREDENTIALS_FOR_SERVER or _FOR_PROXY.
    virtual HRESULT SetCredentials(BSTR UserName, BSTR Password, HTTPREQUEST_SETCREDENTIALS_FLAGS Flags) = 0;
    // Async: a Boolean variant; VT_EMPTY or VT_ERROR (missing) means synchronous.
    virtual HRESULT Open(BSTR Method, BSTR Url, VARIANT Async) = 0;
    virtual HRESULT SetRequestHeader(BSTR Header, BSTR Value) = 0;
    virtual HRESULT GetResponseHeader(BSTR Header, BSTR* Value) = 0;
    virtual HRESULT GetAllResponseHeaders(BSTR* Headers) = 0;
    // Body: VT_BSTR (sent as UTF-8; a null string sends none), VT_ARRAY|VT_UI1 (sent as is), or
    // VT_EMPTY/VT_ERROR/VT_NULL (none).
    virtual HRESULT Send(VARIANT Body) = 0;
    virtual HRESULT get_Status(LONG* Status) = 0;
    virtual HRESULT get_StatusText(BSTR* Status) = 0;
    virtual HRESULT get_ResponseText(BSTR* Body) = 0;
    // VT_ARRAY|VT_UI1 holding the body.
    virtual HRESULT get_ResponseBody(VARIANT* Body) = 0;
    // VT_UNKNOWN holding a read-only IStream over the body, positioned at its start.
    virtual HRESULT get_ResponseStream(VARIANT* Body) = 0;
    virtual HRESULT get_Option(WinHttpRequestOption Option, VARIANT* Value) = 0;
    virtual HRESULT put_Option(WinHttpRequestOption Option, VARIANT Value) = 0;
    // Timeout in seconds (-1 or missing: for ever). *Succeeded is VARIANT_TRUE once the answer is
    // complete, VARIANT_FALSE when the time ran out. A failed exchange answers its failure.
    virtual HRESULT WaitForResponse(VARIANT Timeout, VARIANT_BOOL* Succeeded) = 0;
    virtual HRESULT Abort() = 0;
    // Milliseconds; 0 or -1 waits for ever.
    virtual HRESULT SetTimeouts(LONG ResolveTimeout, LONG ConnectTimeout, LONG SendTimeout,
                                LONG ReceiveTimeout) = 0;
    virtual HRESULT SetClientCertificate(BSTR ClientCertificate) = 0;
    virtual HRESULT SetAutoLogonPolicy(WinHttpRequestAutoLogonPolicy AutoLogonPolicy) = 0;
};
VIREOLA_DEFINE_UUID(IWinHttpRequest, "016fe2ec-b2c8-45f8-b23b-39e53a75396b");
VIREOLA_GUID_CONST(IID_IWinHttpRequest, "016fe2ec-b2c8-45f8-b23b-39e53a75396b");

// Sinks are asked for this interface when they advise. The data array belongs to the caller and is
// valid during the call only.
struct IWinHttpRequestEvents : IUnknown {
    virtual void OnResponseStart(LONG Status, BSTR ContentType) = 0;
    virtual void OnResponseDataAvailable(SAFEARRAY** Data) = 0;
    virtual void OnResponseFinished() = 0;
    virtual void OnError(LONG ErrorNumber, BSTR ErrorDescription) = 0;
};
VIREOLA_DEFINE_UUID(IWinHttpRequestEvents, "f97f4e15-b787-4212-80d1-d380cbbf982e");
VIREOLA_GUID_CONST(IID_IWinHttpRequestEvents, "f97f4e15-b787-4212-80d1-d380cbbf982e");

struct WinHttpRequest;
VIREOLA_DEFINE_UUID(WinHttpRequest, "2087c2f4-2cef-4953-a8ab-66779b670495");
VIREOLA_GUID_CONST(CLSID_WinHttpRequest, "2087c2f4-2cef-4953-a8ab-66779b670495");

// Makes a new request object and asks it for `riid`. E_POINTER for a null ppv.
HRESULT CreateWinHttpRequest(REFIID riid, void** ppv);
// The class object of WinHttpRequest (a static object), asked for `riid`; what the server hands out.
HRESULT GetWinHttpRequestClassObject(REFIID riid, void** ppv);
