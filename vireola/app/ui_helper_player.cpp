/*
 * Stands between the player's services and the interface: commands go to the play and list
 * managers, and the services' events come back as signals. Init creates the services and
 * subscribes one relay to the play manager, the list manager, the lyric search and the lyric
 * request. The relay reduces an event to a kind and a value and posts it; HandleEvent then updates
 * m_song and the lyric or cover and raises the signal. Events are dropped until SetEventWindow has
 * named a living window. Many getters answer from m_song, which is empty when nothing is loaded,
 * so they can return FALSE at any time.
 */
#include "vireola/app/ui_helper_player.h"

#include <cmath>
#include <cstdio>

#include "interfaces/file.h"
#include "interfaces/widgets.h"
#include "platform/base/guid.h"
#include "platform/shell/shellapi.h"
#include "vireola/accounts/song_operations.h"
#include "vireola/online/usage_reports.h"
#include "vireola/pages/default_list_loader.h"
#include "vireola/program_folders.h"
#include "vireola/song_list_db.h"
#include "vireola/ui_poster.h"

// The fallback of SharePlayingSong. It is already percent-encoded, because it goes to the opener
// unchanged.
const char16_t kDefaultShareUrl[] =
    u"https://share.example.org/sharer.php?s=100&p[url]=https%3A%2F%2Fvireola.example.org%2F"
    u"&p[images][0]=&p[title]=Vireola&p[summary]=";

// Takes ownership of a string that a service allocated: the pointer must not be used or freed
// afterwards. Null gives an empty string, and CoTaskMemFree accepts null too.
std::u16string TakeText(LPWSTR text) {
    std::u16string out = text ? std::u16string(text) : std::u16string();
    CoTaskMemFree(text);
    return out;
}

// On failure out keeps what it held, so a caller that passes an empty string gets an empty string
// back.
bool LookUpText(LPCWSTR key, std::u16string& out) {
    CComPtr<IResourceSettings> resources;
    QueryResourceSettings(&resources);
    LPWSTR text = nullptr;
    if (!resources || FAILED(resources->GetText(key, &text))) {
        CoTaskMemFree(text);
        return false;
    }
    out = TakeText(text);
    return true;
}

