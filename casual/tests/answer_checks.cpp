#include "casual/tests/answer_checks.h"

#include <string>
#include <string_view>

#include "casual/ad_info_request.h"
#include "casual/answer_xml.h"
#include "casual/channel_requests.h"
#include "casual/favorite_requests.h"
#include "casual/lyric_requests.h"
#include "casual/song_link_request.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"

namespace vireola::casual {
namespace {

// Reaches the frame's answer step of any request class, as the frame itself calls it: through the
// frame, dispatched to the class's own reading.
struct FrameAccess : CRequestFrame {
    static bool Read(CRequestFrame& frame, const Answer& answer) {
        return (frame.*(&FrameAccess::ReadAnswer))(answer);
    }
};

// A request object made without its Settings template (no request is ever sent).
template <class T>
class Made {
public:
    Made() : object_(new CComObject<T>) { object_->AddRef(); }
    ~Made() { object_->Release(); }
    Made(const Made&) = delete;
    Made& operator=(const Made&) = delete;
    T* operator->() const { return object_; }
    bool Read(const Answer& answer) { return FrameAccess::Read(*object_, answer); }

private:
    CComObject<T>* object_;
};

// A text the class hands out: freed, and false when the call fails without cause.
template <class Get>
bool TextOk(Get get) {
    LPWSTR text = nullptr;
    const HRESULT hr = get(&text);
    CoTaskMemFree(text);
    return SUCCEEDED(hr) || text == nullptr;
}

bool SongsOk(SAFEARRAY* songs) {
    if (!songs)
        return true;
    LONG lower = 0, upper = -1;
    const bool ok = SUCCEEDED(SafeArrayGetLBound(songs, 1, &lower)) &&
                    SUCCEEDED(SafeArrayGetUBound(songs, 1, &upper)) && lower == 0 &&
                    upper + 1 <= static_cast<LONG>(kMaxAnswerItems);
    SafeArrayDestroy(songs);
    return ok;
}

bool ChannelOk(IQuilChannelInfo* channel) {
    if (!channel)
        return false;
    LPWSTR name = nullptr;
    ULONG count = 0;
    channel->get_ChannelName(&name);
    CoTaskMemFree(name);
    channel->get_SongCount(&count);
    channel->Release();
    return true;
}

bool FavoriteOk(IQuilFavoriteInfo* favorite) {
    if (!favorite)
        return false;
    favorite->Release();
    return true;
}

bool CheckChannelList(const Answer& answer) {
    Made<CChannelListRequest> request;
    request.Read(answer);
    ULONG count = 0;
    if (request->GetResponseChannelCount(&count) != S_OK || count > kMaxAnswerItems)
        return false;
    for (ULONG i = 0; i < count; ++i) {
        IQuilChannelInfo* channel = nullptr;
        if (request->GetResponseChannel(i, &channel) != S_OK || !ChannelOk(channel))
            return false;
    }
    return true;
}

bool CheckChannelSongs(const Answer& answer) {
    Made<CChannelInfoRequest> request;
    request.Read(answer);
    ULONG count = 0, total = 0;
    request->GetResponseSongCount(&count);
    request->GetChannelSongCount(&total);
    SAFEARRAY* songs = nullptr;
    request->GetResponseSongs(&songs);
    return count <= kMaxAnswerItems && SongsOk(songs);
}

bool CheckFavoriteLists(const Answer& answer) {
    Made<CFavoriteListRequest> request;
    request.Read(answer);
    ULONG count = 0;
    if (request->GetResponseFavoriteCount(&count) != S_OK || count > kMaxAnswerItems)
        return false;
    for (ULONG i = 0; i < count; ++i) {
        IQuilFavoriteInfo* favorite = nullptr;
        if (request->GetResponseFavorite(i, &favorite) != S_OK || !FavoriteOk(favorite))
            return false;
    }
    return true;
}

bool CheckFavoriteChanges(const Answer& answer) {
    {
        Made<CFavoriteListAddRequest> request;
        request.Read(answer);
        IQuilFavoriteInfo* favorite = nullptr;
        if (SUCCEEDED(request->GetAddResponseFavorite(&favorite)) && favorite)
            favorite->Release();
    }
    {
        Made<CFavoriteListDelRequest> request;
        request.Read(answer);
        LONG done = 0;
        if (!TextOk([&](LPWSTR* id) { return request->GetDelResponseFavorite(id, &done); }))
            return false;
    }
    {
        Made<CFavoriteListRenameRequest> request;
        request.Read(answer);
        LPWSTR name = nullptr;
        LONG done = 0;
        if (!TextOk([&](LPWSTR* id) { return request->GetRenameResponseFavorite(id, &name, &done); }))
            return false;
        CoTaskMemFree(name);
    }
    {
        Made<CFavoriteInfoAddRequest> request;
        request.Read(answer);
        LONG done = 0;
        request->GetAddResponse(&done);
    }
    Made<CFavoriteInfoDelRequest> request;
    request.Read(answer);
    LONG done = 0;
    request->GetDelResponse(&done);
    return true;
}

bool CheckFavoriteSongs(const Answer& answer) {
    Made<CFavoriteInfoRequest> request;
    request.Read(answer);
    SAFEARRAY* songs = nullptr;
    request->GetResponseSongs(&songs);
    return SongsOk(songs);
}

bool CheckLyrics(const Answer& answer) {
    Made<CLyricSearch> search;
    search.Read(answer);
    if (!TextOk([&](LPWSTR* url) { return search->GetResponseUrl(url); }))
        return false;
    Made<CLyricRequest> lyric;
    lyric.Read(answer);
    return TextOk([&](LPWSTR* text) { return lyric->GetResponseLyric(text); });
}

bool CheckAdvert(const Answer& answer) {
    Made<CAdInfoRequest> request;
    request.Read(answer);
    return TextOk([&](LPWSTR* t) { return request->GetText(t); }) &&
           TextOk([&](LPWSTR* t) { return request->GetImageUrl(t); }) &&
           TextOk([&](LPWSTR* t) { return request->GetClickUrl(t); });
}

bool CheckSongLink(const Answer& answer) {
    CComPtr<ISongInfo> song;
    if (FAILED(CoCreateInstance(CLSID_SongInfo, nullptr, CLSCTX_INPROC_SERVER, __uuidof(ISongInfo),
                                reinterpret_cast<void**>(&song))))
        return true;  // no song records here: nothing to fill
    song->put_SongFileSource(FILE_SOURCE_HTTP);
    Made<CSongLinkRequest> request;
    request->RequestSongUrl(song);  // no template: nothing is sent, the song is kept for the answer
    request.Read(answer);
    LPWSTR url = nullptr;
    song->get_SongURL(&url);
    CoTaskMemFree(url);
    return true;
}

using Check = bool (*)(const Answer&);
constexpr Check kChecks[] = {CheckChannelList,   CheckChannelSongs, CheckFavoriteLists, CheckFavoriteChanges,
                             CheckFavoriteSongs, CheckLyrics,       CheckAdvert,        CheckSongLink};

}  // namespace

size_t ServiceAnswerKinds() {
    return std::size(kChecks);
}

bool CheckServiceAnswer(const uint8_t* data, size_t size) {
    if (size == 0)
        return true;
    Answer answer;
    answer.text = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    return kChecks[data[0] % std::size(kChecks)](answer);
}

}  // namespace vireola::casual
