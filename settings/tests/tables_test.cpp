#include <gtest/gtest.h>

#include <set>

#include "settings/text_table.h"
#include "settings/url_table.h"

namespace vireola::settings {
namespace {

TEST(UrlTableTest, AddressesAreComposedUnderTheBase) {
    struct Case {
        std::u16string_view base, key, expected;
    };
    const Case cases[] = {
        {u"http://127.0.0.1:8080", u"song_info_request_url", u"http://127.0.0.1:8080/song/info?songid=%s"},
        {u"http://127.0.0.1:8080/", u"feedback_url", u"http://127.0.0.1:8080/report?"},
        {u"https://h/a%20b", u"radio_get_channel_list_url", u"https://h/a%%20b/radio/channels"},  // template
        {u"https://h/a%20b", u"music_wnd_main_page_url", u"https://h/a%20b/music/"},              // verbatim
    };
    for (const Case& c : cases) {
        auto url = ComposeUrl(c.base, c.key);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(*url, c.expected);
    }
    EXPECT_FALSE(ComposeUrl(u"http://h", u"no_such_url").has_value());
}

TEST(UrlTableTest, OnlyPlainHttpAddressesServeAsBase) {
    struct Case {
        std::u16string_view url;
        bool valid;
    };
    const Case cases[] = {
        {u"http://127.0.0.1:1234", true},
        {u"HTTPS://service.example/api", true},
        {u"ftp://h", false},
        {u"http://", false},
        {u"http:///path", false},
        {u"http://h/a b", false},
        {u"http://h/?q", false},
        {u"http://h/#f", false},
        {u"file:///etc", false},
        {u"http://h\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsServiceBaseUrl(c.url), c.valid) << std::string(c.url.begin(), c.url.end());
}

TEST(TextTableTest, EnglishTextsAreCompleteAndSafeAsFormats) {
    const LanguageTable& english = LanguageTables().front();
    EXPECT_EQ(english.code, u"en-US");
    // Only these texts are used as formats, each with exactly one field of the kind its caller fills.
    const std::pair<std::u16string_view, std::u16string_view> formats[] = {
        {u"playlist_songs_count_text", u"%d"},
        {u"playlist_new_favlist_name_text", u"%d"},
        {u"playlist_del_list_confirm_text", u"%s"},
        {u"stripetip_playlist_store_damaged_text", u"%s"},
        {u"stripetip_downloadlist_store_damaged_text", u"%s"},
        {u"stripetip_settings_store_damaged_text", u"%s"},
    };
    std::set<std::u16string_view> keys;
    for (const TextEntry& entry : english.entries) {
        std::string key(entry.key.begin(), entry.key.end());
        EXPECT_TRUE(keys.insert(entry.key).second) << "duplicate " << key;
        EXPECT_FALSE(entry.text.empty()) << key;
        std::u16string_view field;
        for (const auto& [format_key, format_field] : formats)
            if (format_key == entry.key)
                field = format_field;
        size_t percent = entry.text.find(u'%');
        if (field.empty()) {
            EXPECT_EQ(percent, std::u16string_view::npos) << key;
        } else {
            EXPECT_EQ(entry.text.substr(percent, 2), field) << key;
            EXPECT_EQ(entry.text.find(u'%', percent + 1), std::u16string_view::npos) << key;
        }
    }
    for (std::u16string_view key : {u"menu_play_text", u"stripetip_songs_count_limited_text",
                                    u"wlyric_color_title4_text", u"update_check_no_version"}) {
        const std::u16string_view* text = FindText(english, key);
        ASSERT_NE(text, nullptr);
        EXPECT_FALSE(text->empty());
    }
    EXPECT_EQ(FindText(english, u"*.mp3;*.wav"), nullptr);
}

}  // namespace
}  // namespace vireola::settings
