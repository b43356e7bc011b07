#include "platform/winhttp/urlmon.h"

#include <string>

#include "platform/base/utf.h"
#include "platform/winhttp/url_head.h"

HRESULT WINAPI IsValidURL(IBindCtx*, LPCWSTR szURL, DWORD) {
    if (!szURL)
        return E_INVALIDARG;
    std::string url = vireola::Utf16ToUtf8(szURL);
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F)
            return S_FALSE;
    vireola::winhttp::UrlHead head;
    if (!vireola::winhttp::ParseUrlHead(url, &head) || head.host.empty())
        return S_FALSE;
    return head.scheme == "http" || head.scheme == "https" ? S_OK : S_FALSE;
}