namespace {

// The getter is a member pointer, so one helper reads title, artists, album, path and addresses. A
// null song, a failed call and an empty text all give an empty string; callers cannot tell them
// apart.
std::u16string SongText(ISongInfo* song, HRESULT (ISongInfo::*getter)(LPWSTR*)) {
    LPWSTR text = nullptr;
    if (!song || FAILED((song->*getter)(&text)))
        return std::u16string();
    return TakeText(text);
}

std::u16string Trim(const std::u16string& s) {
    const char16_t* space = u" \t\r\n\v\f";
    size_t first = s.find_first_not_of(space);
    // For blank text first is npos, and substr would throw on it.
    if (first == std::u16string::npos)
        return std::u16string();
    // For "  a b " first is 2 and the last non-blank is 4, so 4 - 2 + 1 = 3 units are taken: "a
    // b".
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

}  // namespace

// The services' events arrive on their own threads. They reach the facade through this sink, which
// counts its references: an event under way when the facade ends keeps only the sink and the poster,
// and what it posts finds no facade.
class CUiHelperPlayer::EventRelay final
    : public vireola::com::Object<ISoundTaskEvents, IListManagerEvents, ILyricSearchEvents,
                                  ILyricRequestEvents> {
public:
    EventRelay(std::weak_ptr<CUiHelperPlayer> facade, std::shared_ptr<CUiPoster> poster)
        : m_facade(std::move(facade)), m_poster(std::move(poster)) {}

    HRESULT OnSoundTaskStateChange(SoundTaskState state) override { return Post(EVENT_STATE, state); }
    HRESULT OnError(LONG errorCode) override { return Post(EVENT_ERROR, errorCode); }
    // The list name is valid only during the call and is not needed: only the key travels.
    HRESULT OnPlayingSoundChange(LPCWSTR, LONG songKey, LONG) override { return Post(EVENT_SONG, songKey); }
    // Accepted without posting, since nothing in the facade is updated from it.
    HRESULT OnPlayModeChange(PlayMode) override { return S_OK; }
    HRESULT OnListChange() override { return S_OK; }
    HRESULT OnSearchReadyStateChange(LONG state) override { return Post(EVENT_SEARCH, state); }
    HRESULT OnSearchError() override { return S_OK; }
    HRESULT OnRequestReadyStateChange(LONG state) override { return Post(EVENT_REQUEST, state); }
    HRESULT OnRequestError() override { return S_OK; }

private:
    // The result is S_OK whatever becomes of the event: handling happens later, and the service
    // does not learn of it.
    HRESULT Post(WPARAM kind, LPARAM value) {
        Deliver(*m_poster, m_facade, kind, value);
        return S_OK;
    }

    const std::weak_ptr<CUiHelperPlayer> m_facade;
    const std::shared_ptr<CUiPoster> m_poster;
};

CUiHelperPlayer::CUiHelperPlayer() : m_eq{{0, 4, 2, 1, 4, 6, 4, 0, 4, 9}, 0} {}

CUiHelperPlayer::~CUiHelperPlayer() {
    // The subscriptions end first, while the relay is still held; only then does the facade give
    // up its own reference.
    Uninit();
    if (m_events)
        m_events->Release();
    m_prevAlbumImage.reset();
    m_albumImage.reset();
    m_imageLoader.reset();
    m_song.Release();
}

// Returns TRUE even when a service could not be created, so the other methods test the pointer
// they need before using it. Call it only once a shared_ptr owns the facade: weak_from_this gives
// the relay an empty pointer otherwise, and no event would arrive.
BOOL CUiHelperPlayer::Init() {
    m_poster = CUiPoster::Create();
    m_listManager.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER);
    m_playManager.CoCreateInstance(CLSID_PlayManager, nullptr, CLSCTX_INPROC_SERVER);
    CComPtr<IAppSettings> settings;
    CreateAppSettings(&settings);
    if (settings)
        settings->GetUserStateSettings(&m_userState);
    if (m_poster && !m_events)
        m_events = new EventRelay(weak_from_this(), m_poster);
    if (m_events) {
        // The relay implements four event interfaces, so the cast picks the one this service
        // calls. The cookie identifies the subscription and is what Uninit needs to end it.
        if (m_playManager)
            AtlAdvise(m_playManager, static_cast<ISoundTaskEvents*>(m_events), __uuidof(ISoundTaskEvents),
                      &m_soundCookie);
        if (m_listManager)
            AtlAdvise(m_listManager, static_cast<IListManagerEvents*>(m_events), __uuidof(IListManagerEvents),
                      &m_listCookie);
    }
    if (SUCCEEDED(m_lyricSearch.CoCreateInstance(CLSID_LyricSearch, nullptr, CLSCTX_INPROC_SERVER)) &&
        m_events)
        AtlAdvise(m_lyricSearch, static_cast<ILyricSearchEvents*>(m_events), __uuidof(ILyricSearchEvents),
                  &m_searchCookie);
    if (SUCCEEDED(m_lyricRequest.CoCreateInstance(CLSID_LyricRequest, nullptr, CLSCTX_INPROC_SERVER)) &&
        m_events)
        AtlAdvise(m_lyricRequest, static_cast<ILyricRequestEvents*>(m_events), __uuidof(ILyricRequestEvents),
                  &m_requestCookie);
    m_imageLoader = CreateImageLoader();
    return TRUE;
}

BOOL CUiHelperPlayer::Uninit() {
    if (m_soundCookie && m_playManager)
        AtlUnadvise(m_playManager, __uuidof(ISoundTaskEvents), m_soundCookie);
    if (m_listCookie && m_listManager)
        AtlUnadvise(m_listManager, __uuidof(IListManagerEvents), m_listCookie);
    if (m_searchCookie && m_lyricSearch)
        AtlUnadvise(m_lyricSearch, __uuidof(ILyricSearchEvents), m_searchCookie);
    if (m_requestCookie && m_lyricRequest)
        AtlUnadvise(m_lyricRequest, __uuidof(ILyricRequestEvents), m_requestCookie);
    // With the cookies at zero a second call ends nothing twice, as when the destructor follows an
    // explicit Uninit. The play and list managers are kept, so play control still works
    // afterwards.
    m_soundCookie = m_listCookie = m_searchCookie = m_requestCookie = 0;
    m_lyricSearch.Release();
    m_lyricRequest.Release();
    return TRUE;
}

