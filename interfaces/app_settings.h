// The Settings library: user state, options, application state, language texts, service addresses and
// the skin package, shared by every object of the process and kept in "Configurations.db".
//
// Activation: CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER, IID_IAppSettings).
// Every object of the class shares one state; objects may be created per call on any thread.
// Each process holds its own copy of the values, read when the store opens: what another process of
// the program writes is seen after the next Init or Uninit.
//
// Common rules of the sub-objects:
// - Texts going in are LPCWSTR (null is taken as the empty text); texts coming out are allocated with
//   CoTaskMemAlloc and freed by the caller with CoTaskMemFree.
// - A null out-pointer gives E_POINTER and changes nothing. A failed call leaves *out untouched, so the
//   caller keeps its own default.
// - A put stores the value for every object at once and writes it to the store; when the store cannot
//   be written the put fails and the old value stays. When no store could be opened at all, values live
//   for the session only and puts succeed.
// - Texts longer than 32767 characters are refused with E_INVALIDARG.
// - Indexed properties (window placements, equaliser bands) give E_INVALIDARG for an index out of range.
#pragma once

#include "platform/com/objidl.h"
#include "platform/com/unknwn.h"

// Window indexes of the placement properties.
#define APPSETTINGS_WINDOW_MAIN 0
#define APPSETTINGS_WINDOW_BROWSER 1
#define APPSETTINGS_WINDOW_DESKTOP_LYRIC 3
#define APPSETTINGS_WINDOW_COUNT 8  // valid indexes are 0 .. APPSETTINGS_WINDOW_COUNT - 1

#define APPSETTINGS_EQ_BAND_COUNT 10

struct IUserStateSettings;
struct IAppStateSettings;
struct IResourceSettings;
struct IOptionSettings;

// Persisted state of the listener's session.
struct IUserStateSettings : IUnknown {
    // Volume of the play manager; default 50. Stored as given.
    virtual HRESULT put_Volume(LONG volume) = 0;
    virtual HRESULT get_Volume(LONG* volume) = 0;
    // 0 or non-zero; default 0.
    virtual HRESULT put_Mute(LONG mute) = 0;
    virtual HRESULT get_Mute(LONG* mute) = 0;
    // PlayMode value; default 3 (PLAYLIST_MODE_CIRCLE). Stored as given.
    virtual HRESULT put_PlayMode(LONG mode) = 0;
    virtual HRESULT get_PlayMode(LONG* mode) = 0;
    // Equaliser switch; default 0.
    virtual HRESULT put_EqEnabled(LONG enabled) = 0;
    virtual HRESULT get_EqEnabled(LONG* enabled) = 0;
    // Equaliser band gain in decibels, band 0 (lowest) .. 9; default 0.
    virtual HRESULT put_EqBand(LONG band, LONG gain) = 0;
    virtual HRESULT get_EqBand(LONG band, LONG* gain) = 0;
    // Equaliser pre-amplifier in decibels; default 0.
    virtual HRESULT put_EqPreamp(LONG preamp) = 0;
    virtual HRESULT get_EqPreamp(LONG* preamp) = 0;
    // Window placements by window index (screen pixels); all default 0 (nothing stored).
    virtual HRESULT put_WindowLeft(LONG window, LONG value) = 0;
    virtual HRESULT get_WindowLeft(LONG window, LONG* value) = 0;
    virtual HRESULT put_WindowTop(LONG window, LONG value) = 0;
    virtual HRESULT get_WindowTop(LONG window, LONG* value) = 0;
    virtual HRESULT put_WindowWidth(LONG window, LONG value) = 0;
    virtual HRESULT get_WindowWidth(LONG window, LONG* value) = 0;
    virtual HRESULT put_WindowHeight(LONG window, LONG value) = 0;
    virtual HRESULT get_WindowHeight(LONG window, LONG* value) = 0;
    // Extra1: the window's visible flag; Extra2: a further value of the window. Default 0.
    virtual HRESULT put_WindowExtra1(LONG window, LONG value) = 0;
    virtual HRESULT get_WindowExtra1(LONG window, LONG* value) = 0;
    virtual HRESULT put_WindowExtra2(LONG window, LONG value) = 0;
    virtual HRESULT get_WindowExtra2(LONG window, LONG* value) = 0;
    // State value of the main window kept by the online music window; default 0.
    virtual HRESULT put_MainWindowState(LONG state) = 0;
    virtual HRESULT get_MainWindowState(LONG* state) = 0;
    // Last folders of the open-file and add-folder dialogs; default empty.
    virtual HRESULT put_LastFilesFolder(LPCWSTR folder) = 0;
    virtual HRESULT get_LastFilesFolder(LPWSTR* folder) = 0;
    virtual HRESULT put_LastAddFolder(LPCWSTR folder) = 0;
    virtual HRESULT get_LastAddFolder(LPWSTR* folder) = 0;
    // The saved login, written as one unit. Default: four empty texts and autoLogin 0. The get needs all
    // five pointers (E_POINTER otherwise) and hands out either all four texts or none. The token is kept
    // in a file of its own beside the store, readable by the user alone, never in the store's table.
    virtual HRESULT put_LoginInfo(LPCWSTR accountType, LPCWSTR userToken, LPCWSTR userId, LPCWSTR userName,
                                  LONG autoLogin) = 0;
    virtual HRESULT get_LoginInfo(LPWSTR* accountType, LPWSTR* userToken, LPWSTR* userId, LPWSTR* userName,
                                  LONG* autoLogin) = 0;
    // Time of the last pop-up advertisement, seconds since 1970 (32 bits); default 0.
    virtual HRESULT put_LastAdvertTime(LONG seconds) = 0;
    virtual HRESULT get_LastAdvertTime(LONG* seconds) = 0;
};
VIREOLA_DEFINE_UUID(IUserStateSettings, "faed9290-19ce-45d2-b722-94e1cfd90f45");

