// The player facade: the one object through which the main window drives playback and reads what it
// shows of the playing song. It wraps the play and list managers, turns their events into signals on
// the user-interface thread, fetches the lyric and the cover picture of each new song, and keeps the
// volume, mute, play mode and window placements in the user's state.
//
// The play services call the sinks on their own threads: a sink copies the event's values and posts
// them (CUiPoster); the work is done when the call comes back on the user-interface thread. Each event
// is handled with its own values.
#pragma once

#include <memory>
#include <string>

#include "interfaces/app_settings.h"
#include "interfaces/bedrock.h"
#include "interfaces/casual.h"
#include "interfaces/player.h"
#include "platform/atl/atlbase.h"
#include "platform/com/object.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/sigslot/sigslot.h"
#include "platform/ui/winuser.h"
#include "vireola/event_agent.h"
#include "vireola/online/image_loader.h"

class CUiPoster;

enum STATE_PLAYER {
    PLAYER_STATE_STOPPED = 0,
    PLAYER_STATE_PLAYING = 1,
    PLAYER_STATE_PAUSED = 2,
    PLAYER_STATE_CACHING = 3,
    PLAYER_STATE_LYRIC_TEXT = 4,
    PLAYER_STATE_LYRIC_FILE = 5,
    PLAYER_STATE_SONG_CHANGED = 6,
    PLAYER_STATE_INITED = 8,
};

// Window indexes of the stored placements.
enum { PLACEMENT_MAIN = 0, PLACEMENT_BROWSER = 1, PLACEMENT_DESKTOP_LYRIC = 3 };

class IUiHelperPlayer {
public:
    virtual ~IUiHelperPlayer() = default;
    virtual sigslot::signal0<>& GetSongChangedSignal() = 0;
    virtual sigslot::signal1<SongFileStatusEnum>& GetPlayErrorSignal() = 0;
    virtual sigslot::signal1<STATE_PLAYER>& GetStateSignal() = 0;
    virtual sigslot::signal1<GET_IMAGE_STATE>& GetPictureSignal() = 0;
    virtual BOOL Init() = 0;
    virtual BOOL Uninit() = 0;
    virtual BOOL GetSongTitle(std::u16string& out) = 0;
    virtual BOOL GetSongArtists(std::u16string& out) = 0;
    virtual BOOL GetAlbumImage(std::shared_ptr<Gdiplus::Image>& out) = 0;
    virtual BOOL GetPlayTimeText(std::u16string& out) = 0;
    virtual BOOL GetLyricText(std::u16string& out) = 0;
    virtual BOOL GetLyricFilePath(std::u16string& out) = 0;
    virtual BOOL IsLyricLocal() = 0;
    virtual BOOL GetPlayPercent(int* out) = 0;
    virtual ULONG GetPosition() = 0;
    virtual BOOL GetBufferProgress(int* out) = 0;
    virtual BOOL GetVolume(int* out) = 0;
    virtual BOOL IsMuted() = 0;
    virtual CComPtr<ISongInfo> GetPlayingSong() = 0;
    virtual BOOL GetEQState() = 0;
    virtual BOOL Play() = 0;
    virtual BOOL Pause() = 0;
    virtual BOOL PlayPrev() = 0;
    virtual BOOL PlayNext() = 0;
    virtual BOOL SetPlayMode(PlayMode mode) = 0;
    virtual BOOL SetMute(bool mute) = 0;
    virtual BOOL SetVolume(int volume) = 0;
    virtual BOOL SetPlayPercent(int percent) = 0;
    virtual BOOL SetEqualizer(BOOL enable) = 0;
    virtual BOOL GetCloseToTray(LONG* out) = 0;
    virtual BOOL GetMainWindowPlacement(RECT* out, LONG* visible, LONG* extra) = 0;
    virtual BOOL GetBrowserWindowPlacement(RECT* out, LONG* visible, LONG* extra) = 0;
    virtual BOOL GetMainWindowState(LONG* out) = 0;
    virtual BOOL GetDesktopLyricPlacement(RECT* out, LONG* visible, LONG* shownOption) = 0;
    virtual BOOL PutMainWindowPlacement(const RECT* rc, LONG visible, LONG extra) = 0;
    virtual BOOL PutBrowserWindowPlacement(const RECT* rc, LONG visible, LONG extra) = 0;
    virtual BOOL PutMainWindowState(LONG state) = 0;
    virtual BOOL PutDesktopLyricPlacement(const RECT* rc, LONG visible) = 0;
    virtual BOOL AddPlayingSongToFavorites() = 0;
    virtual BOOL RemovePlayingSongFromFavorites() = 0;
    virtual BOOL AddLocalFiles(HWND parent) = 0;
    virtual BOOL AddLocalFolder(HWND parent) = 0;
    virtual BOOL OpenFeedbackPage() = 0;
    virtual BOOL SharePlayingSong() = 0;
};

// The address opened to share a song that has no share address of its own.
extern const char16_t kDefaultShareUrl[];

// A text of the Settings library's language table; false (out untouched) when it cannot be had.
bool LookUpText(LPCWSTR key, std::u16string& out);
// Takes a text the Settings library or a component allocated (freed here); "" for null.
std::u16string TakeText(LPWSTR text);