// ---- Events ----

BOOL CUiHelperPlayer::SetEventWindow(HWND hwnd) {
    // A handle that is refused leaves the former event window in place.
    if (!IsWindow(hwnd))
        return FALSE;
    m_eventWindow = hwnd;
    return TRUE;
}

// Puts an event on the same path as the relay's. TRUE means that it was posted, not that it was
// handled; the window may be gone by then.
BOOL CUiHelperPlayer::PostEvent(WPARAM kind, LPARAM value) {
    if (!m_poster)
        return FALSE;
    Deliver(*m_poster, weak_from_this(), kind, value);
    return TRUE;
}

void CUiHelperPlayer::Deliver(CUiPoster& poster, std::weak_ptr<CUiHelperPlayer> facade, WPARAM kind,
                              LPARAM value) {
    // Static, because the relay may call it after the facade has ended. Both checks run when the
    // closure does, not when it is posted, and the locked pointer keeps the facade alive until
    // HandleEvent returns.
    poster.Post([facade = std::move(facade), kind, value] {
        if (auto self = facade.lock(); self && IsWindow(self->m_eventWindow))
            self->HandleEvent(kind, value);
    });
}

BOOL CUiHelperPlayer::HandleEvent(WPARAM kind, LPARAM value) {
    switch (kind) {
        case EVENT_STATE:
            switch (static_cast<SoundTaskState>(value)) {
                case SOUNDTASK_INITED:
                    // Released before the signal, so a slot that asks for the title already gets
                    // FALSE. Pausing and caching keep the song.
                    m_song.Release();
                    m_state(PLAYER_STATE_INITED);
                    break;
                case SOUNDTASK_PAUSED:
                    m_state(PLAYER_STATE_PAUSED);
                    break;
                case SOUNDTASK_PLAYING:
                    m_state(PLAYER_STATE_PLAYING);
                    break;
                case SOUNDTASK_STOPPED:
                    m_song.Release();
                    m_state(PLAYER_STATE_STOPPED);
                    break;
                case SOUNDTASK_CACHING:
                    m_state(PLAYER_STATE_CACHING);
                    break;
                default:
                    break;
            }
            break;
        case EVENT_ERROR: {
            // The old reference must go first, because GetCurPlayingSong writes a new pointer over
            // m_song. The status reported is then that of the manager's current song; without a
            // song or a status no error signal is raised.
            m_song.Release();
            SongFileStatusEnum status;
            if (m_playManager && SUCCEEDED(m_playManager->GetCurPlayingSong(&m_song)) && m_song &&
                SUCCEEDED(m_song->get_SongFileStatus(&status)))
                m_playError(status);
            break;
        }
        case EVENT_SONG:
            OnSongChanged(static_cast<LONG>(value));
            break;
        case EVENT_SEARCH:
            if (value == 4)
                OnLyricSearchDone();
            break;
        case EVENT_REQUEST:
            if (value == 4)
                OnLyricDownloaded();
            break;
        default:
            break;
    }
    return TRUE;
}

// ---- Lyric and cover ----

BOOL CUiHelperPlayer::OnSongChanged(LONG songKey) {
    if (!m_playManager)
        return FALSE;
    // The song is fetched again before the key is compared, because a stop releases m_song but
    // leaves m_lastSongKey. Play key 7, stop, and play key 7 again: m_song is filled once more,
    // FALSE is returned, and the lyric and cover already held stay.
    m_song.Release();
    m_playManager->GetCurPlayingSong(&m_song);
    if (songKey == m_lastSongKey)
        return FALSE;
    // The new key and the emptied lyric are in place before the first signal, so a slot that reads
    // the lyric does not get the previous song's.
    m_lastSongKey = songKey;
    m_lyricText.clear();
    m_lyricFile.clear();
    m_state(PLAYER_STATE_SONG_CHANGED);
    if (m_lyricRequest)
        m_lyricRequest->ClearLastRequest();
    if (m_lyricSearch)
        m_lyricSearch->ClearLastSearch();
    m_songChanged();
    if (m_song) {
        // Slots run inside the signals raised below, so this reference keeps the song alive
        // through both fetches whatever happens to m_song.
        CComPtr<ISongInfo> song = m_song;
        FetchLyric(song);
        FetchAlbumImage(song);
    }
    return TRUE;
}

