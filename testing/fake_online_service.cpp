#include "testing/fake_online_service.h"

#include <cstdlib>

namespace vireola::testing {

namespace {

constexpr const char* kRoutes[] = {
    "/song/info",    "/radio/channels",  "/radio/songs", "/fav/lists",     "/fav/list/add",
    "/fav/list/del", "/fav/list/rename", "/fav/songs",   "/fav/songs/add", "/fav/songs/del",
    "/lyric/search", "/lrc/1.lrc",       "/ad",
};

bool IsFavoriteRoute(const std::string& path) {
    return path.rfind("/fav/", 0) == 0;
}

std::string Cdata(const std::string& text) {
    return "<![CDATA[" + text + "]]>";
}

const char kTokenInfo[] = "<token_info><token>tok2</token><token_cop>test</token_cop></token_info>";

const char kChannel[] =
    "<channellist_elt><name>Pop</name><channelid>101</channelid><channelpn>3</channelpn>"
    "<thumb>http://img.example/pop.png</thumb></channellist_elt>";

const char kRadioSong[] =
    "<song><song_id>11</song_id><song_file_id>f11</song_file_id>"
    "<song_url>\n http://files.example/11.mp3 \n</song_url><title>Eleven</title><artist>Ann</artist>"
    "<album>First</album><lrc_url> http://files.example/11.lrc</lrc_url><lyricist>Bo</lyricist>"
    "<composer>Cy</composer><file_format>mp3</file_format><file_duration>200000</file_duration>"
    "<file_size>3200000</file_size><file_bitrate>128</file_bitrate><version>live</version>"
    "<is_vbr>true</is_vbr><album_image_url>http://img.example/11.png </album_image_url>"
    "<expire_in> 1200 </expire_in><fb_sharelink>http://share.example/11</fb_sharelink></song>";

const char kFavoriteSong[] =
    "<song_info version=\"2.0\"><song_id><![CDATA[21]]></song_id><song_file_id>f21</song_file_id>"
    "<song_url> http://files.example/21.mp3</song_url><song_title>Twenty-one</song_title>"
    "<song_artist>Dee</song_artist><song_album>Second</song_album><lyric_url>http://files.example/21.lrc"
    "</lyric_url><lyricist/><composer/><file_format>mp3</file_format><duration_msec>180000</duration_msec>"
    "<file_size>2900000</file_size><bitrate>128</bitrate><song_version/><is_vbr>True</is_vbr>"
    "<album_image_url/></song_info>";

std::string Repeat(const std::string& item, std::size_t times) {
    std::string out;
    out.reserve(item.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += item;
    return out;
}

// The route's list with `count` items.
std::string ListDocument(const std::string& path, std::size_t count) {
    if (path == "/radio/channels")
        return "<get_channellist_response><result><result_elt><channellist>" + Repeat(kChannel, count) +
               "</channellist></result_elt></result></get_channellist_response>";
    if (path == "/radio/songs")
        return "<get_channellist_response><result><count>57</count><songlist>" + Repeat(kRadioSong, count) +
               "</songlist></result></get_channellist_response>";
    if (path == "/fav/lists")
        return "<result><status>0</status><favoritelists>" +
               Repeat("<list><list_name>Default</list_name><list_id>1</list_id></list>", count) +
               "</favoritelists>" + kTokenInfo + "</result>";
    return "<result><status>0</status><songlist>" + Repeat(kFavoriteSong, count) + "</songlist>" +
           kTokenInfo + "</result>";
}

}  // namespace

std::string PercentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            char hex[3] = {text[i + 1], text[i + 2], 0};
            char* end = nullptr;
            long v = std::strtol(hex, &end, 16);
            if (end == hex + 2) {
                out += static_cast<char>(v);
                i += 2;
                continue;
            }
        }
        out += text[i] == '+' ? ' ' : text[i];
    }
    return out;
}

