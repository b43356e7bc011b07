// Entry points of libwinhttp_request.so, the server of the WinHttpRequest class for activation
// through the manifest.
#include "platform/com/objbase.h"
#include "platform/winhttp/httprequest.h"

VIREOLA_COM_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_WinHttpRequest)
        return CLASS_E_CLASSNOTAVAILABLE;
    return GetWinHttpRequestClassObject(riid, ppv);
}

// The objects live in the HTTP layer, which this server does not count: it stays loaded, as the
// system's own library would.
VIREOLA_COM_EXPORT HRESULT DllCanUnloadNow() {
    return S_FALSE;
}