class CUiHelperPlayer : public IUiHelperPlayer,
                        public IEventAgent,
                        public std::enable_shared_from_this<CUiHelperPlayer> {
public:
    enum { EVENT_STATE = 1, EVENT_ERROR = 2, EVENT_SONG = 3, EVENT_SEARCH = 4, EVENT_REQUEST = 5 };

    CUiHelperPlayer();
    ~CUiHelperPlayer() override;

    sigslot::signal0<>& GetSongChangedSignal() override { return m_songChanged; }
    sigslot::signal1<SongFileStatusEnum>& GetPlayErrorSignal() override { return m_playError; }
    sigslot::signal1<STATE_PLAYER>& GetStateSignal() override { return m_state; }
    // The image loader's signal, which the facade also raises for a picture taken from the tags.
    sigslot::signal1<GET_IMAGE_STATE>& GetPictureSignal() override {
        return m_imageLoader ? m_imageLoader->StateSignal() : m_picture;
    }
    BOOL Init() override;
    BOOL Uninit() override;
    BOOL GetSongTitle(std::u16string& out) override;
    BOOL GetSongArtists(std::u16string& out) override;
    BOOL GetAlbumImage(std::shared_ptr<Gdiplus::Image>& out) override;
    BOOL GetPlayTimeText(std::u16string& out) override;
    BOOL GetLyricText(std::u16string& out) override;
    BOOL GetLyricFilePath(std::u16string& out) override;
    BOOL IsLyricLocal() override { return m_bLyricLocal; }
    BOOL GetPlayPercent(int* out) override;
    ULONG GetPosition() override;
    BOOL GetBufferProgress(int* out) override;
    BOOL GetVolume(int* out) override;
    BOOL IsMuted() override;
    CComPtr<ISongInfo> GetPlayingSong() override { return m_song; }
    BOOL GetEQState() override;
    BOOL Play() override;
    BOOL Pause() override;
    BOOL PlayPrev() override;
    BOOL PlayNext() override;
    BOOL SetPlayMode(PlayMode mode) override;
    BOOL SetMute(bool mute) override;
    BOOL SetVolume(int volume) override;
    BOOL SetPlayPercent(int percent) override;
    BOOL SetEqualizer(BOOL enable) override;
    BOOL GetCloseToTray(LONG* out) override;
    BOOL GetMainWindowPlacement(RECT* out, LONG* visible, LONG* extra) override;
    BOOL GetBrowserWindowPlacement(RECT* out, LONG* visible, LONG* extra) override;
    BOOL GetMainWindowState(LONG* out) override;
    BOOL GetDesktopLyricPlacement(RECT* out, LONG* visible, LONG* shownOption) override;
    BOOL PutMainWindowPlacement(const RECT* rc, LONG visible, LONG extra) override;
    BOOL PutBrowserWindowPlacement(const RECT* rc, LONG visible, LONG extra) override;
    BOOL PutMainWindowState(LONG state) override;
    BOOL PutDesktopLyricPlacement(const RECT* rc, LONG visible) override;
    // The playing song into, or out of, the default favourite list (with its notice); FALSE always.
    BOOL AddPlayingSongToFavorites() override;
    BOOL RemovePlayingSongFromFavorites() override;
    BOOL AddLocalFiles(HWND parent) override;
    BOOL AddLocalFolder(HWND parent) override;
    BOOL OpenFeedbackPage() override;
    BOOL SharePlayingSong() override;

    // IEventAgent: the window is kept only as a check that the receiver still exists; events travel
    // through the poster of the thread that called Init.
    BOOL SetEventWindow(HWND hwnd) override;
    BOOL HandleEvent(WPARAM kind, LPARAM value) override;
    BOOL PostEvent(WPARAM kind, LPARAM value) override;

    // The lyric and cover steps (user-interface thread).
    BOOL OnSongChanged(LONG songKey);
    BOOL OnLyricSearchDone();
    BOOL OnLyricDownloaded();

private:
    class EventRelay;
    // Runs HandleEvent on the poster's thread if the facade still lives then (any thread).
    static void Deliver(CUiPoster& poster, std::weak_ptr<CUiHelperPlayer> facade, WPARAM kind, LPARAM value);
    BOOL PlayFromList(HRESULT (*command)(IPlayManager*));

    BOOL GetPlacement(LONG index, RECT* out, LONG* visible, LONG* extra);
    BOOL PutPlacement(LONG index, const RECT* rc, LONG visible, const LONG* extra);
    void FetchLyric(ISongInfo* song);
    void FetchAlbumImage(ISongInfo* song);
    BOOL AddLocal(HWND parent, bool folder);

    CComPtr<ILyricSearch> m_lyricSearch;
    CComPtr<ILyricRequest> m_lyricRequest;
    std::u16string m_lyricText;
    std::u16string m_lyricFile;
    DWORD m_searchCookie = 0, m_requestCookie = 0;
    LONG m_lastSongKey = 0;
    HWND m_eventWindow = nullptr;
    sigslot::signal1<SongFileStatusEnum> m_playError;
    sigslot::signal1<STATE_PLAYER> m_state;
    sigslot::signal0<> m_songChanged;
    sigslot::signal1<GET_IMAGE_STATE> m_picture;
    CComPtr<ISongInfo> m_song;
    CComPtr<IPlayManager> m_playManager;
    CComPtr<IListManager> m_listManager;
    CComPtr<IUserStateSettings> m_userState;
    std::shared_ptr<IImageLoader> m_imageLoader;
    std::shared_ptr<Gdiplus::Image> m_albumImage;
    std::shared_ptr<Gdiplus::Image> m_prevAlbumImage;
    DWORD m_soundCookie = 0, m_listCookie = 0;
    BOOL m_bLyricLocal = TRUE;
    EQ_DATA m_eq;
    std::shared_ptr<CUiPoster> m_poster;
    EventRelay* m_events = nullptr;  // one reference while set
};
