/*
 * Checks the play report that CPlayFeedbacker builds from playback events, under a clock moved by
 * hand. The fixture installs the clock, makes a report for one fixed song and removes the clock
 * afterwards, since that hook outlives the object. Tests send events and advance g_now between
 * them, which sets the durations. Content then asks the same object for IFeedbacker, takes the
 * finished text and splits it into a map of keys and values.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/base/utf.h"
#include "player/com_text.h"
#include "player/play_feedbacker.h"
#include "player/tests/fake_song_info.h"

namespace vireola::player {
namespace {

DWORD g_now = 0;
DWORD ManualClock() {
    return g_now;
}

// The report's keys and their values.
std::map<std::string, std::string> Parse(const std::string& content) {
    std::map<std::string, std::string> keys;
    size_t pos = 0;
    while (pos < content.size()) {
        EXPECT_EQ(content[pos], '&');
        // Splitting relies on escaped values: a raw "&" or "=" inside one would cut it in the
        // wrong place. "&type=play&userid=x" gives type and userid, each pair starting at its "&".
        size_t eq = content.find('=', pos);
        size_t end = content.find('&', eq);
        if (end == std::string::npos)
            end = content.size();
        keys[content.substr(pos + 1, eq - pos - 1)] = content.substr(eq + 1, end - eq - 1);
        pos = end;
    }
    return keys;
}

class PlayFeedbackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetFeedbackClock(ManualClock);
        g_now = 1000;
        CComObject<CPlayFeedbacker>* object = nullptr;
        ASSERT_EQ(CComObject<CPlayFeedbacker>::CreateInstance(&object), S_OK);
        report = object;
        // The file id, title and artists hold characters with a meaning in the report, for the
        // escaping test.
        testing::SongValues v;
        v.id = u"17";
        v.fileId = u"a&b=c";
        v.title = u"Price $5";
        v.artists = u"Ünï 100%";
        v.bitrate = 128;
        report->InitFeedbacker(testing::MakeSong(v), u"_DefaultId");
    }
    void TearDown() override { SetFeedbackClock(nullptr); }

    // Also keeps the unsplit text in raw, as the map sorts its keys and so loses their order in
    // the report.
    std::map<std::string, std::string> Content() {
        CComQIPtr<IFeedbacker> out(report);
        EXPECT_EQ(out->IsReadyToCommitFeedbackContent(), 1);
        LPWSTR text = nullptr;
        EXPECT_EQ(out->GetFeedbackContent(&text), S_OK);
        raw = Utf16ToUtf8(TakeTaskText(text));
        return Parse(raw);
    }

    CComPtr<IPlayFeedbacker> report;
    std::string raw;
};

// Played time is 3000 + 1000 = 4000, without the 500 paused and the 9999 after completion. The 40
// between the first buffer and the start of play is the cache time.
TEST_F(PlayFeedbackerTest, LocalPlayToTheEnd) {
    CComQIPtr<IFeedbacker> out(report);
    LPWSTR text = nullptr;
    EXPECT_EQ(out->GetFeedbackContent(&text), E_FAIL);
    report->FirstBufferStarted(1, 1, 1);
    g_now += 40;
    report->PlayStarted();
    g_now += 3000;
    report->PlayingPaused();
    g_now += 500;  // paused time is not played time
    report->PlayStarted();
    g_now += 1000;
    report->PlayCompleted();
    g_now += 9999;
    auto keys = Content();
    EXPECT_EQ(out->GetFeedbackContent(nullptr), E_INVALIDARG);
    EXPECT_EQ(raw.rfind("&type=play&userid=_DefaultId&songid=17&", 0), 0u) << raw;
    EXPECT_EQ(keys["duration"], "4000");
    EXPECT_EQ(keys["cachetime"], "40");
    EXPECT_EQ(keys["iscache"], "1");
    EXPECT_EQ(keys["isresuming"], "1");
    EXPECT_EQ(keys["lagcount"], "0");
    EXPECT_EQ(keys["iserror"], "0");
    EXPECT_EQ(keys["bitrate"], "128");
    EXPECT_EQ(keys["starttime"].size(), 8u);  // "%H:%M:%S"
    EXPECT_EQ(keys.count("songlinktime"), 0u);
    EXPECT_EQ(keys.count("errorreason"), 0u);
}

TEST_F(PlayFeedbackerTest, ValuesAreEscapedWholly) {
    report->PlayError(u"x");
    auto keys = Content();
    // "$" becomes "^", which is escaped in turn; "%" and the ids are escaped too.
    EXPECT_EQ(keys["songtitle"], "Price%20%5e5");
    // Escapes are of the UTF-8 bytes, in lower-case hex: "Ü" is the two bytes c3 9c.
    EXPECT_EQ(keys["songartist"], "%c3%9cn%c3%af%20100%25");
    EXPECT_EQ(keys["songfileid"], "a%26b%3dc");
    EXPECT_EQ(keys["starttime"], "00:00");  // never started
}

TEST_F(PlayFeedbackerTest, StallsLinkTimeAndErrors) {
    report->SetSongLinkTimeInfo(321, 0);
    report->FirstBufferStarted(0, 0, 0);
    report->PlayStarted();
    report->BufferStarted();
    report->BufferStarted();  // only counts while playing
    report->PlayStarted();
    report->BufferStarted();
    report->PlayStarted();
    report->SetEQState(5);
    report->PlayCompleted();
    auto keys = Content();
    // Three buffer starts give two stalls, since the second came while the first still lasted.
    EXPECT_EQ(keys["lagcount"], "2");
    EXPECT_EQ(keys["issonglinkerror"], "1");
    EXPECT_EQ(keys["songlinktime"], "321");
    EXPECT_EQ(keys["iseqopen"], "1");

    report->ErrorUrl(u"http://h/a b");
    report->PlayError((u"E" + std::u16string(600, u'r')).c_str());
    keys = Content();
    EXPECT_EQ(keys["iserror"], "1");
    // "errorcode:E" takes 11 of the 512 characters, which leaves room for 501 of the 600 letters.
    EXPECT_EQ(keys["errorreason"], "errorcode:E" + std::string(512 - 11, 'r'));  // cut to 512
    EXPECT_EQ(keys["errorurl"], "http://h/a%20b");
    EXPECT_EQ(report->ConnectSongStarted(), E_NOTIMPL);
}

// Without FirstBufferStarted the later events do not make the report ready, whereas a PlayError
// alone does.
TEST_F(PlayFeedbackerTest, NothingCountsBeforeTheFirstBuffer) {
    report->PlayStarted();
    report->PlayCompleted();
    CComQIPtr<IFeedbacker> out(report);
    EXPECT_EQ(out->IsReadyToCommitFeedbackContent(), 0);
}

}  // namespace
}  // namespace vireola::player
