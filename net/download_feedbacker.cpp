/*
 * Gathers the facts of one download and turns them into a single string of URL parameters.
 * InitFeedbacker copies the song's fields, SetSongLinkTimeInfo and FeedbackDownloadStarted add
 * timing and flags, and a completion or an error runs Build, which writes m_content and sets
 * m_ready. From then on GetFeedbackContent hands out copies. The public methods take the object's
 * lock, and Build relies on the lock of its caller.
 */
#include "net/download_feedbacker.h"

#include <time.h>

#include <algorithm>
#include <cstring>

#include "common/win_http_request.h"
#include "net/net_text.h"
#include "platform/base/format.h"

namespace vireola::net {

namespace {

constexpr size_t kMaxReasonLength = 512;

// A getter that fails yields an empty string, so the report still carries the parameter, without a
// value.
std::u16string Property(ISongInfo* song, HRESULT (ISongInfo::*get)(LPWSTR*)) {
    LPWSTR text = nullptr;
    if (FAILED((song->*get)(&text)))
        return {};
    return TakeText(text);
}

std::u16string LocalClock() {
    const time_t now = time(nullptr);
    tm local{};
    char text[16] = {};
    // A result of 0 from strftime means that nothing usable was written. The text is ASCII, so
    // widening it character by character is enough.
    if (!localtime_r(&now, &local) || strftime(text, sizeof text, "%H:%M:%S", &local) == 0)
        return u"00:00";
    return std::u16string(text, text + strlen(text));
}

std::u16string Escaped(const std::u16string& text) {
    return EscapeUrlText(text.c_str());
}

}  // namespace

HRESULT CDownloadFeedbacker::InitFeedbacker(ISongInfo* songInfo) {
    ObjectLock lock(this);
    if (!songInfo)
        return S_OK;
    m_songId = Property(songInfo, &ISongInfo::get_SongID);
    m_songFileId = Property(songInfo, &ISongInfo::get_SongFileID);
    m_artist = Property(songInfo, &ISongInfo::get_SongArtists);
    m_title = Property(songInfo, &ISongInfo::get_SongTitle);
    m_album = Property(songInfo, &ISongInfo::get_SongAlbum);
    m_version = Property(songInfo, &ISongInfo::get_SongVersion);
    m_sourcePage = Property(songInfo, &ISongInfo::get_SourcePage);
    ULONG bitrate = 0;
    if (SUCCEEDED(songInfo->get_Bitrate(&bitrate)))
        m_bitrate = bitrate;
    return S_OK;
}

HRESULT CDownloadFeedbacker::SetSongLinkTimeInfo(ULONG dwMillisec, LONG suc) {
    ObjectLock lock(this);
    m_linkTime = dwMillisec;
    // suc is a success flag: 0 marks the link as failed, any other value as obtained.
    m_linkError = suc == 0;
    return S_OK;
}

HRESULT CDownloadFeedbacker::FeedbackDownloadStarted(LONG isCacheExist, LONG isResuming, LPWSTR userID) {
    ObjectLock lock(this);
    // m_started is not reset by a completion, so one object accepts one start.
    if (m_started == 1 || m_failed)
        return E_FAIL;
    m_userId = TextArg(userID);
    m_startTime = LocalClock();
    m_cached = isCacheExist != 0;
    m_resuming = isResuming != 0;
    m_failed = false;
    m_started = 1;
    return S_OK;
}

HRESULT CDownloadFeedbacker::FeedbackDownloadComplete() {
    ObjectLock lock(this);
    if (m_started != 1 || m_failed)
        return E_FAIL;
    Build();
    return S_OK;
}

HRESULT CDownloadFeedbacker::FeedbackDownloadError(LPWSTR reason) {
    ObjectLock lock(this);
    if (m_failed)
        return E_FAIL;
    // Set before Build, which reads it to write iserror=1 and the reason. An error after a
    // completion is accepted and replaces the content built then.
    m_failed = true;
    m_errorReason = TextArg(reason);
    Build();
    return S_OK;
}

LONG CDownloadFeedbacker::IsReadyToCommitFeedbackContent() {
    ObjectLock lock(this);
    return m_ready ? 1 : 0;
}

HRESULT CDownloadFeedbacker::GetFeedbackContent(LPWSTR* content) {
    ObjectLock lock(this);
    if (!m_ready)
        return E_FAIL;
    if (!content)
        return E_INVALIDARG;
    *content = TaskCopy(m_content);
    return *content ? S_OK : E_OUTOFMEMORY;
}

void CDownloadFeedbacker::Build() {
    // The fields themselves are changed, before escaping; a second Build finds no dollar sign left
    // and gives the same text.
    for (std::u16string* field : {&m_artist, &m_title, &m_album})
        std::replace(field->begin(), field->end(), u'$', u'^');
    std::u16string c;
    c += FormatW(u"&type=%s", u"download");
    c += FormatW(u"&userid=%s", Escaped(m_userId).c_str());
    c += FormatW(u"&songid=%s", Escaped(m_songId).c_str());
    c += FormatW(u"&songfileid=%s", Escaped(m_songFileId).c_str());
    c += FormatW(u"&artist=%s", Escaped(m_artist).c_str());
    c += FormatW(u"&title=%s", Escaped(m_title).c_str());
    c += FormatW(u"&album=%s", Escaped(m_album).c_str());
    c += FormatW(u"&songver=%s", Escaped(m_version).c_str());
    c += FormatW(u"&colume=%s", Escaped(m_sourcePage).c_str());
    c += FormatW(u"&bitrate=%u", m_bitrate);
    c += FormatW(u"&starttime=%s", m_startTime.c_str());
    c += FormatW(u"&iscached=%d", m_cached ? 1 : 0);
    c += FormatW(u"&isresuming=%d", m_resuming ? 1 : 0);
    c += FormatW(u"&iserror=%d", m_failed ? 1 : 0);
    // A time of 0 stands for no measured link request, so both link parameters are left out.
    if (m_linkTime != 0) {
        c += FormatW(u"&issonglinkerror=%d", m_linkError ? 1 : 0);
        c += FormatW(u"&songlinktime=%d", static_cast<int>(m_linkTime));
    }
    if (m_failed) {
        // The limit counts UTF-16 units before escaping. A reason of 600 units is cut to 512, or
        // to 511 when unit 511, counted from 0, is the first half of a pair.
        size_t length = std::min(m_errorReason.size(), kMaxReasonLength);
        // Never half of a surrogate pair.
        if (length == kMaxReasonLength && length < m_errorReason.size() &&
            m_errorReason[length - 1] >= 0xD800 && m_errorReason[length - 1] <= 0xDBFF)
            --length;
        c += FormatW(u"&errorreason=%s", Escaped(m_errorReason.substr(0, length)).c_str());
    }
    m_content = std::move(c);
    m_ready = true;
}

OBJECT_ENTRY_AUTO(CLSID_DownloadFeedbacker, CDownloadFeedbacker)

}  // namespace vireola::net
