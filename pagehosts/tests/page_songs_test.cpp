// Song arrays that pages hand over, read through the copies the browser control makes of them.
#include "pagehosts/page_songs.h"

#include <algorithm>
#include <ctime>

#include "pagehosts/tests/host_fixture.h"

namespace vireola::pagehosts::testing {
namespace {

// Owns the array that a parse returned. It is handed around by unique_ptr because a copy would
// destroy the same array twice.
struct Parsed {
    HRESULT hr;
    SAFEARRAY* songs = nullptr;
    ~Parsed() {
        if (songs)
            SafeArrayDestroy(songs);
    }
};

// The page object is a temporary that ends with the call, so the records in the result have to
// stand without it.
std::unique_ptr<Parsed> Parse(const Value& page) {
    auto out = std::make_unique<Parsed>();
    out->hr = ParsePageSongs(AsDispatch(page), &out->songs);
    return out;
}

// SafeArrayGetElement gives its own reference, so the record outlives the array. A null or empty
// array leaves item null, and the result is then null too, which callers check.
CComPtr<ISongInfo> First(SAFEARRAY* songs) {
    LONG i = 0;
    CComPtr<IUnknown> item;
    SafeArrayGetElement(songs, &i, &item);
    return CComQIPtr<ISongInfo>(item);
}

// Takes the song by value, so the caller's stays whole. It makes a field absent, a different case
// from one set to zero or to empty text.
Value Without(Value song, const std::string& name) {
    auto& m = song.members;
    m.erase(std::remove_if(m.begin(), m.end(), [&](const auto& p) { return p.first == name; }), m.end());
    return song;
}

// An array-like page object whose "length" is huge and whose items are never there; counts lookups.
class HugeLength final : public vireola::com::ScopedObject<IDispatch> {
public:
    explicit HugeLength(double length) : length_(length) {}
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Only "length" resolves; an index such as "0" counts as a lookup and then fails, so lookups
    // shows how far the parser walked.
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* id) override {
        ++lookups;
        *id = std::u16string_view(names[0]) == u"length" ? 1 : DISPID_UNKNOWN;
        return *id == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }
    // The id needs no check, since "length" is the one name that gets a usable id.
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
        result->vt = VT_R8;
        result->dblVal = length_;
        return S_OK;
    }
    int lookups = 0;

private:
    double length_;
};

TEST_F(HostTest, PageArraysGiveTheirValidSongsOnly) {
    Value scheme = PageSong("scheme");
    // The field is present and not empty, so the scheme alone is what disqualifies this song.
    scheme.Set("song_url", Value::String("file:///etc/passwd"));
    auto mixed = Parse(PageArray(
        {PageSong("good"), Without(PageSong("a"), "song_url"), Without(PageSong("b"), "format"),
         PageSong("c").Set("duration_msec", Value::Number(0)),
         PageSong("d").Set("file_size", Value::Number(0)), PageSong("e").Set("title", Value::String("")),
         scheme, Value::String("not an object"), Value::Null(), PageSong("second")}));
    // One bad item does not fail the call: the eight unusable ones are skipped and the two good
    // ones keep their order.
    EXPECT_EQ(mixed->hr, S_OK);
    EXPECT_EQ(Titles(mixed->songs), (std::vector<std::string>{"good", "second"}));

    auto none = Parse(PageArray({Without(PageSong("a"), "song_url"), Without(PageSong("b"), "song_url")}));
    EXPECT_EQ(none->hr, S_OK);
    // Items were there but none was usable: S_OK with a null array. An empty page array also gives
    // null but answers S_FALSE, so callers must test the pointer as well as the result.
    EXPECT_EQ(none->songs, nullptr);
    auto empty = Parse(PageArray({}));
    EXPECT_EQ(empty->hr, S_FALSE);
    EXPECT_EQ(empty->songs, nullptr);
    // Not an array: "length" cannot be read.
    EXPECT_TRUE(FAILED(Parse(PageSong("x"))->hr));
    SAFEARRAY* out = nullptr;
    EXPECT_EQ(ParsePageSongs(nullptr, &out), E_INVALIDARG);
}

