// Entry points of libshell_classes.so, the server of the shell's classes for activation through the
// manifest.
#include "platform/com/objbase.h"
#include "platform/shell/shlobj.h"

VIREOLA_COM_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_ProgressDialog)
        return CLASS_E_CLASSNOTAVAILABLE;
    return vireola::shell::GetProgressDialogClassObject(riid, ppv);
}

// The objects live in the shell layer, which this server does not count: it stays loaded, as the
// system's own library would.
VIREOLA_COM_EXPORT HRESULT DllCanUnloadNow() {
    return S_FALSE;
}
