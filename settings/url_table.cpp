#include "settings/url_table.h"

#include <algorithm>

namespace vireola::settings {
namespace {

struct UrlEntry {
    std::u16string_view key;
    std::u16string_view path;
    bool is_template;  // the caller formats it with printf; otherwise it is used as it stands
};

// Placeholders in the order the callers fill them.
constexpr UrlEntry kUrls[] = {
    {u"song_info_request_url", u"/song/info?songid=%s", true},                 // song id
    {u"radio_get_channel_list_url", u"/radio/channels", true},                 // none
    {u"radio_get_channel_song_url", u"/radio/songs?cid=%s&pn=%u&n=%u", true},  // channel, batch, size
    {u"favorite_get_favorite_list_url", u"/fav/lists?v=1", true},              // none
    {u"favorite_add_favorite_list_url", u"/fav/list/add?name=%s", true},
    {u"favorite_del_favorite_list_url", u"/fav/list/del?id=%s", true},
    {u"favorite_rename_favorite_list_url", u"/fav/list/rename?id=%s&name=%s", true},
    {u"favorite_get_favorite_song_url", u"/fav/songs?id=%s", true},
    {u"favorite_add_favorite_song_url", u"/fav/songs/add?id=%s", true},
    {u"favorite_del_favorite_song_url", u"/fav/songs/del?id=%s", true},
    {u"lyric_search_lyric_url", u"/lyric/search?ar=%s&ti=%s&al=%s", true},  // artist, title, album
    {u"adinfo_request_url", u"/ad?type=%s", true},                          // "TEXT" or "IMAGE"
    // Shown as it stands by the login window and navigated by the automatic login: one plain address.
    {u"user_login_url", u"/user/login?product=Vireola&ver=1.0.6.40", false},
    {u"user_logout_url", u"/user/logout?product=%s&ver=%s", true},   // product, version
    {u"update_info_xml_url", u"/update/info.xml?channel=%s", true},  // channel id
    // the usage reports append their query to this address
    {u"feedback_url", u"/report?", false},
    {u"feedback_url_from_user", u"/feedback", false},
    {u"main_adinfo_url", u"/ad/window", false},
    {u"music_wnd_main_page_url", u"/music/", false},
    {u"lyric_error_report_url", u"/lyric/report", false},
};

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

}  // namespace

bool IsServiceBaseUrl(std::u16string_view url) {
    size_t scheme = StartsWithNoCase(url, u"http://") ? 7 : StartsWithNoCase(url, u"https://") ? 8 : 0;
    if (scheme == 0 || url.size() == scheme || url[scheme] == u'/')
        return false;
    return std::none_of(url.begin(), url.end(), [](char16_t c) {
        return c <= 0x20 || c == 0x7f || c == u'"' || c == u'<' || c == u'>' || c == u'\\' || c == u'?' ||
               c == u'#';
    });
}

std::optional<std::u16string> ComposeUrl(std::u16string_view base, std::u16string_view key) {
    auto entry =
        std::find_if(std::begin(kUrls), std::end(kUrls), [&](const UrlEntry& e) { return e.key == key; });
    if (entry == std::end(kUrls))
        return std::nullopt;
    while (!base.empty() && base.back() == u'/')
        base.remove_suffix(1);
    std::u16string url;
    for (char16_t c : base) {
        url.push_back(c);
        if (c == u'%' && entry->is_template)
            url.push_back(u'%');
    }
    url.append(entry->path);
    return url;
}

}  // namespace vireola::settings
