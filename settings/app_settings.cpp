/*
 * Serves the player's stored settings, interface texts, service addresses and default-player
 * switch as COM objects. A class factory makes the root object, which hands out a fresh object for
 * user state, application state, resources or options on request. Those objects declare no data of
 * their own: stored values go through the one SettingsState of the process, so two objects see the
 * same values, and Init or Uninit on one root affects them all. Texts are returned as
 * CoTaskMemAlloc copies that the caller frees. CanUnloadNow ties the module's life to the object
 * count and to the store being closed.
 */
#include "settings/app_settings.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "settings/com_object.h"
#include "settings/default_player.h"
#include "settings/setting_table.h"
#include "settings/settings_state.h"
#include "settings/skin_package.h"
#include "settings/text_table.h"
#include "settings/url_table.h"

namespace vireola::settings {
namespace {

SettingsState& State() {
    return SettingsState::Instance();
}

// The caller owns the copy and frees it with CoTaskMemFree. A view need not end in a zero, so room
// for one is added and it is written by hand: three characters take (3 + 1) * 2 = 8 bytes. Empty
// text gives an allocated empty string, not null. The out pointer must already be checked, and it
// stays untouched when memory runs out.
HRESULT CopyOut(std::u16string_view text, LPWSTR* out) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
    copy[text.size()] = u'\0';
    *out = copy;
    return S_OK;
}

// Null becomes empty text, so a reader of the store cannot tell a null that was put from an empty
// string.
std::u16string TextIn(LPCWSTR text) {
    return text ? std::u16string(text) : std::u16string();
}

HRESULT GetLongOut(std::string_view name, LONG* out) {
    if (!out)
        return E_POINTER;
    return State().GetLong(name, out);
}

// The value is read into a local first, so a failed read leaves the caller's pointer untouched and
// nothing allocated.
HRESULT GetTextOut(std::string_view name, LPWSTR* out) {
    if (!out)
        return E_POINTER;
    std::u16string text;
    HRESULT hr = State().GetText(name, &text);
    return FAILED(hr) ? hr : CopyOut(text, out);
}

// The index is not checked here. It becomes part of the setting's name, and the caller gets
// whatever the state answers for that name.
HRESULT PutIndexed(std::string_view name, LONG index, LONG value) {
    return State().Put(IndexedName(name, index), value);
}

HRESULT GetIndexed(std::string_view name, LONG index, LONG* out) {
    return GetLongOut(IndexedName(name, index), out);
}

// Properties are a put and then a get over one stored value.
#define LONG_PROPERTY(Name, key)               \
    HRESULT put_##Name(LONG value) override {  \
        return State().Put(key, value);        \
    }                                          \
    HRESULT get_##Name(LONG* value) override { \
        return GetLongOut(key, value);         \
    }
// Name and index together pick the stored value, so put_EqBand(3, v) and get_EqBand(3, &v) meet at
// the name built from eq_band and 3.
#define INDEXED_PROPERTY(Name, key)                        \
    HRESULT put_##Name(LONG index, LONG value) override {  \
        return PutIndexed(key, index, value);              \
    }                                                      \
    HRESULT get_##Name(LONG index, LONG* value) override { \
        return GetIndexed(key, index, value);              \
    }
#define TEXT_PROPERTY(Name, key)                 \
    HRESULT put_##Name(LPCWSTR value) override { \
        return State().Put(key, TextIn(value));  \
    }                                            \
    HRESULT get_##Name(LPWSTR* value) override { \
        return GetTextOut(key, value);           \
    }

// The macros write out both methods of a property. The login is spelled out by hand because its
// five values travel together.
class UserStateSettings : public ComObject<IUserStateSettings> {
public:
    LONG_PROPERTY(Volume, "volume")
    LONG_PROPERTY(Mute, "mute")
    LONG_PROPERTY(PlayMode, "play_mode")
    LONG_PROPERTY(EqEnabled, "eq_enabled")
    INDEXED_PROPERTY(EqBand, "eq_band")
    LONG_PROPERTY(EqPreamp, "eq_preamp")
    INDEXED_PROPERTY(WindowLeft, "window_left")
    INDEXED_PROPERTY(WindowTop, "window_top")
    INDEXED_PROPERTY(WindowWidth, "window_width")
    INDEXED_PROPERTY(WindowHeight, "window_height")
    INDEXED_PROPERTY(WindowExtra1, "window_extra1")
    INDEXED_PROPERTY(WindowExtra2, "window_extra2")
    LONG_PROPERTY(MainWindowState, "main_window_state")
    TEXT_PROPERTY(LastFilesFolder, "last_files_folder")
    TEXT_PROPERTY(LastAddFolder, "last_add_folder")
    LONG_PROPERTY(LastAdvertTime, "last_advert_time")

