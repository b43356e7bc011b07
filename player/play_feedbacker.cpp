/*
 * Turns the events of one play into a query string. The events move a small state machine that
 * runs two timers, one for time heard and one for time spent filling buffers, and calls that do
 * not fit the current state are ignored. PlayCompleted or PlayError stops the timers and builds
 * the text, after which GetFeedbackContent hands out copies. InitFeedbacker and the setters must
 * run before that point to show in the text, and FirstBufferStarted must precede PlayStarted.
 */
#include "player/play_feedbacker.h"

#include <atomic>
#include <ctime>

#include "platform/base/utf.h"
#include "platform/base/wintime.h"
#include "player/com_text.h"

namespace vireola::player {
namespace {

// Atomic because reports on several threads read it while it may be replaced; null selects
// GetTickCount.
std::atomic<CElapsedTimer::Clock> g_clock{nullptr};

std::u16string Num(long long value) {
    std::string s = std::to_string(value);
    // Widening byte by byte is correct here because digits and the minus sign are ASCII.
    return std::u16string(s.begin(), s.end());
}

std::u16string LocalTimeText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own struct, whereas localtime would share one buffer between
    // threads.
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return Utf8ToUtf16(text);
}

// The member pointer lets InitFeedbacker read its seven text properties in one way. The getter's
// result is not looked at; value starts null in case nothing is written.
std::u16string Text(ISongInfo* song, HRESULT (STDMETHODCALLTYPE ISongInfo::*get)(LPWSTR*)) {
    LPWSTR value = nullptr;
    (song->*get)(&value);
    return TakeTaskText(value);
}

}  // namespace

void SetFeedbackClock(CElapsedTimer::Clock clock) {
    g_clock.store(clock);
}

DWORD PlayerTickCount() {
    // Loaded once, so the null test and the call use the same pointer even if the clock is
    // replaced in between.
    CElapsedTimer::Clock clock = g_clock.load();
    return clock ? clock() : GetTickCount();
}

// Starting a running timer banks the time so far instead of losing it. The unsigned difference
// survives one wrap of the tick count: from 0xFFFFFFF0 to 0x10 gives 0x20, which is 32 ms.
void CElapsedTimer::Start() {
    DWORD now = clock_();
    if (running_)
        total_ += now - start_;
    running_ = true;
    start_ = now;
}

// A second Stop adds nothing. Runs from 1000 to 1500 and from 4000 to 4200 leave total_ at 700.
void CElapsedTimer::Stop() {
    if (running_)
        total_ += clock_() - start_;
    running_ = false;
    start_ = 0;
}

DWORD CElapsedTimer::Read() {
    if (running_) {
        DWORD now = clock_();
        total_ += now - start_;
        // Moving the start forward keeps the span just added from being counted again by the next
        // Read or Stop.
        start_ = now;
    }
    return total_;
}

std::u16string EscapeReportValue(std::u16string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::u16string out;
    // The byte must be unsigned, or values from 0x80 up would be negative and c >> 4 would index
    // outside kHex. For example, "a&b" becomes "a%26b", and U+00E9, the bytes c3 a9, becomes
    // "%c3%a9".
    for (unsigned char c : Utf16ToUtf8(text)) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     (c && std::char_traits<char>::find("!'()*-./:_~", 11, static_cast<char>(c)));
        if (plain) {
            out += static_cast<char16_t>(c);
        } else {
            out += u'%';
            out += static_cast<char16_t>(kHex[c >> 4]);
            out += static_cast<char16_t>(kHex[c & 15]);
        }
    }
    return out;
}

// The timers get the function PlayerTickCount, not the clock behind it, so SetFeedbackClock also
// affects reports that already exist.
CPlayFeedbacker::CPlayFeedbacker() : playTime_(PlayerTickCount), cacheTime_(PlayerTickCount) {}

// Takes a snapshot of the song's text, so later changes to the song do not alter the report. A
// null user id is stored as empty.
HRESULT CPlayFeedbacker::InitFeedbacker(ISongInfo* songinfo, LPCWSTR userId) {
    ObjectLock lock(this);
    if (!songinfo)
        return E_POINTER;
    songId_ = Text(songinfo, &ISongInfo::get_SongID);
    songFileId_ = Text(songinfo, &ISongInfo::get_SongFileID);
    artists_ = Text(songinfo, &ISongInfo::get_SongArtists);
    title_ = Text(songinfo, &ISongInfo::get_SongTitle);
    album_ = Text(songinfo, &ISongInfo::get_SongAlbum);
    version_ = Text(songinfo, &ISongInfo::get_SongVersion);
    sourcePage_ = Text(songinfo, &ISongInfo::get_SourcePage);
    songinfo->get_Bitrate(&bitrate_);
    userId_ = userId ? userId : u"";
    return S_OK;
}

HRESULT CPlayFeedbacker::SetEQState(LONG isEQOpened) {
    ObjectLock lock(this);
    eqOpened_ = isEQOpened != 0;
    return S_OK;
}

HRESULT CPlayFeedbacker::SetSongLinkTimeInfo(DWORD dwMillisec, LONG suc) {
    ObjectLock lock(this);
    linkTime_ = dwMillisec;
    // suc is turned round here: 0 becomes a link error of 1. A dwMillisec of 0 makes BuildContent
    // leave out both link fields.
    linkError_ = suc == 0;
    return S_OK;
}

HRESULT CPlayFeedbacker::ConnectSongStarted() {
    return E_NOTIMPL;
}