// Picks one of three ways to a lyric. A local song is first matched with a lyric file on disk and
// searched for online when there is none; another song is requested by its own lyric address, or
// searched for when it has no address. An online search ends in EVENT_SEARCH, whose handler
// requests the address found, and a request ends in EVENT_REQUEST, whose handler stores the text.
void CUiHelperPlayer::FetchLyric(ISongInfo* song) {
    m_lyricText.clear();
    m_lyricFile.clear();
    m_state(PLAYER_STATE_SONG_CHANGED);
    for (int i = 0; i < 2; ++i) {
        if (m_lyricRequest)
            m_lyricRequest->ClearLastRequest();
        if (m_lyricSearch)
            m_lyricSearch->ClearLastSearch();
    }
    std::u16string url = SongText(song, &ISongInfo::get_LyricURL);
    std::u16string title = SongText(song, &ISongInfo::get_SongTitle);
    std::u16string artist = SongText(song, &ISongInfo::get_SongArtists);
    std::u16string album = SongText(song, &ISongInfo::get_SongAlbum);
    std::u16string path = SongText(song, &ISongInfo::get_LocalFilePath);
    SongFileSourceEnum source{};
    song->get_SongFileSource(&source);
    // Both services are needed, since a search that succeeds goes on to a request.
    if (!m_lyricSearch || !m_lyricRequest)
        return;
    if (source == FILE_SOURCE_LOCAL) {
        LPWSTR file = nullptr;
        if (SUCCEEDED(m_lyricSearch->SearchLyricLocalFile(artist.data(), title.data(), album.data(),
                                                          path.data(), &file))) {
            // A file on disk ends the fetch at once: its path is kept, not its text, and no later
            // event follows.
            m_bLyricLocal = TRUE;
            m_lyricFile = TakeText(file);
            m_state(PLAYER_STATE_LYRIC_FILE);
        } else {
            // Freed here because TakeText is not reached on this branch; file is still null if the
            // call never set it.
            CoTaskMemFree(file);
            m_lyricSearch->SearchLyricUrl(artist.data(), title.data(), album.data());
        }
    } else if (url.empty()) {
        m_lyricSearch->SearchLyricUrl(artist.data(), title.data(), album.data());
    } else {
        m_bLyricLocal = FALSE;
        m_lyricRequest->RequestLyric(url.data());
    }
}

BOOL CUiHelperPlayer::OnLyricSearchDone() {
    if (!m_lyricSearch || !m_lyricRequest)
        return FALSE;
    LPWSTR url = nullptr;
    HRESULT hr = m_lyricSearch->GetResponseUrl(&url);
    // Taken before hr is tested, so the string is freed on failure as well.
    std::u16string address = TakeText(url);
    m_bLyricLocal = FALSE;
    // An answer without an address has nothing to download.
    if (SUCCEEDED(hr) && !address.empty())
        m_lyricRequest->RequestLyric(address.data());
    return TRUE;
}

BOOL CUiHelperPlayer::OnLyricDownloaded() {
    if (!m_lyricRequest)
        return FALSE;
    LPWSTR text = nullptr;
    m_lyricRequest->GetResponseLyric(&text);
    // The call's result is not looked at: if it leaves text null, the lyric becomes empty, the
    // signal is still raised, and GetLyricText answers with its default text.
    m_lyricText = TakeText(text);
    m_state(PLAYER_STATE_LYRIC_TEXT);
    return TRUE;
}

