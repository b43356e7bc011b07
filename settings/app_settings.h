// The Settings objects: IAppSettings and its four sub-objects over the shared SettingsState.
#pragma once

#include "interfaces/app_settings.h"

namespace vireola::settings {

// A new IAppSettings object with one reference for the caller; E_POINTER for a null out-pointer.
HRESULT CreateAppSettings(IAppSettings** out);

// The class object of AppSettings (IClassFactory, CLASS_E_NOAGGREGATION for an outer object).
HRESULT GetAppSettingsClassObject(REFIID riid, void** ppv);

// S_OK when no object or lock of the library is alive and the store is closed.
HRESULT CanUnloadNow();

}  // namespace vireola::settings
