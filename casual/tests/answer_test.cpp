// Composing the service's addresses, reading values from its answers, the documents of the song
// requests and the local lyric search.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "casual/answer_xml.h"
#include "casual/favorite_requests.h"
#include "casual/lyric_requests.h"
#include "casual/tests/answer_checks.h"
#include "common/win_http_request.h"
#include "platform/base/utf.h"

namespace vireola::casual {
namespace {

TEST(ComposeUrl, FillsOnlyTemplatesWhosePlaceholdersFit) {
    struct Case {
        std::u16string tmpl;
        std::u16string expected;
    } cases[] = {
        {u"http://h/radio/songs?cid=%s&pn=%u&n=%u", u"http://h/radio/songs?cid=101&pn=2&n=20"},
        {u"http://h/radio/songs?cid=%s&pn=%d&n=%u", u"http://h/radio/songs?cid=101&pn=2&n=20"},
        {u"http://h/radio/songs?cid=%s&pn=%u", u""},            // one number short
        {u"http://h/radio/songs?cid=%s&pn=%u&n=%u&x=%s", u""},  // one text too many
        {u"http://h/radio/songs?cid=%d&pn=%u&n=%u", u""},       // a number for the text
        {u"http://h/radio/songs?cid=%S&pn=%u&n=%u", u""},       // narrow text
        {u"http://h/radio/songs?cid=%s&pn=%u&n=%u&%n", u""},    // malformed
        {u"http://h%%20/radio/songs?cid=%s&pn=%u&n=%u", u"http://h%20/radio/songs?cid=101&pn=2&n=20"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComposeUrl(c.tmpl, u"%s%u%u", u"101", 2u, 20u), c.expected) << Utf16ToUtf8(c.tmpl);
    EXPECT_EQ(ComposeUrl(u"http://h/radio/channels?a=100%%", u""), u"http://h/radio/channels?a=100%");
    EXPECT_EQ(ComposeUrl(u"http://h/radio/channels?id=%s", u""), u"");
}

TEST(ComposeUrl, IdentifiersMustBePlainAndTextsAreEscaped) {
    struct Case {
        std::u16string id;
        bool safe;
    } cases[] = {
        {u"1001", true}, {u"ab_CD-9", true}, {u"", false},          {u"1&uid=2", false},
        {u"a b", false}, {u"../x", false},   {u"caf\u00e9", false}, {std::u16string(129, u'1'), false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsSafeToken(c.id), c.safe) << Utf16ToUtf8(c.id);
    EXPECT_EQ(EscapeUrlText(u"a b&c=d+e?f/g:h%"), u"a%20b%26c%3dd%2be%3ff/g:h%25");
}

TEST(AnswerValues, NumbersAndWhiteSpaceFollowTheRunTime) {
    const std::pair<std::u16string, LONG> numbers[] = {
        {u"1200", 1200},
        {u"  42", 42},
        {u"-7", -7},
        {u"+8x", 8},
        {u"x8", 0},
        {u"", 0},
        {u"99999999999", 2147483647},
    };
    for (const auto& [text, value] : numbers)
        EXPECT_EQ(ToLong(text), value) << Utf16ToUtf8(text);
    EXPECT_EQ(Trim(u"\r\n\t http://x/1 \v\f"), u"http://x/1");
    EXPECT_EQ(Trim(u"   "), u"");
}

TEST(AnswerValues, ValueIsTheFirstChildsText) {
    pugi::xml_document doc;
    ASSERT_TRUE(ParseAnswer(u"<r><a>x</a><b><![CDATA[y]]></b><c><i/>z</c><d/><e><i/>w</e></r>", doc));
    EXPECT_EQ(ValueOf(doc, "/r/a"), u"x");
    EXPECT_EQ(ValueOf(doc, "/r/b"), u"y");
    EXPECT_EQ(ValueOf(doc, "/r/c"), u"");  // an element comes first
    EXPECT_EQ(ValueOf(doc, "/r/d"), u"");
    EXPECT_EQ(ValueOf(doc, "/r/missing"), u"");
    EXPECT_EQ(TextOf(doc, "/r/e"), u"w");  // the song link reads past it
    // No DTD is read: an entity it would declare stays unknown.
    pugi::xml_document dtd;
    ASSERT_TRUE(
        ParseAnswer(u"<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r><a>&x;</a></r>", dtd));
    EXPECT_EQ(ValueOf(dtd, "/r/a"), u"&x;");
    EXPECT_FALSE(ParseAnswer(u"<r><a>cut", doc));
}

TEST(SongDocuments, EmptyArraysGiveTheBareDocuments) {
    SAFEARRAY* none = SafeArrayCreateVector(VT_UNKNOWN, 0, 0);
    EXPECT_EQ(SongIdDocument(none), std::optional<std::u16string>(u"<song_id_list />\n"));
    EXPECT_EQ(SongListDocument(none),
              u"<?xml version='1.0'?><songlist version='1.0'><name><![CDATA[]]></name></songlist>");
    SafeArrayDestroy(none);
}

TEST(LocalLyric, NamesStayInTheSongsFolder) {
    struct Case {
        std::u16string artist, title, path;
        std::vector<std::u16string> names;
    } cases[] = {
        {u"Artist",
         u"Song",
         u"/music/Artist - Song.mp3",
         {u"/music/Artist - Song.lrc", u"/music/Song - Artist.lrc", u"/music/Song-Artist.lrc",
          u"/music/Artist - Song.lrc", u"/music/Artist-Song.lrc"}},
        // The extension is taken from the file name only, the folder at the last separator of either kind.
        {u"A",
         u"T",
         u"/my.music\\Song",
         {u"/my.music\\Song.lrc", u"/my.music\\T - A.lrc", u"/my.music\\T-A.lrc", u"/my.music\\A - T.lrc",
          u"/my.music\\A-T.lrc"}},
        {u"A", u"T", u"Song.mp3", {u"Song.lrc", u"T - A.lrc", u"T-A.lrc", u"A - T.lrc", u"A-T.lrc"}},
        // Tags cannot lead out of the folder.
        {u"../../etc",
         u"a/b\\c..d",
         u"/music/x.mp3",
         {u"/music/x.lrc", u"/music/abcd - etc.lrc", u"/music/abcd-etc.lrc", u"/music/etc - abcd.lrc",
          u"/music/etc-abcd.lrc"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalLyricNames(c.artist, c.title, c.path), c.names) << Utf16ToUtf8(c.path);
}

TEST(LocalLyric, FirstExistingFileIsFound) {
    char pattern[] = "/tmp/casual-lyric-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    const std::filesystem::path outside = dir.parent_path() / (dir.filename().string() + "-etc - x.lrc");
    std::filesystem::create_directory(dir / "album.v2");
    std::ofstream(dir / "album.v2" / "Ann-Song.lrc") << "[00:01.00]x";
    std::ofstream(outside) << "not for us";
    std::filesystem::create_directory(dir / "album.v2" / "Song - Ann.lrc");  // a folder is no lyric

    const std::u16string song = Utf8ToUtf16((dir / "album.v2" / "track01.mp3").string());
    EXPECT_EQ(FindLocalLyric(u"Ann", u"Song", song),
              Utf8ToUtf16((dir / "album.v2" / "Ann-Song.lrc").string()));
    const std::u16string escape = u"../" + Utf8ToUtf16(dir.filename().string()) + u"-etc";
    EXPECT_EQ(FindLocalLyric(escape, u"x", song), std::nullopt);
    std::filesystem::remove_all(dir);
    std::filesystem::remove(outside);
}

}  // namespace
}  // namespace vireola::casual

// The fuzz target's checks over its seeds (the service's recorded documents), cut short at every
// length on the way, and over a list far longer than is read.
TEST(AnswerChecks, RecordedAndDamagedAnswersKeepTheInterfacesPromises) {
    size_t seeds = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(VIREOLA_FUZZ_SEEDS) + "/service_answers")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        SCOPED_TRACE(entry.path().filename().string());
        ++seeds;
        for (size_t cut = bytes.size(); cut > 0; cut = cut > 40 ? cut - 37 : cut - 1)
            ASSERT_TRUE(
                vireola::casual::CheckServiceAnswer(reinterpret_cast<const uint8_t*>(bytes.data()), cut))
                << "cut at " << cut;
    }
    EXPECT_GE(seeds, vireola::casual::ServiceAnswerKinds());
    std::string many = "\x00<get_channellist_response><result><result_elt><channellist>";
    many[0] = 0;
    for (int i = 0; i < 6000; ++i)
        many += "<channellist_elt><name>n</name></channellist_elt>";
    many += "</channellist></result_elt></result></get_channellist_response>";
    EXPECT_TRUE(
        vireola::casual::CheckServiceAnswer(reinterpret_cast<const uint8_t*>(many.data()), many.size()));
}
