#include "casual/song_link_request.h"

#include "casual/answer_xml.h"

namespace vireola::casual {

CSongLinkRequest::CSongLinkRequest()
    : CRequestObject({.errorOnInvalidUrl = true,
                      .errorOnUnreadable = true,
                      .errorOnTransport = true,
                      .readyFourOnTransport = false},
                     kStatusAnswerBytes) {}

HRESULT CSongLinkRequest::RequestSongUrl(ISongInfo* songInfo) {
    const KeepAlive alive(*this);
    const UINT32 id = BeginRequest();
    {
        ObjectLock lock(this);
        if (!IsCurrent(id))
            return S_OK;
        m_song = songInfo;
    }
    if (!songInfo) {
        FailRequest(id);
        return S_OK;
    }
    std::u16string url;
    SongFileSourceEnum source = FILE_SOURCE_UNKNOWN;
    songInfo->get_SongFileSource(&source);
    if (source == FILE_SOURCE_HTTP) {
        LPWSTR songId = nullptr;
        songInfo->get_SongID(&songId);
        std::u16string idText = TakeText(songId);
        if (IsSafeToken(idText))
            url = ComposeUrl(m_template, u"%s", idText.c_str());
    }
    SendRequest(id, url);
    return S_OK;
}

void CSongLinkRequest::FireReadyState(LONG state) {
    Fire([state](ISongLinkRequestEvents* sink) { sink->OnRequestSongUrlChange(state); });
}

void CSongLinkRequest::FireError() {
    Fire([](ISongLinkRequestEvents* sink) { sink->OnRequestSongUrlError(); });
}

bool CSongLinkRequest::ReadAnswer(const Answer& answer) {
    pugi::xml_document doc;
    if (!m_song || !ParseAnswer(answer.text, doc) || TextOf(doc, "/result/status") != u"0")
        return false;
    const std::u16string lyric = Trim(TextOf(doc, "/result/songinfo/lrc_url"));
    const std::u16string image = Trim(TextOf(doc, "/result/songinfo/album_image_url"));
    pugi::xml_node file = doc.select_node("/result/songinfo/songfilelist/songfileinfo").node();
    if (!file)
        return false;
    const std::u16string url = Trim(TextOf(file, "song_url"));
    const LONG expireIn = ToLong(TextOf(file, "expire_in"));
    const ULONG timeOut = NowSeconds() + static_cast<ULONG>(expireIn != 0 ? expireIn : 3600);
    m_song->put_SongURL(url.c_str());
    m_song->put_FileFormat(TextOf(file, "file_format").c_str());
    m_song->put_DurationMsec(static_cast<ULONG>(ToLong(TextOf(file, "file_duration"))));
    m_song->put_FileSize(static_cast<ULONG>(ToLong(TextOf(file, "file_size"))));
    m_song->put_Bitrate(static_cast<ULONG>(ToLong(TextOf(file, "file_bitrate"))));
    m_song->put_TimeOutTime(timeOut);
    m_song->put_ShareUrl(TextOf(file, "fb_sharelink").c_str());
    m_song->put_LyricURL(lyric.c_str());
    m_song->put_AlbumImageURL(image.c_str());
    return !url.empty();
}

OBJECT_ENTRY_AUTO(CLSID_SongLinkRequest, CSongLinkRequest)

}  // namespace vireola::casual