void CUiHelperPlayer::FetchAlbumImage(ISongInfo* song) {
    if (m_imageLoader)
        m_imageLoader->Cancel();
    // The outgoing cover stays alive for one song more, until the next fetch overwrites this
    // reference.
    m_prevAlbumImage = m_albumImage;
    m_albumImage.reset();
    std::u16string path = SongText(song, &ISongInfo::get_LocalFilePath);
    // The file path decides the source. A song without one loads its cover by address, and
    // GetAlbumImage later collects it from the loader. A song with one is read from its tag alone;
    // no picture there means no cover, even if the song has an image address.
    if (path.empty()) {
        std::u16string url = SongText(song, &ISongInfo::get_AlbumImageURL);
        if (m_imageLoader && !url.empty())
            m_imageLoader->Load(url.c_str());
        return;
    }
    CComPtr<IAudioFileTag> tag;
    if (FAILED(tag.CoCreateInstance(CLSID_AudioFileTag, nullptr, CLSCTX_INPROC_SERVER)) ||
        FAILED(tag->Load(path.c_str())))
        return;
    LPWSTR mime = nullptr;
    CComPtr<IStream> stream;
    HRESULT hr = tag->GetFirstAttachedPicture(&mime, &stream);
    // The picture's type is not used, but the string still belongs to the caller and is freed on
    // success and failure alike.
    CoTaskMemFree(mime);
    if (FAILED(hr) || !stream)
        return;
    auto image = std::make_shared<Gdiplus::Image>(stream.p);
    // GDI+ reports a picture it cannot read through this status and not by an exception. Such an
    // image is dropped without a signal.
    if (image->GetLastStatus() != Gdiplus::Ok)
        return;
    // Stored before the signal, so a slot that calls GetAlbumImage finds it at once.
    m_albumImage = image;
    GetPictureSignal()(GET_IMAGE_SUCCESS);
}

// Always TRUE: without a lyric the caller gets the default text to show in its place.
BOOL CUiHelperPlayer::GetLyricText(std::u16string& out) {
    if (m_lyricText.empty())
        LookUpText(u"player_format_title_text", out);
    else
        out = m_lyricText;
    return TRUE;
}

// Succeeds only for a lyric that FetchLyric found on disk; a downloaded one exists as text,
// through GetLyricText.
BOOL CUiHelperPlayer::GetLyricFilePath(std::u16string& out) {
    if (m_lyricFile.empty())
        return FALSE;
    out = m_lyricFile;
    return TRUE;
}

BOOL CUiHelperPlayer::GetAlbumImage(std::shared_ptr<Gdiplus::Image>& out) {
    if (!m_song)
        return FALSE;
    if (m_albumImage) {
        out = m_albumImage;
        return TRUE;
    }
    if (!m_imageLoader)
        return FALSE;
    BOOL got = m_imageLoader->GetImage(&out);
    // The loader's image is kept, so later calls answer from the member until FetchAlbumImage
    // clears it for the next song.
    m_albumImage = out;
    return got;
}

// ---- Song texts, time and position ----

BOOL CUiHelperPlayer::GetSongTitle(std::u16string& out) {
    // FALSE means that there is no song. A song whose title is empty or cannot be read still gives
    // TRUE and an empty string.
    if (!m_song)
        return FALSE;
    out = SongText(m_song, &ISongInfo::get_SongTitle);
    return TRUE;
}

BOOL CUiHelperPlayer::GetSongArtists(std::u16string& out) {
    if (!m_song)
        return FALSE;
    out = SongText(m_song, &ISongInfo::get_SongArtists);
    return TRUE;
}

BOOL CUiHelperPlayer::GetPlayTimeText(std::u16string& out) {
    DWORD position = 0;
    if (!m_song || !m_playManager || FAILED(m_playManager->GetPosition(&position))) {
        // A placeholder is filled in along with the FALSE, so the caller may show out either way.
        LookUpText(u"player_format_duration_text", out);
        return FALSE;
    }
    // Milliseconds to whole seconds: 215400 gives 215 and "03:35". Minutes do not roll over into
    // hours: 3725000 gives "62:05". The longest DWORD position has five minute digits, well within
    // the buffer.
    const DWORD s = position / 1000;
    char text[32];
    std::snprintf(text, sizeof(text), "%02u:%02u", s / 60, s % 60);
    out.assign(text, text + std::char_traits<char>::length(text));
    return TRUE;
}

