/*
 * Exercises the settings objects through their COM interfaces: values, login, texts, service
 * addresses, the skin stream and the class factory. The fixture creates one IAppSettings and calls
 * Init on a temporary folder; the tests then fetch sub-objects from it and check result codes as
 * well as values. State is shared by the whole process, so objects made elsewhere see the same
 * values and each test has to end with Uninit. Some tests call Uninit midway and read again to
 * show that a value outlives it.
 */
#include "settings/app_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <thread>

#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "settings/settings_state.h"
#include "settings/tests/temp_folder.h"

namespace vireola::settings {
namespace {

// Owns an interface pointer the way callers hold them; released at scope end.
template <class T>
class Ref {
public:
    Ref() = default;
    ~Ref() {
        if (p_)
            p_->Release();
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    // Hands out the slot without releasing what it holds, so a Ref is filled once; a second
    // successful fill would lose the first reference.
    T** operator&() { return &p_; }
    T* operator->() const { return p_; }
    T* get() const { return p_; }

private:
    T* p_ = nullptr;
};

// Takes a task-allocated text and frees it.
std::u16string Take(LPWSTR text) {
    // A null text turns into "<null>", so a check against the empty text tells the two apart.
    std::u16string copy = text ? std::u16string(text) : std::u16string(u"<null>");
    CoTaskMemFree(text);
    return copy;
}

// Gives each test a store of its own. temp_ is declared before settings_, so the settings object
// is released before the folder object is destroyed.
class AppSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateAppSettings(&settings_), S_OK);
        ASSERT_EQ(settings_->Init(Utf8ToUtf16(temp_.path()).c_str()), S_OK);
    }
    void TearDown() override {
        settings_->Uninit();
        // The environment belongs to the process, so an override left set would reach the tests
        // that run after this one.
        unsetenv("VIREOLA_SERVICE_URL");
        unsetenv("VIREOLA_SKIN");
    }

    testing::TempFolder temp_;
    Ref<IAppSettings> settings_;
};

// Two threads write through objects of their own, made and released in each round, while the
// fixture's object stays alive. The final values must come from a writer's last round and be
// visible through a third object.
TEST_F(AppSettingsTest, ObjectsOnTwoThreadsShareOneState) {
    auto writer = [](int first) {
        for (int i = first; i < first + 50; ++i) {
            Ref<IAppSettings> settings;
            Ref<IUserStateSettings> state;
            // A failed ASSERT returns from the lambda only, so it ends this writer while the other
            // thread goes on.
            ASSERT_EQ(CreateAppSettings(&settings), S_OK);
            ASSERT_EQ(settings->GetUserStateSettings(&state), S_OK);
            ASSERT_EQ(state->put_Volume(i), S_OK);
            ASSERT_EQ(state->put_LastAddFolder(Utf8ToUtf16("/music/" + std::to_string(i)).c_str()), S_OK);
        }
    };
    std::thread a(writer, 0);
    std::thread b(writer, 100);
    a.join();
    b.join();

    Ref<IUserStateSettings> state;
    ASSERT_EQ(settings_->GetUserStateSettings(&state), S_OK);
    LONG volume = -1;
    ASSERT_EQ(state->get_Volume(&volume), S_OK);
    // The writers count 0 to 49 and 100 to 149, so the last put of either is 49 or 149. Volume and
    // folder are separate puts and may end up from different threads, so they are checked apart.
    EXPECT_TRUE(volume == 49 || volume == 149) << volume;
    LPWSTR folder = nullptr;
    ASSERT_EQ(state->get_LastAddFolder(&folder), S_OK);
    std::string last = Utf16ToUtf8(Take(folder));
    EXPECT_TRUE(last == "/music/49" || last == "/music/149") << last;

    // What the threads stored is in the file too.
    settings_->Uninit();
    // The sub-object fetched before Uninit has to stay usable after it.
    LONG reread = -1;
    ASSERT_EQ(state->get_Volume(&reread), S_OK);
    EXPECT_EQ(reread, volume);
}

