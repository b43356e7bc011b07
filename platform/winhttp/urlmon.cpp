#include "platform/winhttp/urlmon.h"

#include <curl/curl.h>
#include <strings.h>

#include <string>

#include "platform/base/utf.h"

HRESULT WINAPI IsValidURL(IBindCtx*, LPCWSTR szURL, DWORD) {
    if (!szURL)
        return E_INVALIDARG;
    std::string url = vireola::Utf16ToUtf8(szURL);
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F)
            return S_FALSE;
    // The host follows the two slashes at once; the URL parser would also take "http:///host".
    const size_t slashes = url.find("://");
    if (slashes == std::string::npos || url.size() == slashes + 3 || url[slashes + 3] == '/')
        return S_FALSE;
    CURLU* u = curl_url();
    if (!u)
        return S_FALSE;
    bool valid = false;
    // No default scheme: "host/path" is not an absolute address.
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host)
            valid = strcasecmp(scheme, "http") == 0 || strcasecmp(scheme, "https") == 0;
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(u);
    return valid ? S_OK : S_FALSE;
}