    HRESULT put_LoginInfo(LPCWSTR accountType, LPCWSTR userToken, LPCWSTR userId, LPCWSTR userName,
                          LONG autoLogin) override {
        // The five values go to the state as one batch rather than as five puts. Null texts are
        // stored as empty ones.
        return State().PutAll({{"login_account_type", TextIn(accountType)},
                               {"login_user_token", TextIn(userToken)},
                               {"login_user_id", TextIn(userId)},
                               {"login_user_name", TextIn(userName)},
                               {"login_auto", autoLogin}});
    }

    HRESULT get_LoginInfo(LPWSTR* accountType, LPWSTR* userToken, LPWSTR* userId, LPWSTR* userName,
                          LONG* autoLogin) override {
        // The pointers are checked before anything is read, so a bad call allocates nothing.
        if (!accountType || !userToken || !userId || !userName || !autoLogin)
            return E_POINTER;
        const char* names[] = {"login_account_type", "login_user_token", "login_user_id", "login_user_name"};
        // The copies are collected here and handed over only when the whole login has been read,
        // so the caller gets five values or none. The null start values matter for the cleanup
        // below.
        LPWSTR texts[4] = {};
        LONG automatic = 0;
        HRESULT hr = State().GetLong("login_auto", &automatic);
        // The loop stops at the first failure and keeps its code.
        for (int i = 0; i < 4 && SUCCEEDED(hr); ++i)
            hr = GetTextOut(names[i], &texts[i]);
        if (FAILED(hr)) {
            // If the third text fails, the first two entries hold copies and the last two are
            // still null, which CoTaskMemFree accepts.
            for (LPWSTR text : texts)
                CoTaskMemFree(text);
            return hr;
        }
        *accountType = texts[0];
        *userToken = texts[1];
        *userId = texts[2];
        *userName = texts[3];
        *autoLogin = automatic;
        return S_OK;
    }
};

class AppStateSettings : public ComObject<IAppStateSettings> {
public:
    // The desktop's own page of default applications, where one is known.
    HRESULT SetDefaultPlayerModern() override {
        return OpenDesktopDefaultsSettings(DefaultPlayer::FromEnvironment().desktops);
    }
    // The defaults the player replaces are recorded (and stored) before anything changes, so that
    // clearing can give them back.
    HRESULT SetDefaultPlayer() override {
        const DefaultPlayer player(DefaultPlayer::FromEnvironment());
        std::u16string record;
        // The record already stored is read first and passed on to RecordDefaults, so a repeated
        // call starts from the earlier record and not from a blank one.
        HRESULT hr = State().GetText("default_player_previous", &record);
        if (SUCCEEDED(hr))
            hr = player.RecordDefaults(&record);
        if (SUCCEEDED(hr))
            hr = State().Put("default_player_previous", record);
        if (SUCCEEDED(hr))
            hr = player.MakeDefault();
        // The flag is written last, so it is not set when recording or taking over the defaults
        // has failed.
        if (SUCCEEDED(hr))
            hr = State().Put("default_player", LONG{1});
        return hr;
    }
    // Restoring comes before the record is emptied. If it fails, the record and the flag stay
    // stored and the call can be repeated.
    HRESULT ClearDefaultPlayer() override {
        const DefaultPlayer player(DefaultPlayer::FromEnvironment());
        std::u16string record;
        HRESULT hr = State().GetText("default_player_previous", &record);
        if (SUCCEEDED(hr))
            hr = player.Restore(record);
        if (SUCCEEDED(hr))
            hr = State().PutAll({{"default_player_previous", std::u16string()}, {"default_player", LONG{0}}});
        return hr;
    }
    HRESULT IsDefaultPlayer(LONG* isDefault) override {
        return DefaultPlayer(DefaultPlayer::FromEnvironment()).IsDefault(isDefault);
    }
    // The four install and uninstall calls report success without touching the desktop or the
    // store, so a recorded set of defaults and the flag survive them.
    HRESULT RegisterOnInstall() override { return S_OK; }
    HRESULT RegisterOnInstallNt6() override { return S_OK; }
    HRESULT UnregisterOnUninstall() override { return S_OK; }
    HRESULT UnregisterOnUninstallNt6() override { return S_OK; }