std::string QueryValue(std::string_view query, std::string_view key) {
    std::size_t at = 0;
    while (at <= query.size()) {
        std::size_t end = query.find('&', at);
        if (end == std::string_view::npos)
            end = query.size();
        std::string_view pair = query.substr(at, end - at);
        std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == key)
            return eq == std::string_view::npos ? std::string() : PercentDecode(pair.substr(eq + 1));
        at = end + 1;
    }
    return {};
}

FakeOnlineService::FakeOnlineService(FakeService& service) : service_(service) {
    for (const char* route : kRoutes) {
        std::string path = route;
        service_.Route("", path, [this, path](const FakeRequest& request) { return Answer(path, request); });
    }
}

void FakeOnlineService::SetFault(const std::string& path, Fault fault) {
    std::lock_guard lock(mutex_);
    faults_[path] = fault;
}

void FakeOnlineService::SetDelay(const std::string& path, std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delays_[path] = delay;
}

void FakeOnlineService::SetAnswer(const std::string& path, std::string xml) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(xml);
}

void FakeOnlineService::SetLogin(std::string uid, std::string token, std::string session) {
    std::lock_guard lock(mutex_);
    uid_ = std::move(uid);
    token_ = std::move(token);
    session_ = std::move(session);
}

void FakeOnlineService::AddSong(OnlineSong song, std::size_t chunk, std::chrono::milliseconds interval) {
    FakeResponse file;
    file.contentType = "audio/mpeg";
    file.body = song.body;
    file.ranges = true;
    file.chunkSize = chunk;
    file.chunkInterval = interval;
    service_.Route("GET", "/file/" + song.fileId, file);
    std::lock_guard lock(mutex_);
    songs_[song.songId] = std::move(song);
}

void FakeOnlineService::SetChannelSong(OnlineSong song, const std::string& title, const std::string& artist,
                                       const std::string& album) {
    const std::string answer =
        "<get_channellist_response><result><count>1</count><songlist><song><song_id>" + song.songId +
        "</song_id><song_file_id>" + song.fileId + "</song_file_id><song_url>" + SongUrl(song.fileId) +
        "</song_url><title>" + title + "</title><artist>" + artist + "</artist><album>" + album +
        "</album><file_format>" + song.format +
        "</file_format><file_duration>200000</file_duration><file_size>" + std::to_string(song.body.size()) +
        "</file_size><file_bitrate>128</file_bitrate><expire_in>1200</expire_in></song>"
        "</songlist></result></get_channellist_response>";
    AddSong(std::move(song));
    SetAnswer("/radio/songs", answer);
}

std::string FakeOnlineService::SongUrl(const std::string& fileId) const {
    return service_.Url("/file/" + fileId);
}

std::string FakeOnlineService::BaseUrl() const {
    return service_.Url("");
}

bool FakeOnlineService::LoggedIn(const FakeRequest& request) {
    std::lock_guard lock(mutex_);
    return QueryValue(request.query, "uid") == uid_ && QueryValue(request.query, "token") == token_ &&
           QueryValue(request.query, "PHPSESSID") == session_;
}