BOOL CUiHelperPlayer::GetPlayPercent(int* out) {
    *out = 0;
    DWORD position = 0, duration = 0;
    // A zero duration is refused here, as the division below would have no usable result.
    if (!m_song || !m_playManager || FAILED(m_playManager->GetPosition(&position)) ||
        FAILED(m_playManager->GetDuration(&duration)) || duration == 0)
        return FALSE;
    // Dividing by 100.0 keeps the fraction of short durations. Position 45000 of 180000 gives
    // 45000 / 1800 = 25; a position past the end is held at 100, and the cast rounds down, so 99.9
    // shows as 99.
    const double percent = position / (duration / 100.0);
    *out = static_cast<int>(std::min(100.0, std::max(0.0, percent)));
    return TRUE;
}

ULONG CUiHelperPlayer::GetPosition() {
    // Zero stands both for the start of a song and for a position that could not be read.
    DWORD position = 0;
    if (m_playManager)
        m_playManager->GetPosition(&position);
    return position;
}

BOOL CUiHelperPlayer::GetBufferProgress(int* out) {
    DWORD buffered = 0;
    if (!m_song || !m_playManager)
        return FALSE;
    // If the call fails, buffered stays 0 and the result is still TRUE.
    m_playManager->GetBufferPos(&buffered);
    *out = static_cast<int>(buffered);
    return TRUE;
}

BOOL CUiHelperPlayer::SetPlayPercent(int percent) {
    DWORD duration = 0;
    if (m_playManager && m_song && SUCCEEDED(m_playManager->GetDuration(&duration))) {
        // 64-bit, so songs longer than twelve hours seek to the right place.
        const uint64_t product =
            static_cast<uint64_t>(duration) * static_cast<uint64_t>(std::max(percent, 0));
        // 25 percent of 180000 ms gives 4500000 / 100 = 45000 ms. A negative percent was raised to
        // 0 and seeks to the start.
        m_playManager->SetPosition(static_cast<DWORD>(product / 100.0));
    }
    return FALSE;
}

// ---- Play control ----

// A command that plays from the default list given while the stored list is still read (a click at
// once after the start) is carried out once the list is there: now it would find no song.
BOOL CUiHelperPlayer::PlayFromList(HRESULT (*command)(IPlayManager*)) {
    if (!m_playManager)
        return FALSE;
    // When AfterDefaultList takes the callback, TRUE is returned before the command has run, and
    // its own result is not reported. Otherwise the command runs at once below. The callback holds
    // weak references, so a waiting command does not keep the facade or the poster alive.
    if (m_poster && vireola::pages::AfterDefaultList(
                        [self = weak_from_this(), poster = std::weak_ptr<CUiPoster>(m_poster), command] {
                            if (auto ui = poster.lock())
                                ui->Post([self, command] {
                                    // Checked again, as the facade may have ended between the
                                    // callback and this closure.
                                    if (auto player = self.lock(); player && player->m_playManager)
                                        command(player->m_playManager);
                                });
                        }))
        return TRUE;
    return SUCCEEDED(command(m_playManager));
}

BOOL CUiHelperPlayer::Play() {
    // The lambda must capture nothing, because PlayFromList takes a plain function pointer.
    return PlayFromList([](IPlayManager* play) { return play->Play(); });
}
BOOL CUiHelperPlayer::Pause() {
    // Pausing needs no song from the default list, so it is not deferred.
    return m_playManager && SUCCEEDED(m_playManager->Pause());
}
BOOL CUiHelperPlayer::PlayPrev() {
    return PlayFromList([](IPlayManager* play) { return play->PlayPrev(0); });
}
BOOL CUiHelperPlayer::PlayNext() {
    return PlayFromList([](IPlayManager* play) { return play->PlayNext(0); });
}

BOOL CUiHelperPlayer::GetEQState() {
    BOOL on = FALSE;
    if (m_playManager)
        m_playManager->GetEQState(&on);
    return on;
}

BOOL CUiHelperPlayer::SetPlayMode(PlayMode mode) {
    if (!m_listManager)
        return FALSE;
    // The result speaks for the list manager alone; whether the mode was stored in the user state
    // is not reported.
    HRESULT hr = m_listManager->SetPlayMode(mode);
    if (m_userState)
        m_userState->put_PlayMode(mode);
    return SUCCEEDED(hr);
}