    // The desktop's state where it keeps defaults, else the stored flag.
    HRESULT GetAssociationState(LPWSTR* state) override {
        if (!state)
            return E_POINTER;
        LONG flag = 0;
        HRESULT hr = IsDefaultPlayer(&flag);
        // Just this one error means that the desktop keeps no defaults and the stored flag has to
        // answer. Other failures go back to the caller instead of being hidden behind a flag that
        // may be out of date.
        if (hr == HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED))
            hr = State().GetLong("default_player", &flag);
        if (FAILED(hr))
            return hr;
        return CopyOut(flag ? kDefault : kNotDefault, state);
    }
    HRESULT SetAssociationState(LPCWSTR state) override {
        // A null state becomes an empty view, which matches neither text and ends in E_INVALIDARG.
        std::u16string_view text = state ? std::u16string_view(state) : std::u16string_view();
        // The comparison is exact: default_player=1 with a trailing space is refused.
        if (text == kDefault) {
            const HRESULT hr = SetDefaultPlayer();
            // Where the desktop keeps no defaults, storing the flag is enough, because
            // GetAssociationState falls back to it in the same case.
            return hr == HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED) ? State().Put("default_player", LONG{1})
                                                                 : hr;
        }
        if (text == kNotDefault)
            return State().Put("default_player", LONG{0});
        return E_INVALIDARG;
    }

    LONG_PROPERTY(GeneralField1, "general_field1")
    LONG_PROPERTY(ShowAdvertWindow, "show_advert_window")

private:
    // GetAssociationState returns these same texts that SetAssociationState accepts, so a state
    // that was read can be passed back as it is. Changing one changes both directions.
    static constexpr std::u16string_view kDefault = u"default_player=1";
    static constexpr std::u16string_view kNotDefault = u"default_player=0";
};

// The base address GetUrl builds on: VIREOLA_SERVICE_URL when it is a valid one, else the stored one.
std::u16string ServiceBaseUrl() {
    // The environment is read anew on each call. A variable that is unset, empty or not a valid
    // base address falls through to the stored one.
    const char* configured = std::getenv("VIREOLA_SERVICE_URL");
    if (configured && *configured) {
        std::u16string url = Utf8ToUtf16(configured);
        if (IsServiceBaseUrl(url))
            return url;
    }
    // The result is not looked at, since the text itself is judged next; one that does not pass
    // leads on to the built-in default.
    std::u16string stored;
    State().GetText("service_base_url", &stored);
    if (IsServiceBaseUrl(stored))
        return stored;
    // The store is a file outside the program's control; an address it holds is checked like any other.
    return std::get<std::u16string>(DefaultValue(*FindSetting("service_base_url")));
}

class ResourceSettings : public ComObject<IResourceSettings> {
public:
    HRESULT GetLanguage(LPWSTR* language) override {
        if (!language)
            return E_POINTER;
        return CopyOut(ActiveLanguage().code, language);
    }
    HRESULT GetSkinPackage(IStream** stream) override {
        return OpenReadOnlyFileStream(SkinPackagePath(), stream);
    }
    HRESULT GetText(LPCWSTR key, LPWSTR* text) override {
        if (!text)
            return E_POINTER;
        if (!key)
            return E_INVALIDARG;
        std::u16string_view wanted(key);
        // The key is looked up in the language active at the time of the call, so the same key can
        // give another text after the language changes.
        if (const std::u16string_view* found = FindText(ActiveLanguage(), wanted))
            return CopyOut(*found, text);
        // An unknown key comes back as its own text with S_FALSE. SUCCEEDED is true for that, so a
        // caller that must know whether the text exists has to compare with S_OK.
        HRESULT hr = CopyOut(wanted, text);
        return FAILED(hr) ? hr : S_FALSE;
    }
    HRESULT GetUrl(LPCWSTR key, LPWSTR* url) override {
        if (!url)
            return E_POINTER;
        if (!key)
            return E_INVALIDARG;
        std::optional<std::u16string> composed = ComposeUrl(ServiceBaseUrl(), key);
        HRESULT hr = CopyOut(composed ? *composed : std::u16string(), url);
        // The condition covers both tests: a composed address gives S_OK, a key without one gives
        // empty text and S_FALSE, and a failed copy gives its error in either case.
        return FAILED(hr) || composed ? hr : S_FALSE;
    }
};

// CloseToTray and GeneralField3 share the key close_to_tray, so a put through one is what the
// other reads.
class OptionSettings : public ComObject<IOptionSettings> {
public:
    LONG_PROPERTY(AutoPlayOnStart, "auto_play_on_start")
    LONG_PROPERTY(CloseToTray, "close_to_tray")
    LONG_PROPERTY(GeneralField3, "close_to_tray")
    LONG_PROPERTY(ScreenLyricVisible, "screen_lyric_visible")
    TEXT_PROPERTY(ScreenLyricFont, "screen_lyric_font")
    LONG_PROPERTY(ScreenLyricColorProfile, "screen_lyric_color_profile")
    LONG_PROPERTY(ScreenLyricLines, "screen_lyric_lines")
    TEXT_PROPERTY(WindowLyricFont, "window_lyric_font")
    LONG_PROPERTY(WindowLyricFontSize, "window_lyric_font_size")
    LONG_PROPERTY(WindowLyricColorScheme, "window_lyric_color_scheme")
    LONG_PROPERTY(AutoCheckUpdate, "auto_check_update")
    LONG_PROPERTY(MaxDownloadingTaskCount, "max_downloading_task_count")
    LONG_PROPERTY(AutoDownloadLyric, "auto_download_lyric")
    TEXT_PROPERTY(DownloadFolder, "download_folder")
    LONG_PROPERTY(DownloadNameRule, "download_name_rule")
};