TEST_F(AppSettingsTest, ValuesGoInAndComeBackThroughEverySubObject) {
    Ref<IUserStateSettings> user;
    Ref<IOptionSettings> options;
    Ref<IAppStateSettings> app;
    ASSERT_EQ(settings_->GetUserStateSettings(&user), S_OK);
    ASSERT_EQ(settings_->GetOptionSettings(&options), S_OK);
    ASSERT_EQ(settings_->GetAppStateSettings(&app), S_OK);

    LONG value = -1;
    ASSERT_EQ(user->get_PlayMode(&value), S_OK);
    // Nothing has been stored yet, so 3 here and 14 below are the defaults.
    EXPECT_EQ(value, 3);
    ASSERT_EQ(options->get_WindowLyricFontSize(&value), S_OK);
    EXPECT_EQ(value, 14);
    LPWSTR text = nullptr;
    ASSERT_EQ(options->get_DownloadFolder(&text), S_OK);
    std::u16string folder = Take(text);
    EXPECT_TRUE(folder.ends_with(u"/VireolaDownload/")) << Utf16ToUtf8(folder);

    // Written for one window only; the read of APPSETTINGS_WINDOW_MAIN further down must still
    // give 0, which shows that the index selects separate values.
    ASSERT_EQ(user->put_WindowExtra1(APPSETTINGS_WINDOW_DESKTOP_LYRIC, 1), S_OK);
    ASSERT_EQ(user->put_EqBand(9, -6), S_OK);
    ASSERT_EQ(options->put_ScreenLyricFont(nullptr), S_OK);  // null is the empty text
    // CloseToTray and GeneralField3 are one option.
    ASSERT_EQ(options->put_GeneralField3(1), S_OK);
    ASSERT_EQ(app->put_ShowAdvertWindow(1), S_OK);

    ASSERT_EQ(user->get_WindowExtra1(APPSETTINGS_WINDOW_DESKTOP_LYRIC, &value), S_OK);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(user->get_WindowExtra1(APPSETTINGS_WINDOW_MAIN, &value), S_OK);
    EXPECT_EQ(value, 0);
    ASSERT_EQ(user->get_EqBand(9, &value), S_OK);
    EXPECT_EQ(value, -6);
    ASSERT_EQ(options->get_ScreenLyricFont(&text), S_OK);
    EXPECT_EQ(Take(text), u"");
    ASSERT_EQ(options->get_CloseToTray(&value), S_OK);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(app->get_ShowAdvertWindow(&value), S_OK);
    EXPECT_EQ(value, 1);
}

TEST_F(AppSettingsTest, FailedCallsLeaveTheCallersValue) {
    Ref<IUserStateSettings> user;
    ASSERT_EQ(settings_->GetUserStateSettings(&user), S_OK);
    LONG value = 77;
    // The count is the first index past the end, so this checks the upper bound; the -1 calls
    // check the lower one. The 77 shows that a failed get wrote nothing.
    EXPECT_EQ(user->get_WindowLeft(APPSETTINGS_WINDOW_COUNT, &value), E_INVALIDARG);
    EXPECT_EQ(user->get_EqBand(-1, &value), E_INVALIDARG);
    EXPECT_EQ(user->put_WindowTop(-1, 5), E_INVALIDARG);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(user->get_Volume(nullptr), E_POINTER);
    EXPECT_EQ(settings_->GetOptionSettings(nullptr), E_POINTER);

    LPWSTR a = nullptr, b = nullptr, c = nullptr;
    // One null out-pointer fails the whole call before the others are filled: a stays null, so the
    // caller has no text to free.
    EXPECT_EQ(user->get_LoginInfo(&a, &b, &c, nullptr, &value), E_POINTER);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(value, 77);
}

TEST_F(AppSettingsTest, SavedLoginIsKeptAsOneUnit) {
    Ref<IUserStateSettings> user;
    ASSERT_EQ(settings_->GetUserStateSettings(&user), S_OK);
    ASSERT_EQ(user->put_LoginInfo(u"service", u"token-1", u"42", u"Ann", 1), S_OK);
    // Uninit comes between put and get, so all five parts have to survive it, not just sit in the
    // object that took them.
    settings_->Uninit();

    LPWSTR type = nullptr, token = nullptr, id = nullptr, name = nullptr;
    LONG automatic = 0;
    ASSERT_EQ(user->get_LoginInfo(&type, &token, &id, &name, &automatic), S_OK);
    EXPECT_EQ(Take(type), u"service");
    EXPECT_EQ(Take(token), u"token-1");
    EXPECT_EQ(Take(id), u"42");
    EXPECT_EQ(Take(name), u"Ann");
    EXPECT_EQ(automatic, 1);
}