BOOL CUiHelperPlayer::SetMute(bool mute) {
    // The play manager is silenced for the sound now, and the user state remembers it. IsMuted
    // reads just the user state, so both have to be set together.
    if (m_playManager)
        m_playManager->SetSilent(mute ? 1 : 0);
    if (m_userState)
        m_userState->put_Mute(mute ? 1 : 0);
    return TRUE;
}

BOOL CUiHelperPlayer::SetVolume(int volume) {
    if (m_playManager) {
        m_playManager->SetVolume(volume);
        // Setting a volume also ends muting, in the play manager and in the stored state;
        // otherwise IsMuted would still report mute while sound is heard.
        m_playManager->SetSilent(0);
    }
    if (m_userState) {
        m_userState->put_Volume(volume);
        m_userState->put_Mute(0);
    }
    return TRUE;
}

BOOL CUiHelperPlayer::GetVolume(int* out) {
    LONG volume = 0;
    // This is the stored volume, not one asked of the play manager. On failure out is not written.
    if (!m_userState || FAILED(m_userState->get_Volume(&volume)))
        return FALSE;
    *out = volume;
    return TRUE;
}

BOOL CUiHelperPlayer::IsMuted() {
    LONG mute = 0;
    if (m_userState)
        m_userState->get_Mute(&mute);
    return mute != 0;
}

BOOL CUiHelperPlayer::SetEqualizer(BOOL enable) {
    if (!m_playManager)
        return FALSE;
    // The preset set in the constructor is passed along when switching off as well as on.
    m_playManager->SetEqualizer(enable, &m_eq);
    return TRUE;
}

BOOL CUiHelperPlayer::GetCloseToTray(LONG* out) {
    CComPtr<IOptionSettings> options;
    QueryOptionSettings(&options);
    return options && SUCCEEDED(options->get_CloseToTray(out));
}

// ---- Placements ----

BOOL CUiHelperPlayer::GetPlacement(LONG index, RECT* out, LONG* visible, LONG* extra) {
    if (!m_userState)
        return FALSE;
    // The getters' results are not checked, so a value that cannot be read stays 0. The store
    // keeps a size and the caller gets edges: left 100 and width 800 give right 900. visible must
    // not be null, while extra may be.
    LONG left = 0, top = 0, width = 0, height = 0;
    m_userState->get_WindowLeft(index, &left);
    m_userState->get_WindowTop(index, &top);
    m_userState->get_WindowWidth(index, &width);
    m_userState->get_WindowHeight(index, &height);
    m_userState->get_WindowExtra1(index, visible);
    if (extra)
        m_userState->get_WindowExtra2(index, extra);
    *out = RECT{left, top, left + width, top + height};
    return TRUE;
}

BOOL CUiHelperPlayer::PutPlacement(LONG index, const RECT* rc, LONG visible, const LONG* extra) {
    // A rectangle of four zeros is refused, which leaves the stored placement as it was.
    if (!m_userState || !rc || (rc->left == 0 && rc->top == 0 && rc->right == 0 && rc->bottom == 0))
        return FALSE;
    m_userState->put_WindowLeft(index, rc->left);
    m_userState->put_WindowTop(index, rc->top);
    // The reverse of GetPlacement: left 100 and right 900 are stored as width 800.
    m_userState->put_WindowWidth(index, rc->right - rc->left);
    m_userState->put_WindowHeight(index, rc->bottom - rc->top);
    m_userState->put_WindowExtra1(index, visible);
    if (extra)
        m_userState->put_WindowExtra2(index, *extra);
    return TRUE;
}

BOOL CUiHelperPlayer::GetMainWindowPlacement(RECT* out, LONG* visible, LONG* extra) {
    return GetPlacement(PLACEMENT_MAIN, out, visible, extra);
}
BOOL CUiHelperPlayer::GetBrowserWindowPlacement(RECT* out, LONG* visible, LONG* extra) {
    return GetPlacement(PLACEMENT_BROWSER, out, visible, extra);
}
BOOL CUiHelperPlayer::PutMainWindowPlacement(const RECT* rc, LONG visible, LONG extra) {
    return PutPlacement(PLACEMENT_MAIN, rc, visible, &extra);
}
BOOL CUiHelperPlayer::PutBrowserWindowPlacement(const RECT* rc, LONG visible, LONG extra) {
    return PutPlacement(PLACEMENT_BROWSER, rc, visible, &extra);
}
BOOL CUiHelperPlayer::PutDesktopLyricPlacement(const RECT* rc, LONG visible) {
    // The desktop lyric has no extra value, so null leaves the stored one untouched.
    return PutPlacement(PLACEMENT_DESKTOP_LYRIC, rc, visible, nullptr);
}