// Registration with the desktop and install steps. The install steps succeed without effect (the
// desktop entry is installed with the program). The default player is the desktop's MIME default of
// the audio types the player plays (settings/default_player.h); where the desktop keeps no defaults
// the three default-player calls answer HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED).
struct IAppStateSettings : IUnknown {
    // Opens the desktop's settings of default applications: S_OK when started, S_FALSE when this
    // desktop has none known.
    virtual HRESULT SetDefaultPlayerModern() = 0;
    // Records the defaults it replaces, then makes the player the default; a failure to store the
    // record changes nothing.
    virtual HRESULT SetDefaultPlayer() = 0;
    // Gives back the recorded defaults of the types the player is still the default of.
    virtual HRESULT ClearDefaultPlayer() = 0;
    // 1 when the player is the default of every type it plays.
    virtual HRESULT IsDefaultPlayer(LONG* isDefault) = 0;
    virtual HRESULT RegisterOnInstall() = 0;
    virtual HRESULT RegisterOnInstallNt6() = 0;
    virtual HRESULT UnregisterOnUninstall() = 0;
    virtual HRESULT UnregisterOnUninstallNt6() = 0;
    // The association state as a short ASCII text ("default_player=0" or "default_player=1") that an
    // upgrade carries across; SetAssociationState takes it back (making the player the default again
    // for "default_player=1") and gives E_INVALIDARG for any other text. Where the desktop keeps no
    // defaults the state is a stored flag.
    virtual HRESULT GetAssociationState(LPWSTR* state) = 0;
    virtual HRESULT SetAssociationState(LPCWSTR state) = 0;
    // A general on/off switch of the settings window; default 0.
    virtual HRESULT put_GeneralField1(LONG value) = 0;
    virtual HRESULT get_GeneralField1(LONG* value) = 0;
    // Whether the advertisement window may be shown; default 0.
    virtual HRESULT put_ShowAdvertWindow(LONG value) = 0;
    virtual HRESULT get_ShowAdvertWindow(LONG* value) = 0;
};
VIREOLA_DEFINE_UUID(IAppStateSettings, "92b65ff9-a49c-459f-aa39-4a6f788aec16");

