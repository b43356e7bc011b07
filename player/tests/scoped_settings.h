// The Settings library registered as the process's AppSettings class, over a store in a fresh
// temporary folder, for tests of objects that read and write the listener's state.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "interfaces/app_settings.h"
#include "platform/atl/atlbase.h"
#include "platform/base/utf.h"
#include "settings/app_settings.h"

namespace vireola::player::testing {

class ScopedSettings {
public:
    ScopedSettings() {
        char pattern[] = "/tmp/player-settings-XXXXXX";
        folder_ = mkdtemp(pattern);
        CComPtr<IUnknown> factory;
        vireola::settings::GetAppSettingsClassObject(IID_IUnknown, reinterpret_cast<void**>(&factory));
        CoRegisterClassObject(CLSID_AppSettings, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
        CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER, IID_IAppSettings,
                         reinterpret_cast<void**>(&app_));
        app_->Init(Utf8ToUtf16(folder_).c_str());
        app_->GetUserStateSettings(&user);
    }
    ~ScopedSettings() {
        user.Release();
        app_->Uninit();
        app_.Release();
        CoRevokeClassObject(cookie_);
        std::filesystem::remove_all(folder_);
    }

    CComPtr<IUserStateSettings> user;

private:
    std::string folder_;
    DWORD cookie_ = 0;
    CComPtr<IAppSettings> app_;
};

}  // namespace vireola::player::testing