// Opens the report: in the initial state PlayStarted and PlayCompleted do nothing, so a play
// without this call yields no completed report.
HRESULT CPlayFeedbacker::FirstBufferStarted(LONG isCached, LONG isResuming, LONG isLocal) {
    ObjectLock lock(this);
    cached_ = isCached;
    resuming_ = isResuming;
    cacheTime_.Start();
    state_ = kFirstBuffering;
    return S_OK;
}

HRESULT CPlayFeedbacker::PlayStarted() {
    ObjectLock lock(this);
    if (state_ == kNew || state_ == kCompleted)
        return S_OK;
    // The clock time is taken on the first start alone; resuming after a pause or a stall keeps
    // it.
    if (state_ == kFirstBuffering)
        startTime_ = LocalTimeText();
    playTime_.Start();
    cacheTime_.Stop();
    state_ = kPlaying;
    return S_OK;
}

HRESULT CPlayFeedbacker::BufferStarted() {
    ObjectLock lock(this);
    // A stall counts only out of playing, so the first fill is not one and repeated calls during
    // one stall add a single count.
    if (state_ != kPlaying)
        return S_OK;
    cacheTime_.Start();
    playTime_.Stop();
    ++stalls_;
    state_ = kBuffering;
    return S_OK;
}

HRESULT CPlayFeedbacker::PlayingPaused() {
    ObjectLock lock(this);
    // A pause during the first fill is ignored, so cacheTime_ keeps running until play starts.
    if (state_ != kPlaying && state_ != kBuffering)
        return S_OK;
    playTime_.Stop();
    cacheTime_.Stop();
    state_ = kPaused;
    return S_OK;
}

HRESULT CPlayFeedbacker::PlayCompleted() {
    ObjectLock lock(this);
    // The kCompleted test makes a second call harmless: the finished text is not rebuilt.
    if (state_ == kNew || state_ == kCompleted)
        return S_OK;
    playTime_.Stop();
    cacheTime_.Stop();
    state_ = kCompleted;
    BuildContent();
    return S_OK;
}

// Unlike the other events this is accepted in any state, since a song can fail before its first
// buffer. state_ is left as it was, so a later PlayCompleted may rebuild the text, still with
// error_ set.
HRESULT CPlayFeedbacker::PlayError(LPCWSTR reason) {
    ObjectLock lock(this);
    errorReason_ = u"errorcode:" + std::u16string(reason ? reason : u"");
    playTime_.Stop();
    cacheTime_.Stop();
    error_ = 1;
    BuildContent();
    return S_OK;
}

HRESULT CPlayFeedbacker::ErrorUrl(LPCWSTR url) {
    ObjectLock lock(this);
    errorUrl_ = url ? url : u"";
    return S_OK;
}

LONG CPlayFeedbacker::IsReadyToCommitFeedbackContent() {
    ObjectLock lock(this);
    return ready_ ? 1 : 0;
}

// The caller receives its own copy, and ready_ stays set, so the text can be fetched again.
HRESULT CPlayFeedbacker::GetFeedbackContent(LPWSTR* content) {
    ObjectLock lock(this);
    if (!ready_)
        return E_FAIL;
    if (!content)
        return E_INVALIDARG;
    *content = TaskCopy(content_);
    return *content ? S_OK : E_OUTOFMEMORY;
}

// Runs with the caller's lock held and after both timers have stopped, so the two Read calls
// return final totals.
void CPlayFeedbacker::BuildContent() {
    auto dollars = [](std::u16string s) {
        for (char16_t& c : s)
            if (c == u'$')
                c = u'^';
        return s;
    };
    // Every value is escaped, the ids and "%" included, so no value can add keys to the query.
    std::u16string c = u"&type=play";
    c += u"&userid=" + EscapeReportValue(userId_);
    c += u"&songid=" + EscapeReportValue(songId_);
    c += u"&songfileid=" + EscapeReportValue(songFileId_);
    // Dollar signs are replaced before escaping, so "A$B" is sent as "A%5eB".
    c += u"&songartist=" + EscapeReportValue(dollars(artists_));
    c += u"&songtitle=" + EscapeReportValue(dollars(title_));
    c += u"&album=" + EscapeReportValue(dollars(album_));
    c += u"&songver=" + EscapeReportValue(version_);
    c += u"&colume=" + EscapeReportValue(sourcePage_);
    c += u"&bitrate=" + Num(bitrate_);
    // Needs no escaping: it holds digits and colons, and stays "00:00" if play never began.
    c += u"&starttime=" + startTime_;
    c += u"&duration=" + Num(static_cast<LONG>(playTime_.Read()));
    c += u"&iscache=" + Num(cached_ ? 1 : 0);
    c += u"&isresuming=" + Num(resuming_ ? 1 : 0);
    c += u"&cachetime=" + Num(static_cast<LONG>(cacheTime_.Read()));
    c += u"&lagcount=" + Num(stalls_);
    c += u"&iserror=" + Num(error_);
    c += u"&iseqopen=" + Num(eqOpened_);
    if (linkTime_ != 0) {
        c += u"&issonglinkerror=" + Num(linkError_);
        c += u"&songlinktime=" + Num(static_cast<LONG>(linkTime_));
    }
    if (error_) {
        // The cut is 512 UTF-16 units, the "errorcode:" prefix included, and comes before
        // escaping. The escaped text can therefore be longer, but no %xx sequence is split.
        c += u"&errorreason=" + EscapeReportValue(std::u16string_view(errorReason_).substr(0, 512));
        if (!errorUrl_.empty())
            c += u"&errorurl=" + EscapeReportValue(errorUrl_);
    }
    content_ = std::move(c);
    ready_ = true;
}

OBJECT_ENTRY_AUTO(CLSID_PlayFeedbacker, CPlayFeedbacker)

}  // namespace vireola::player