std::string FakeOnlineService::Recorded(const std::string& path, const FakeRequest& request) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = answers_.find(path); it != answers_.end())
            return it->second;
    }
    if (IsFavoriteRoute(path) && !LoggedIn(request))
        return "<result><status>-2</status></result>";
    if (path == "/song/info") {
        std::lock_guard lock(mutex_);
        auto it = songs_.find(QueryValue(request.query, "songid"));
        if (it == songs_.end())
            return "<result><status>1</status></result>";
        const OnlineSong& song = it->second;
        return "<result><status>0</status><songinfo><lrc_url> " + service_.Url("/lrc/1.lrc") +
               " </lrc_url><album_image_url>http://img.example/" + song.songId +
               ".png</album_image_url><songfilelist><songfileinfo><song_url>" + SongUrl(song.fileId) +
               "</song_url><file_format>" + song.format +
               "</file_format><file_duration>200000</file_duration>" + "<file_size>" +
               std::to_string(song.body.size()) + "</file_size><file_bitrate>128</file_bitrate>" +
               "<expire_in>" + std::to_string(song.expireIn) +
               "</expire_in><fb_sharelink>http://share.example/" + song.songId +
               "</fb_sharelink></songfileinfo></songfilelist></songinfo></result>";
    }
    if (path == "/radio/channels" || path == "/radio/songs" || path == "/fav/lists" || path == "/fav/songs")
        return ListDocument(path, path == "/radio/channels" ? 2 : 1);
    if (path == "/fav/list/add")
        return "<result><status>0</status><list_name>" + Cdata(QueryValue(request.query, "name")) +
               "</list_name><listID>7</listID>" + kTokenInfo + "</result>";
    if (path == "/fav/list/del")
        return "<result><status>0</status><listID>" + Cdata(QueryValue(request.query, "id")) +
               "</listID></result>";
    if (path == "/fav/list/rename")
        return "<result><status>0</status><newname>" + Cdata(QueryValue(request.query, "name")) +
               "</newname><listID>" + Cdata(QueryValue(request.query, "id")) + "</listID></result>";
    if (path == "/fav/songs/add" || path == "/fav/songs/del")
        return std::string("<result><status>0</status>") + kTokenInfo + "</result>";
    if (path == "/lyric/search")
        return "<song_getInfo_response><lrcys_list><lrclink>" + service_.Url("/lrc/1.lrc") +
               "</lrclink></lrcys_list></song_getInfo_response>";
    if (path == "/lrc/1.lrc")
        return "[00:01.00]First line\n[00:05.00]Second line\n";
    if (path == "/ad")
        return "<result><status>0</status><adinfo><textvalue>" + QueryValue(request.query, "type") +
               " advert</textvalue><image>http://img.example/ad.png</image><clickurl>http://ads.example/go"
               "</clickurl></adinfo></result>";
    return "<result><status>1</status></result>";
}

FakeResponse FakeOnlineService::Document(const std::string& path, std::string xml) const {
    FakeResponse answer;
    answer.contentType = path == "/lrc/1.lrc" ? "text/plain; charset=utf-8" : "text/xml; charset=utf-8";
    answer.body = std::move(xml);
    return answer;
}

FakeResponse FakeOnlineService::Answer(const std::string& path, const FakeRequest& request) {
    Fault fault = Fault::kNone;
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard lock(mutex_);
        if (auto it = faults_.find(path); it != faults_.end())
            fault = it->second;
        if (auto it = delays_.find(path); it != delays_.end())
            delay = it->second;
    }
    FakeResponse answer = Document(path, Recorded(path, request));
    answer.delay = delay;
    switch (fault) {
        case Fault::kNone:
            break;
        case Fault::kHtmlError:
            answer.status = 500;
            answer.contentType = "text/html";
            answer.body =
                "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>500</title></head>"
                "<body><h1>Internal Server Error</h1><br></body></html>";
            break;
        case Fault::kNotLoggedIn:
            answer.body = "<result><status>-2</status></result>";
            break;
        case Fault::kTruncated:
            answer.body.resize(answer.body.size() / 2);
            break;
        case Fault::kStall:
            answer.delay = std::chrono::hours(1);
            break;
        case Fault::kDropped:
            answer.dropAfter = answer.body.size() / 2;
            break;
        case Fault::kHuge:
            answer.body = "<result><status>0</status><pad>" + std::string(10u << 20, 'x') + "</pad></result>";
            break;
        case Fault::kManyItems:
            answer.body = ListDocument(path, 100000);
            break;
        case Fault::kDeep:
            answer.body = "<result>" + Repeat("<a>", 200000) + Repeat("</a>", 200000) + "</result>";
            break;
    }
    return answer;
}

}  // namespace vireola::testing