// Where the desktop keeps no MIME defaults (no xdg-mime on the path) the default-player calls say so,
// and the association state an upgrade carries is the stored flag.
TEST_F(AppSettingsTest, WithoutDesktopDefaultsTheAssociationStateIsAStoredFlag) {
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    // The temporary folder holds no xdg-mime, so the search of the path finds none. With no
    // current desktop named either, SetDefaultPlayerModern has nothing to start and gives S_FALSE.
    setenv("PATH", temp_.path().c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
    Ref<IAppStateSettings> app;
    ASSERT_EQ(settings_->GetAppStateSettings(&app), S_OK);
    const HRESULT unsupported = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    LONG is_default = -1;
    EXPECT_EQ(app->IsDefaultPlayer(&is_default), unsupported);
    EXPECT_EQ(app->SetDefaultPlayer(), unsupported);
    EXPECT_EQ(app->ClearDefaultPlayer(), unsupported);
    EXPECT_EQ(app->SetDefaultPlayerModern(), S_FALSE);

    LPWSTR state = nullptr;
    ASSERT_EQ(app->GetAssociationState(&state), S_OK);
    EXPECT_EQ(Take(state), u"default_player=0");
    ASSERT_EQ(app->SetAssociationState(u"default_player=1"), S_OK);
    ASSERT_EQ(app->GetAssociationState(&state), S_OK);
    EXPECT_EQ(Take(state), u"default_player=1");
    // The text is matched exactly: a flag other than 0 or 1 and even a trailing space are refused.
    for (LPCWSTR bad : {u"", u"default_player=2", u"default_player=1 "})
        EXPECT_EQ(app->SetAssociationState(bad), E_INVALIDARG);
    EXPECT_EQ(app->SetAssociationState(nullptr), E_INVALIDARG);
    setenv("PATH", path.c_str(), 1);
}

TEST_F(AppSettingsTest, UnknownTextKeysGiveSFalseAndTheKeyItself) {
    Ref<IResourceSettings> resources;
    ASSERT_EQ(settings_->GetResourceSettings(&resources), S_OK);
    LPWSTR text = nullptr;
    ASSERT_EQ(resources->GetText(u"menu_play_text", &text), S_OK);
    EXPECT_EQ(Take(text), u"Play");
    // S_FALSE is still a success code: the text is allocated and has to be freed. Getting the key
    // back lets callers pass literal text, such as the file filter below, through the same call.
    ASSERT_EQ(resources->GetText(u"no_such_text", &text), S_FALSE);
    EXPECT_EQ(Take(text), u"no_such_text");
    ASSERT_EQ(resources->GetText(u"*.mp3;*.wav", &text), S_FALSE);
    EXPECT_EQ(Take(text), u"*.mp3;*.wav");
    EXPECT_EQ(resources->GetText(nullptr, &text), E_INVALIDARG);
    EXPECT_EQ(resources->GetText(u"menu_play_text", nullptr), E_POINTER);
    ASSERT_EQ(resources->GetLanguage(&text), S_OK);
    EXPECT_EQ(Take(text), u"en-US");
}

// Follows the order in which a base address is chosen: a valid environment override, then a valid
// stored address, then the shipped one. The variable takes effect on objects that already exist.
TEST_F(AppSettingsTest, ServiceAddressesFollowTheBaseAndItsOverride) {
    Ref<IResourceSettings> resources;
    ASSERT_EQ(settings_->GetResourceSettings(&resources), S_OK);
    LPWSTR url = nullptr;

    EXPECT_EQ(settings_->put_ServiceBaseUrl(u"file:///etc"), E_INVALIDARG);
    ASSERT_EQ(settings_->put_ServiceBaseUrl(u"https://stored.example/api/"), S_OK);
    ASSERT_EQ(resources->GetUrl(u"user_logout_url", &url), S_OK);
    // The stored base ends in a slash and is joined without doubling it; the override below has
    // none and gets one. This address keeps its %s places for the caller, while the login address
    // comes with product and version filled in.
    EXPECT_EQ(Take(url), u"https://stored.example/api/user/logout?product=%s&ver=%s");
    ASSERT_EQ(resources->GetUrl(u"user_login_url", &url), S_OK);
    EXPECT_EQ(Take(url), u"https://stored.example/api/user/login?product=Vireola&ver=1.0.6.40");

    setenv("VIREOLA_SERVICE_URL", "http://127.0.0.1:39017", 1);
    ASSERT_EQ(resources->GetUrl(u"feedback_url", &url), S_OK);
    EXPECT_EQ(Take(url), u"http://127.0.0.1:39017/report?");
    ASSERT_EQ(settings_->get_ServiceBaseUrl(&url), S_OK);
    EXPECT_EQ(Take(url), u"http://127.0.0.1:39017");

    // An override that is no service address is ignored.
    setenv("VIREOLA_SERVICE_URL", "javascript:alert(1)", 1);
    ASSERT_EQ(resources->GetUrl(u"song_info_request_url", &url), S_OK);
    EXPECT_EQ(Take(url), u"https://stored.example/api/song/info?songid=%s");

    // A stored address that is none (the store was edited) gives way to the shipped one.
    unsetenv("VIREOLA_SERVICE_URL");
    // Put goes straight to the shared state, because put_ServiceBaseUrl refuses an address like
    // this one.
    ASSERT_EQ(SettingsState::Instance().Put("service_base_url", std::u16string(u"javascript:x")), S_OK);
    ASSERT_EQ(resources->GetUrl(u"main_adinfo_url", &url), S_OK);
    EXPECT_EQ(Take(url), u"https://service.vireola.example/ad/window");

    // Unlike GetText, an unknown address key gives the empty text, not the key.
    ASSERT_EQ(resources->GetUrl(u"no_such_url", &url), S_FALSE);
    EXPECT_EQ(Take(url), u"");
}

TEST_F(AppSettingsTest, SkinPackageIsASeekableStreamOverTheFile) {
    Ref<IResourceSettings> resources;
    ASSERT_EQ(settings_->GetResourceSettings(&resources), S_OK);
    std::string path = temp_.path() + "/my skin.zip";
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before it is opened. There are 18: four for the signature and 14 for the rest.
    std::ofstream(path, std::ios::binary) << "PK\x03\x04 package bytes";
    setenv("VIREOLA_SKIN", path.c_str(), 1);

    Ref<IStream> stream;
    ASSERT_EQ(resources->GetSkinPackage(&stream), S_OK);
    STATSTG stat;
    // STATFLAG_NONAME leaves the name out, so there is no text to free.
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 18u);
    LARGE_INTEGER back;
    back.QuadPart = -5;
    ULARGE_INTEGER position;
    // Five bytes back from the end: 18 - 5 = 13, which leaves "bytes" to read.
    ASSERT_EQ(stream->Seek(back, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 13u);
    char bytes[16] = {};
    ULONG read = 0;
    EXPECT_EQ(stream->Read(bytes, sizeof bytes, &read), S_FALSE);  // short read at the end
    EXPECT_EQ(std::string(bytes, read), "bytes");
    back.QuadPart = -1;
    EXPECT_TRUE(FAILED(stream->Seek(back, STREAM_SEEK_SET, nullptr)));
    // Starts at 1 so that the check below proves the refused write set it to 0.
    ULONG written = 1;
    EXPECT_EQ(stream->Write("x", 1, &written), STG_E_ACCESSDENIED);
    EXPECT_EQ(written, 0u);

    setenv("VIREOLA_SKIN", (temp_.path() + "/missing.zip").c_str(), 1);
    Ref<IStream> none;
    EXPECT_EQ(resources->GetSkinPackage(&none), STG_E_FILENOTFOUND);
    EXPECT_EQ(none.get(), nullptr);
}

TEST_F(AppSettingsTest, TheClassAnswersOnlyItsOwnInterfaces) {
    // Starts as a non-null value, so the check shows that a failed query clears the pointer.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(settings_->QueryInterface(__uuidof(IUserStateSettings), &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);

    Ref<IClassFactory> factory;
    ASSERT_EQ(GetAppSettingsClassObject(__uuidof(IClassFactory), reinterpret_cast<void**>(&factory)), S_OK);
    Ref<IAppSettings> made;
    // An outer object is refused and made stays null, so the same Ref can be filled by the next
    // call.
    EXPECT_EQ(
        factory->CreateInstance(settings_.get(), __uuidof(IAppSettings), reinterpret_cast<void**>(&made)),
        CLASS_E_NOAGGREGATION);
    ASSERT_EQ(factory->CreateInstance(nullptr, __uuidof(IAppSettings), reinterpret_cast<void**>(&made)),
              S_OK);
    EXPECT_EQ(CanUnloadNow(), S_FALSE);  // objects are alive
}

}  // namespace
}  // namespace vireola::settings