BOOL CUiHelperPlayer::GetDesktopLyricPlacement(RECT* out, LONG* visible, LONG* shownOption) {
    if (!GetPlacement(PLACEMENT_DESKTOP_LYRIC, out, visible, nullptr))
        return FALSE;
    CComPtr<IOptionSettings> options;
    QueryOptionSettings(&options);
    LONG shown = 0;
    // shownOption is written only when the option can be read, and the result is TRUE either way,
    // so the caller must set a default first.
    if (options && SUCCEEDED(options->get_ScreenLyricVisible(&shown)))
        *shownOption = shown;
    return TRUE;
}

BOOL CUiHelperPlayer::GetMainWindowState(LONG* out) {
    return m_userState && SUCCEEDED(m_userState->get_MainWindowState(out));
}

BOOL CUiHelperPlayer::PutMainWindowState(LONG state) {
    return m_userState && SUCCEEDED(m_userState->put_MainWindowState(state));
}

// ---- Files, feedback, share ----

// The chosen files, or the playable files of a chosen folder, go to the end of the default list.
BOOL CUiHelperPlayer::AddLocal(HWND parent, bool folder) {
    CComPtr<ISongList> list;
    if (!m_listManager)
        return FALSE;
    if (FAILED(m_listManager->GetSongList(kDefaultListKey, &list)) || !list) {
        // Cleared before it is reused as an out pointer. This branch creates the default list when
        // it does not exist yet.
        list.Release();
        if (FAILED(m_listManager->CreateSongList(kDefaultListKey, &list)) || !list)
            return FALSE;
    }
    CComPtr<ILocalFileOp> op;
    if (FAILED(op.CoCreateInstance(CLSID_LocalFileOp, nullptr, CLSCTX_INPROC_SERVER)))
        return FALSE;
    const INT_PTR host = reinterpret_cast<INT_PTR>(parent);
    const HRESULT hr =
        folder ? op->AddLocalFolderToSongListOp(host, list) : op->AddLocalFilesToSongListOp(host, list);
    // Compared with S_OK and not through SUCCEEDED, so another success code such as S_FALSE counts
    // as nothing added.
    return hr == S_OK;
}
BOOL CUiHelperPlayer::AddLocalFiles(HWND parent) {
    return AddLocal(parent, false);
}
BOOL CUiHelperPlayer::AddLocalFolder(HWND parent) {
    return AddLocal(parent, true);
}

BOOL CUiHelperPlayer::OpenFeedbackPage() {
    CComPtr<IResourceSettings> resources;
    QueryResourceSettings(&resources);
    if (!resources)
        return FALSE;
    LPWSTR url = nullptr;
    resources->GetUrl(u"feedback_url_from_user", &url);
    std::u16string address = TakeText(url);
    ShellExecuteW(nullptr, u"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return TRUE;
}

// The desktop's opener takes only http and https addresses, so a song record cannot name a program.
BOOL CUiHelperPlayer::SharePlayingSong() {
    // SongText accepts a null song, so having no song, no link or a link of mere blanks all lead
    // to the default address.
    std::u16string address = Trim(SongText(m_song, &ISongInfo::get_ShareUrl));
    if (address.empty())
        address = kDefaultShareUrl;
    ShellExecuteW(nullptr, u"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    SendShareSongFeedback(m_song);
    return TRUE;
}

BOOL CUiHelperPlayer::AddPlayingSongToFavorites() {
    // m_song is empty after a stop; no request is built then, here or in the removal below.
    if (m_song)
        AddSongsToHxFavList(HxFavListRequest(m_song));
    return FALSE;
}

BOOL CUiHelperPlayer::RemovePlayingSongFromFavorites() {
    if (m_song)
        RemoveSongsFromHxFavList(HxFavListRequest(m_song));
    return FALSE;
}
