// The Settings library as every deliverable reaches it: by class identifier through the manifest.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <thread>

#include "interfaces/app_settings.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "settings/tests/temp_folder.h"

namespace {

// RTLD_NOLOAD gives a handle only if the library is loaded already, so asking doesn't load it.
// That handle counts as a reference and has to be closed, or the check itself would keep the
// library in memory.
bool LibraryLoaded() {
    void* handle = dlopen(SETTINGS_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

HRESULT Create(IAppSettings** settings) {
    return CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER, IID_IAppSettings,
                            reinterpret_cast<void**>(settings));
}

// Releases the settings object before it uses the state object, so a sub-object has to work
// without the object it came from.
HRESULT PutVolume(LONG volume) {
    IAppSettings* settings = nullptr;
    HRESULT hr = Create(&settings);
    if (FAILED(hr))
        return hr;
    IUserStateSettings* state = nullptr;
    hr = settings->GetUserStateSettings(&state);
    settings->Release();
    if (FAILED(hr))
        return hr;
    hr = state->put_Volume(volume);
    state->Release();
    return hr;
}

// Gives -1 when any step fails, which can't be taken for the 23 the test stores.
LONG GetVolume() {
    LONG volume = -1;
    IAppSettings* settings = nullptr;
    if (FAILED(Create(&settings)))
        return volume;
    IUserStateSettings* state = nullptr;
    if (SUCCEEDED(settings->GetUserStateSettings(&state))) {
        state->get_Volume(&volume);
        state->Release();
    }
    settings->Release();
    return volume;
}

TEST(SettingsManifestTest, ObjectsMadeByClassIdentifierShareStateAndTheLibraryUnloadsAfterUninit) {
    vireola::settings::testing::TempFolder temp;
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ASSERT_EQ(VireolaLoadActivationManifest(nullptr), S_OK);
    // Reading the manifest alone must not load the library; the first Create does.
    EXPECT_FALSE(LibraryLoaded());

    IAppSettings* owner = nullptr;
    ASSERT_EQ(Create(&owner), S_OK);
    EXPECT_TRUE(LibraryLoaded());
    ASSERT_EQ(owner->Init(vireola::Utf8ToUtf16(temp.path() + "/Configurations.db").c_str()), S_OK);

    // Asking for any other interface of the class fails.
    IUserStateSettings* wrong = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER, IID_IUserStateSettings,
                               reinterpret_cast<void**>(&wrong)),
              E_NOINTERFACE);

    HRESULT written = E_FAIL;
    std::thread worker([&] { written = PutVolume(23); });
    worker.join();
    ASSERT_EQ(written, S_OK);
    EXPECT_EQ(GetVolume(), 23);

    // The open store keeps the library loaded even when no object is left.
    owner->Release();
    // A delay of 0 asks for the unload at once, so the check that follows needs no waiting.
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_TRUE(LibraryLoaded());

    ASSERT_EQ(Create(&owner), S_OK);
    // The store was opened through an object that is gone; a new one can close it because the
    // state is shared.
    owner->Uninit();
    owner->Release();
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_FALSE(LibraryLoaded());

    // A fresh load reads what was stored.
    ASSERT_EQ(Create(&owner), S_OK);
    // The first Init named the file and this one names its folder; both lead to the same store, or
    // 23 would not come back.
    ASSERT_EQ(owner->Init(vireola::Utf8ToUtf16(temp.path()).c_str()), S_OK);
    EXPECT_EQ(GetVolume(), 23);
    owner->Uninit();
    owner->Release();
    CoFreeUnusedLibrariesEx(0, 0);
    CoUninitialize();
}

}  // namespace