TEST_F(HostTest, ASongObjectBecomesAnOnlineRecordWithOnlyWebAddresses) {
    Value song = PageSong("Morning");
    song.Set("source", Value::String("search"))
        .Set("expire_in", Value::Number(3600))
        .Set("image_url", Value::String("javascript:alert(1)"))
        .Set("fb_sharelink", Value::String("http://share.example.test/1"))
        .Set("enabledownload", Value::Number(1))
        .Set("duration_msec", Value::String("200000"));  // numbers may come as text
    // The expiry is the parse time plus expire_in, so clock readings on both sides bound it: a
    // parse at second 1000 gives 4600, and a second ticking over in between does no harm.
    const ULONG before = static_cast<ULONG>(std::time(nullptr));
    auto parsed = Parse(PageArray({song}));
    ASSERT_EQ(parsed->hr, S_OK);
    CComPtr<ISongInfo> record = First(parsed->songs);
    ASSERT_TRUE(record);
    EXPECT_EQ(SongText(record, &ISongInfo::get_SongArtists), "Blue River");
    EXPECT_EQ(SongText(record, &ISongInfo::get_SongURL), "https://files.example.test/Morning.mp3");
    // A bad optional address is blanked and the song kept, whereas a bad song_url drops the whole
    // song.
    EXPECT_EQ(SongText(record, &ISongInfo::get_AlbumImageURL), "");
    EXPECT_EQ(SongText(record, &ISongInfo::get_ShareUrl), "http://share.example.test/1");
    EXPECT_EQ(SongText(record, &ISongInfo::get_SourcePage), "search");
    ULONG duration = 0, expiry = 0;
    LONG download = 0;
    SongFileSourceEnum source{};
    record->get_DurationMsec(&duration);
    record->get_TimeOutTime(&expiry);
    record->get_EnableDownload(&download);
    record->get_SongFileSource(&source);
    EXPECT_EQ(duration, 200000u);
    EXPECT_GE(expiry, before + 3600);
    EXPECT_LE(expiry, static_cast<ULONG>(std::time(nullptr)) + 3600);
    EXPECT_EQ(download, 1);
    EXPECT_EQ(source, FILE_SOURCE_HTTP);
}

TEST_F(HostTest, APageCannotMakeTheHostWalkMoreThanTenThousandItems) {
    // Exactly the limit, so nothing may be cut off here.
    std::vector<Value> many(10000, PageSong("s"));
    auto all = Parse(PageArray(many));
    ASSERT_EQ(all->hr, S_OK);
    EXPECT_EQ(Titles(all->songs).size(), 10000u);

    // The largest length that fits a LONG. It is accepted, but the walk stops at the limit, and as
    // no item is found the result is S_OK with no array.
    HugeLength almost(2147483647.0);
    SAFEARRAY* out = nullptr;
    EXPECT_EQ(ParsePageSongs(&almost, &out), S_OK);
    EXPECT_EQ(out, nullptr);
    // One lookup for "length" and one for each index tried; without the cap this would run to two
    // billion calls into the page.
    EXPECT_EQ(almost.lookups, 1 + kMaxPageSongs);
    HugeLength beyond(2147483648.0);  // no 32-bit length
    EXPECT_TRUE(FAILED(ParsePageSongs(&beyond, &out)));
    // 2147483648 is one past the LONG range, so the call fails on the length alone, before an item
    // is asked for.
    EXPECT_EQ(beyond.lookups, 1);
}

TEST_F(HostTest, SourcePagesAreSetWhereEmptyOrEverywhereWhenForced) {
    auto parsed = Parse(PageArray({PageSong("a").Set("source", Value::String("search")), PageSong("b")}));
    ASSERT_TRUE(parsed->songs);
    // Fetches the records from the array afresh each time, so it sees what SetSongsSourcePage
    // changed in place.
    auto sources = [&] {
        std::vector<std::string> out;
        for (LONG i = 0; i < 2; ++i) {
            CComPtr<IUnknown> item;
            SafeArrayGetElement(parsed->songs, &i, &item);
            out.push_back(SongText(CComQIPtr<ISongInfo>(item), &ISongInfo::get_SourcePage));
        }
        return out;
    };
    SetSongsSourcePage(parsed->songs, u"online", false);
    // "search" came from the page and survives; only the song without a source takes the new name.
    EXPECT_EQ(sources(), (std::vector<std::string>{"search", "online"}));
    SetSongsSourcePage(parsed->songs, u"favorites", true);
    // Forcing replaces the page's own "search" as well as the "online" set just before.
    EXPECT_EQ(sources(), (std::vector<std::string>{"favorites", "favorites"}));
    SetSongsSourcePage(nullptr, u"x", true);  // nothing to do
}

}  // namespace
}  // namespace vireola::pagehosts::testing