// The nothrow form turns lack of memory into a result code instead of an exception crossing the
// COM boundary, and leaves the out pointer null. The callers count on the new object starting with
// one reference, which becomes theirs.
template <class Object, class Interface>
HRESULT MakeInto(Interface** out) {
    if (!out)
        return E_POINTER;
    *out = new (std::nothrow) Object;
    return *out ? S_OK : E_OUTOFMEMORY;
}

class AppSettingsObject : public ComObject<IAppSettings> {
public:
    HRESULT Init(LPCWSTR storePath) override {
        // A null path is passed on as an empty view, so the state alone decides what having no
        // path means.
        return State().Init(storePath ? std::u16string_view(storePath) : std::u16string_view());
    }
    HRESULT Uninit() override { return State().Uninit(); }
    HRESULT put_ServiceBaseUrl(LPCWSTR url) override {
        // A null or invalid address is refused before it reaches the store, and the one stored
        // earlier stays in force.
        if (!url || !IsServiceBaseUrl(url))
            return E_INVALIDARG;
        return State().Put("service_base_url", std::u16string(url));
    }
    HRESULT get_ServiceBaseUrl(LPWSTR* url) override {
        if (!url)
            return E_POINTER;
        // This is the address in effect, not simply the stored one: with a valid
        // VIREOLA_SERVICE_URL set, a get after a put still returns the variable's address.
        return CopyOut(ServiceBaseUrl(), url);
    }
    HRESULT GetUserStateSettings(IUserStateSettings** out) override {
        return MakeInto<UserStateSettings>(out);
    }
    HRESULT GetAppStateSettings(IAppStateSettings** out) override { return MakeInto<AppStateSettings>(out); }
    HRESULT GetResourceSettings(IResourceSettings** out) override { return MakeInto<ResourceSettings>(out); }
    HRESULT GetOptionSettings(IOptionSettings** out) override { return MakeInto<OptionSettings>(out); }
    HRESULT TakeStoreReport(LPWSTR* movedAside, LONG* unsavedBefore) override {
        if (!movedAside || !unsavedBefore)
            return E_POINTER;
        std::string aside;
        bool unsaved = false;
        State().TakeStoreReport(&aside, &unsaved);
        *unsavedBefore = unsaved ? 1 : 0;
        // The path is held as UTF-8 and converted for the caller. An empty path still gives an
        // allocated string that has to be freed.
        return CopyOut(Utf8ToUtf16(aside), movedAside);
    }
};

class AppSettingsFactory : public ComObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        IAppSettings* settings = nullptr;
        HRESULT hr = CreateAppSettings(&settings);
        if (FAILED(hr))
            return hr;
        // QueryInterface takes a reference of its own when it succeeds, so the one from creation
        // is dropped either way. For an unsupported interface that was the last one, and the
        // object goes away here.
        hr = settings->QueryInterface(riid, ppv);
        settings->Release();
        return hr;
    }
    // Locks go into the same count that CanUnloadNow reads, so each TRUE needs a matching FALSE
    // before the module can be unloaded.
    HRESULT LockServer(BOOL lock) override {
        if (lock)
            ModuleCount::Add();
        else
            ModuleCount::Remove();
        return S_OK;
    }
};

}  // namespace

HRESULT CreateAppSettings(IAppSettings** out) {
    return MakeInto<AppSettingsObject>(out);
}

// No class identifier is passed in, so the caller must have matched it before. The factory is
// handed over like the object in CreateInstance: query first, then drop the creation reference.
HRESULT GetAppSettingsClassObject(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = MakeInto<AppSettingsFactory>(&factory);
    if (FAILED(hr))
        return hr;
    hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

// Both conditions must hold for S_OK. With the count at zero but the store still open, the answer
// is S_FALSE until Uninit has closed it, which keeps the module from being unloaded under an open
// store.
HRESULT CanUnloadNow() {
    return ModuleCount::Get() == 0 && !State().is_open() ? S_OK : S_FALSE;
}

}  // namespace vireola::settings