// Language texts, service addresses and the skin package.
struct IResourceSettings : IUnknown {
    // Language code of the user interface ("en-US").
    virtual HRESULT GetLanguage(LPWSTR* language) = 0;
    // A new read-only, seekable stream over the skin package: the file named by the environment variable
    // VIREOLA_SKIN, else "skin.zip" in the program's folder. STG_E_FILENOTFOUND when there is none.
    virtual HRESULT GetSkinPackage(IStream** stream) = 0;
    // The localized text of a key. S_FALSE for a key without a text: *text is then a copy of the key,
    // so a caller may pass texts that need no translation (file patterns) through unchanged.
    virtual HRESULT GetText(LPCWSTR key, LPWSTR* text) = 0;
    // The address or address template of a key. Templates may hold printf placeholders, which the
    // caller fills in; the service's base address in them has any '%' doubled. S_FALSE and an empty
    // text for an unknown key.
    virtual HRESULT GetUrl(LPCWSTR key, LPWSTR* url) = 0;
};
VIREOLA_DEFINE_UUID(IResourceSettings, "5593d5d9-1012-4c19-add6-1d7648dedadb");

// Options of the settings window.
struct IOptionSettings : IUnknown {
    // Start playing when the program starts; default 0.
    virtual HRESULT put_AutoPlayOnStart(LONG value) = 0;
    virtual HRESULT get_AutoPlayOnStart(LONG* value) = 0;
    // Non-zero: the close button hides the program to the notification area; default 0.
    virtual HRESULT put_CloseToTray(LONG value) = 0;
    virtual HRESULT get_CloseToTray(LONG* value) = 0;
    // The same option as CloseToTray under the name the player facade uses.
    virtual HRESULT put_GeneralField3(LONG value) = 0;
    virtual HRESULT get_GeneralField3(LONG* value) = 0;
    // Desktop lyric: visible (default 0), font face (default "DejaVu Sans"), colour profile 0..3
    // (default 0), lines 1 or 2 (default 2).
    virtual HRESULT put_ScreenLyricVisible(LONG value) = 0;
    virtual HRESULT get_ScreenLyricVisible(LONG* value) = 0;
    virtual HRESULT put_ScreenLyricFont(LPCWSTR face) = 0;
    virtual HRESULT get_ScreenLyricFont(LPWSTR* face) = 0;
    virtual HRESULT put_ScreenLyricColorProfile(LONG value) = 0;
    virtual HRESULT get_ScreenLyricColorProfile(LONG* value) = 0;
    virtual HRESULT put_ScreenLyricLines(LONG value) = 0;
    virtual HRESULT get_ScreenLyricLines(LONG* value) = 0;
    // In-window lyric: font face (default "DejaVu Sans"), size (default 14), colour scheme 0..3 (default 0).
    virtual HRESULT put_WindowLyricFont(LPCWSTR face) = 0;
    virtual HRESULT get_WindowLyricFont(LPWSTR* face) = 0;
    virtual HRESULT put_WindowLyricFontSize(LONG value) = 0;
    virtual HRESULT get_WindowLyricFontSize(LONG* value) = 0;
    virtual HRESULT put_WindowLyricColorScheme(LONG value) = 0;
    virtual HRESULT get_WindowLyricColorScheme(LONG* value) = 0;
    // Check for updates at start-up; default 1.
    virtual HRESULT put_AutoCheckUpdate(LONG value) = 0;
    virtual HRESULT get_AutoCheckUpdate(LONG* value) = 0;
    // Downloads: running tasks (default 1), fetch lyrics too (default 1), folder (default: the music
    // folder followed by "VireolaDownload/"), file naming rule (default 2, title - artist).
    virtual HRESULT put_MaxDownloadingTaskCount(LONG value) = 0;
    virtual HRESULT get_MaxDownloadingTaskCount(LONG* value) = 0;
    virtual HRESULT put_AutoDownloadLyric(LONG value) = 0;
    virtual HRESULT get_AutoDownloadLyric(LONG* value) = 0;
    virtual HRESULT put_DownloadFolder(LPCWSTR folder) = 0;
    virtual HRESULT get_DownloadFolder(LPWSTR* folder) = 0;
    virtual HRESULT put_DownloadNameRule(LONG value) = 0;
    virtual HRESULT get_DownloadNameRule(LONG* value) = 0;
};
VIREOLA_DEFINE_UUID(IOptionSettings, "0ce663bb-3696-4fd6-b84d-09d6ba5a4ebd");

