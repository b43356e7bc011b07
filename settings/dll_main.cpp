// Entry points of libsettings.so for activation through the manifest.
#include "platform/com/objbase.h"
#include "settings/app_settings.h"

VIREOLA_COM_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // Just this one class is served; for any other, *ppv is already null. The riid names an
    // interface of the class object, not of AppSettings.
    if (rclsid != CLSID_AppSettings)
        return CLASS_E_CLASSNOTAVAILABLE;
    return vireola::settings::GetAppSettingsClassObject(riid, ppv);
}

VIREOLA_COM_EXPORT HRESULT DllCanUnloadNow() {
    return vireola::settings::CanUnloadNow();
}
