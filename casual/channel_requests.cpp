#include "casual/channel_requests.h"

#include "casual/answer_xml.h"
#include "casual/value_objects.h"

namespace vireola::casual {

namespace {

constexpr ULONG kNotSet = 0xFFFFFFFF;
constexpr ULONG kDefaultBatch = 20;

const SongField kChannelSongFields[] = {
    {"./song_id", SongValue::kText, &ISongInfo::put_SongID, nullptr, nullptr},
    {"./song_file_id", SongValue::kText, &ISongInfo::put_SongFileID, nullptr, nullptr},
    {"./song_url", SongValue::kTrimmed, &ISongInfo::put_SongURL, nullptr, nullptr},
    {"./title", SongValue::kText, &ISongInfo::put_SongTitle, nullptr, nullptr},
    {"./artist", SongValue::kText, &ISongInfo::put_SongArtists, nullptr, nullptr},
    {"./album", SongValue::kText, &ISongInfo::put_SongAlbum, nullptr, nullptr},
    {"./lrc_url", SongValue::kTrimmed, &ISongInfo::put_LyricURL, nullptr, nullptr},
    {"./lyricist", SongValue::kText, &ISongInfo::put_Lyricist, nullptr, nullptr},
    {"./composer", SongValue::kText, &ISongInfo::put_Composer, nullptr, nullptr},
    {"./file_format", SongValue::kText, &ISongInfo::put_FileFormat, nullptr, nullptr},
    {"./file_duration", SongValue::kNumber, nullptr, &ISongInfo::put_DurationMsec, nullptr},
    {"./file_size", SongValue::kNumber, nullptr, &ISongInfo::put_FileSize, nullptr},
    {"./file_bitrate", SongValue::kNumber, nullptr, &ISongInfo::put_Bitrate, nullptr},
    {"./version", SongValue::kText, &ISongInfo::put_SongVersion, nullptr, nullptr},
    {"./is_vbr", SongValue::kVbr, nullptr, nullptr, &ISongInfo::put_IsVBR},
    {"./album_image_url", SongValue::kTrimmed, &ISongInfo::put_AlbumImageURL, nullptr, nullptr},
};

}  // namespace

// ---- CChannelListRequest ----

CChannelListRequest::CChannelListRequest()
    : CRequestObject({.errorOnInvalidUrl = true,
                      .errorOnUnreadable = false,
                      .errorOnTransport = true,
                      .readyFourOnTransport = true},
                     kListAnswerBytes) {}

HRESULT CChannelListRequest::RequestChannelList() {
    const KeepAlive alive(*this);
    const UINT32 id = BeginRequest();
    SendRequest(id, ComposeUrl(m_template, u""));
    return S_OK;
}

HRESULT CChannelListRequest::GetResponseChannelCount(ULONG* count) {
    if (!count)
        return E_POINTER;
    ObjectLock lock(this);
    *count = static_cast<ULONG>(m_channels.size());
    return S_OK;
}

HRESULT CChannelListRequest::GetResponseChannel(ULONG index, IQuilChannelInfo** channelInfo) {
    ObjectLock lock(this);
    if (index >= m_channels.size())
        return E_FAIL;
    if (channelInfo)
        m_channels[index].CopyTo(channelInfo);
    return S_OK;
}

void CChannelListRequest::FireReadyState(LONG state) {
    Fire([state](IChannelListRequestEvents* sink) { sink->OnReadyStateChange(state); });
}

void CChannelListRequest::FireError() {
    Fire([](IChannelListRequestEvents* sink) { sink->OnError(); });
}

bool CChannelListRequest::ReadAnswer(const Answer& answer) {
    pugi::xml_document doc;
    if (!ParseAnswer(answer.text, doc))
        return false;
    for (const pugi::xml_node& item :
         ItemsOf(doc, "/get_channellist_response/result/result_elt/channellist/channellist_elt")) {
        CComPtr<IQuilChannelInfo> channel = NewChannelInfo();
        if (!channel)
            continue;
        const ULONG batches = static_cast<ULONG>(ToLong(ValueOf(item, "./channelpn")));
        channel->put_ChannelId(ValueOf(item, "./channelid").c_str());
        channel->put_ChannelName(ValueOf(item, "./name").c_str());
        channel->put_ChannelImage(ValueOf(item, "./thumb").c_str());
        channel->put_SongCount(batches);
        channel->put_SongPn(batches);
        m_channels.push_back(channel);
    }
    return true;
}

// ---- CChannelInfoRequest ----

CChannelInfoRequest::CChannelInfoRequest()
    : CRequestObject({.errorOnInvalidUrl = true,
                      .errorOnUnreadable = true,
                      .errorOnTransport = true,
                      .readyFourOnTransport = true},
                     kListAnswerBytes) {}

HRESULT CChannelInfoRequest::RequestChannelInfo(IQuilChannelInfo* channelInfo, ULONG size) {
    return RequestNext(channelInfo, size, false);
}

HRESULT CChannelInfoRequest::RefreshChannelSong(IQuilChannelInfo* channelInfo) {
    return RequestNext(channelInfo, 0, true);
}

HRESULT CChannelInfoRequest::RequestNext(IQuilChannelInfo* channel, ULONG size, bool storedSize) {
    if (!channel)
        return E_POINTER;
    LPWSTR idText = nullptr;
    ULONG batches = 0, offset = kNotSet;
    channel->get_ChannelId(&idText);
    const std::u16string channelId = TakeText(idText);
    channel->get_SongPn(&batches);
    channel->get_CurRequestOffset(&offset);
    if (storedSize)
        channel->get_CurRequestCount(&size);
    if (offset == kNotSet)
        offset = 1;
    if (size == kNotSet)
        size = kDefaultBatch;
    // After the last batch the channel starts again at the first.
    if (offset > batches)
        offset = 1;
    channel->put_CurRequestOffset(offset + 1);
    channel->put_CurRequestCount(size);

    const KeepAlive alive(*this);
    const UINT32 id = BeginRequest();
    {
        ObjectLock lock(this);
        if (!IsCurrent(id))
            return S_OK;
        m_channel = channel;
    }
    std::u16string url;
    if (IsSafeToken(channelId))
        url = ComposeUrl(m_template, u"%s%u%u", channelId.c_str(), offset, size);
    SendRequest(id, url);
    return S_OK;
}

HRESULT CChannelInfoRequest::GetCurChannelInfo(IQuilChannelInfo** channelInfo) {
    if (!channelInfo)
        return E_POINTER;
    ObjectLock lock(this);
    *channelInfo = nullptr;
    m_channel.CopyTo(channelInfo);
    return S_OK;
}

HRESULT CChannelInfoRequest::GetResponseSongCount(ULONG* count) {
    if (!count)
        return E_INVALIDARG;
    ObjectLock lock(this);
    *count = static_cast<ULONG>(m_songs.size());
    return S_OK;
}

HRESULT CChannelInfoRequest::GetChannelSongCount(ULONG* count) {
    if (!count)
        return E_INVALIDARG;
    ObjectLock lock(this);
    *count = m_channelSongCount;
    return S_OK;
}

HRESULT CChannelInfoRequest::GetResponseSongs(SAFEARRAY** songInfos) {
    if (!songInfos)
        return E_FAIL;
    ObjectLock lock(this);
    return SongArray(m_songs, songInfos);
}

void CChannelInfoRequest::FireReadyState(LONG state) {
    Fire([state](IChannelInfoRequestEvents* sink) { sink->OnReadyStateChange(state); });
}

void CChannelInfoRequest::FireError() {
    Fire([](IChannelInfoRequestEvents* sink) { sink->OnError(); });
}

void CChannelInfoRequest::ClearResults() {
    m_channelSongCount = 0;
    m_songs.clear();
    m_channel.Release();
}

bool CChannelInfoRequest::ReadAnswer(const Answer& answer) {
    pugi::xml_document doc;
    if (!ParseAnswer(answer.text, doc))
        return false;
    m_channelSongCount = static_cast<ULONG>(ToLong(ValueOf(doc, "/get_channellist_response/result/count")));
    if (m_channel)
        m_channel->put_SongCount(m_channelSongCount);
    for (const pugi::xml_node& item : ItemsOf(doc, "/get_channellist_response/result/songlist/song")) {
        CComPtr<ISongInfo> song = ReadSong(item, kChannelSongFields, std::size(kChannelSongFields), u"radio");
        if (!song)
            continue;
        // No default validity: a song without one is due for a new link at once.
        const LONG expireIn = ToLong(Trim(ValueOf(item, "./expire_in")));
        song->put_TimeOutTime(NowSeconds() + static_cast<ULONG>(expireIn));
        song->put_ShareUrl(ValueOf(item, "./fb_sharelink").c_str());
        m_songs.push_back(song);
    }
    return true;
}

OBJECT_ENTRY_AUTO(CLSID_ChannelListRequest, CChannelListRequest)
OBJECT_ENTRY_AUTO(CLSID_ChannelInfoRequest, CChannelInfoRequest)

}  // namespace vireola::casual