struct IAppSettings : IUnknown {
    // Opens the store: a file path, or a folder (then "Configurations.db" in it). Null or empty: the
    // default data folder ($XDG_DATA_HOME/Vireola, else ~/.local/share/Vireola). Opening another store
    // closes the current one. A store that cannot be read is renamed aside (".corrupt-<time>") and a new
    // one is made; the values are then the defaults. S_FALSE when the store could not be opened at all
    // (the values then last for the session only).
    virtual HRESULT Init(LPCWSTR storePath) = 0;
    // Closes the store and forgets the values held in memory; a later call opens the same store again.
    virtual HRESULT Uninit() = 0;
    // Base address of the online service used by GetUrl ("http://" or "https://" only, else
    // E_INVALIDARG). The environment variable VIREOLA_SERVICE_URL, when it holds such an address,
    // overrides the stored one.
    virtual HRESULT put_ServiceBaseUrl(LPCWSTR url) = 0;
    virtual HRESULT get_ServiceBaseUrl(LPWSTR* url) = 0;
    virtual HRESULT GetUserStateSettings(IUserStateSettings** settings) = 0;
    virtual HRESULT GetAppStateSettings(IAppStateSettings** settings) = 0;
    virtual HRESULT GetResourceSettings(IResourceSettings** settings) = 0;
    virtual HRESULT GetOptionSettings(IOptionSettings** settings) = 0;
    // Once for the store Init opened, for the program to tell: where a store that could not be read
    // was kept (task allocator; empty when none was), and 1 in *unsavedBefore when values of an
    // earlier run could not be stored. Both are cleared for the next caller. E_POINTER for a null out.
    virtual HRESULT TakeStoreReport(LPWSTR* movedAside, LONG* unsavedBefore) = 0;
};
VIREOLA_DEFINE_UUID(IAppSettings, "61811e05-a37d-4618-b2ef-5f1a2e4e2a92");

struct AppSettings;  // the coclass
VIREOLA_DEFINE_UUID(AppSettings, "e7055541-9c11-41f6-8996-f4233ab154a4");

VIREOLA_GUID_CONST(CLSID_AppSettings, "e7055541-9c11-41f6-8996-f4233ab154a4");
VIREOLA_GUID_CONST(IID_IAppSettings, "61811e05-a37d-4618-b2ef-5f1a2e4e2a92");
VIREOLA_GUID_CONST(IID_IUserStateSettings, "faed9290-19ce-45d2-b722-94e1cfd90f45");
VIREOLA_GUID_CONST(IID_IAppStateSettings, "92b65ff9-a49c-459f-aa39-4a6f788aec16");
VIREOLA_GUID_CONST(IID_IResourceSettings, "5593d5d9-1012-4c19-add6-1d7648dedadb");
VIREOLA_GUID_CONST(IID_IOptionSettings, "0ce663bb-3696-4fd6-b84d-09d6ba5a4ebd");
