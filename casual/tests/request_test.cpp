// The request classes against the loopback online service: what each sends, what it reads from the
// answers, and how every kind of failure ends for its listeners.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "casual/ad_info_request.h"
#include "casual/channel_requests.h"
#include "casual/favorite_requests.h"
#include "casual/lyric_requests.h"
#include "casual/song_link_request.h"
#include "casual/tests/casual_fakes.h"
#include "casual/value_objects.h"
#include "platform/base/debug_channel.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/winhttp/httprequest.h"
#include "testing/fake_online_service.h"
#include "testing/fixed_class_object.h"

namespace vireola::casual {
namespace {

using testing::FailingClass;
using testing::FakeLogin;
using testing::FakeSettings;
using testing::Recorder;
using vireola::player::testing::ScopedFixedClass;
using vireola::testing::FakeOnlineService;
using vireola::testing::FakeService;
using vireola::testing::Fault;
using vireola::testing::OnlineSong;
using Events = std::vector<std::string>;

// Pairs each Settings key with its path on the loopback service; UseTemplates puts the service's
// address in front. The %s and %u are left for the request classes to fill: channel 101, batch 1
// and size 20 turn the channel song path into /radio/songs?cid=101&pn=1&n=20.
const std::pair<const char16_t*, const char*> kTemplates[] = {
    {u"song_info_request_url", "/song/info?songid=%s"},
    {u"radio_get_channel_list_url", "/radio/channels"},
    {u"radio_get_channel_song_url", "/radio/songs?cid=%s&pn=%u&n=%u"},
    {u"favorite_get_favorite_list_url", "/fav/lists?v=1"},
    {u"favorite_add_favorite_list_url", "/fav/list/add?name=%s"},
    {u"favorite_del_favorite_list_url", "/fav/list/del?id=%s"},
    {u"favorite_rename_favorite_list_url", "/fav/list/rename?id=%s&name=%s"},
    {u"favorite_get_favorite_song_url", "/fav/songs?id=%s"},
    {u"favorite_add_favorite_song_url", "/fav/songs/add?id=%s"},
    {u"favorite_del_favorite_song_url", "/fav/songs/del?id=%s"},
    {u"lyric_search_lyric_url", "/lyric/search?ar=%s&ti=%s&al=%s"},
    {u"adinfo_request_url", "/ad?type=%s"},
};

// Creates the song record by its class id and returns it as interface I. The result code is
// dropped, so a failure shows only as a null pointer.
template <class I>
CComPtr<I> NewRecord() {
    CComPtr<I> song;
    CoCreateInstance(CLSID_SongInfo, nullptr, CLSCTX_INPROC_SERVER, __uuidof(I),
                     reinterpret_cast<void**>(&song));
    return song;
}

// The getter comes as a pointer to member, so this one helper reads any text property of the
// record, as in Text(&ISongInfo::get_SongURL, song_).
std::u16string Text(HRESULT (ISongInfo::*get)(LPWSTR*), ISongInfo* song) {
    LPWSTR value = nullptr;
    (song->*get)(&value);
    return TakeText(value);
}

std::u16string Take(LPWSTR text) {
    return TakeText(text);
}

// The caller owns the returned array and has to destroy it. When SongArray gives none, an empty
// array of interface pointers takes its place, so a request under test is handed an array rather
// than null.
SAFEARRAY* Songs(std::vector<CComPtr<ISongInfo>> songs) {
    SAFEARRAY* array = nullptr;
    SongArray(songs, &array);
    return array ? array : SafeArrayCreateVector(VT_UNKNOWN, 0, 0);
}

// The first song of a request's answer.
template <class Request>
CComPtr<ISongInfo> FirstSong(Request* request) {
    // The array belongs to the caller of GetResponseSongs and is destroyed below once the first
    // element is copied. A failed call, no array, or an array without elements all give a null
    // song.
    SAFEARRAY* array = nullptr;
    if (FAILED(request->GetResponseSongs(&array)) || !array)
        return nullptr;
    LONG index = 0;
    CComPtr<IUnknown> item;
    SafeArrayGetElement(array, &index, &item);
    SafeArrayDestroy(array);
    return CComQIPtr<ISongInfo>(item);
}

// One request class, made and started the way a test row needs it.
struct RequestClass {
    // Used in traces and failure messages only.
    const char* name;
    const char16_t* key;  // its Settings key, null for none
    const char* route;    // the path its request goes to
    // Gives null when the creation fails; the test without Settings relies on that.
    std::function<CComPtr<IUnknown>()> make;
    std::function<void(IUnknown*)> start;
    // Says which of "error" and "4" the class fires after each kind of failure; the failure table
    // turns these flags into the expected events.
    Reactions reactions;
    // True for the classes that need the login object. Only these go through the two login
    // situations of the failure table.
    bool favorite;
};

// Drops the code of CreateInstance, so a failed creation is seen as a null object. Each
// instantiation is a plain function that fits RequestClass::make.
template <class C>
CComPtr<IUnknown> Make() {
    CComPtr<IUnknown> object;
    C::CreateInstance(&object);
    return object;
}

// Gives each test a service, settings, a login and one online song of its own. The request classes
// reach settings and login by class id, so the fixture registers its fakes under those ids before
// a test creates a request.
class RequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        UseTemplates(nullptr);
        loginClass_ = std::make_unique<ScopedFixedClass>(CLSID_QuilLogin, &login_);
        song_ = NewRecord<ISongInfo>();
        ASSERT_TRUE(song_);
        // Source and id are what make the record eligible for a link request; a local song or an
        // empty id is turned down before anything is sent.
        song_->put_SongFileSource(FILE_SOURCE_HTTP);
        song_->put_SongID(u"1001");
        // The length of the body comes back as the record's FileSize in the test of the link
        // answer.
        online_.AddSong({.songId = "1001", .fileId = "f1001", .body = std::string(5000, 'a')});
    }
    void TearDown() override {
        service_.Stop();
        CoUninitialize();
    }

    // Every key of the service except `missing`.
    void UseTemplates(const char16_t* missing) {
        std::map<std::u16string, std::u16string> templates;
        // The key is a bare pointer, so the comparison goes through a string; comparing two
        // pointers would compare addresses and not texts.
        for (const auto& [key, path] : kTemplates)
            if (!missing || std::u16string(key) != missing)
                templates[key] = service_.UrlW(path);
        // The registration goes before the object it leads to is replaced. Assigning settings_
        // first would leave the class id pointing at a destroyed object for a while.
        settingsClass_.reset();
        settings_ = std::make_unique<FakeSettings>(templates);
        // The cast picks one of the object's two interfaces, because a direct conversion to
        // IUnknown would be ambiguous.
        settingsClass_ = std::make_unique<ScopedFixedClass>(CLSID_AppSettings,
                                                            static_cast<IAppSettings*>(settings_.get()));
    }

    // Makes an object of C with the recorder connected. The recorder implements the event
    // interfaces of all the request classes, so the cast merely chooses one way to its IUnknown;
    // the connection point asks it for the interface it needs. Listened is a template of the
    // class, so it serves every test alike.
    template <class C>
    CComPtr<IUnknown> Listened() {
        CComPtr<IUnknown> object = Make<C>();
        EXPECT_TRUE(object);
        // A cookie of 0 means that the recorder was not connected, and every wait for an event
        // would then run into its limit.
        EXPECT_NE(testing::Advise(object, static_cast<ISongLinkRequestEvents*>(&recorder_)), 0u);
        return object;
    }

    // Copies the requests whose path matches, in the order the service lists them. The path is
    // compared without its query, so "/song/info" finds the request with songid=1001.
    std::vector<vireola::testing::FakeRequest> RequestsTo(const std::string& path) {
        std::vector<vireola::testing::FakeRequest> found;
        for (auto& r : service_.Requests())
            if (r.path == path)
                found.push_back(r);
        return found;
    }

    std::vector<RequestClass> Classes();

    // The order of the members matters: online_ is built on service_, and each class registration
    // is declared after the object it leads to, so it is destroyed first.
    FakeService service_;
    FakeOnlineService online_{service_};
    std::unique_ptr<FakeSettings> settings_;
    std::unique_ptr<ScopedFixedClass> settingsClass_;
    FakeLogin login_;
    std::unique_ptr<ScopedFixedClass> loginClass_;
    Recorder recorder_;
    CComPtr<ISongInfo> song_;
};

// Builds one row for each request class that has a Settings key; the lyric request has none and
// gets its own test. The lambdas hold song_ as a bare pointer, so the rows must not outlive the
// fixture.
std::vector<RequestClass> RequestTest::Classes() {
    // The last flag is the one for state 4 after a failed exchange. A changing class therefore
    // ends such a failure with "4" and no "error", while a reading class fires "error" and then
    // "4".
    constexpr Reactions reading{true, false, true, true}, changing{false, false, false, true};
    ISongInfo* song = song_;
    // Makes a new channel at every call, because the channel object carries the paging position
    // and one situation would otherwise shift the batch asked for in the next.
    auto channel = [] {
        CComPtr<IQuilChannelInfo> c = NewChannelInfo();
        c->put_ChannelId(u"101");
        return c;
    };
    auto list = [] {
        CComPtr<IQuilFavoriteInfo> l = NewFavoriteInfo();
        l->put_FavoriteId(u"1");
        return l;
    };
    auto songs = [song] { return Songs({song}); };
    auto query = [](auto* self, auto call) {
        return [call](IUnknown* o) {
            using I = std::remove_pointer_t<decltype(self)>;
            CComQIPtr<I> request(o);
            call(request.p);
        };
    };
    // Key and route of a row have to fit its entry in kTemplates, the route without the query:
    // "/fav/lists" for "/fav/lists?v=1". Faults and recorded requests are looked up by this bare
    // path.
    return {
        {"SongLinkRequest",
         u"song_info_request_url",
         "/song/info",
         Make<CSongLinkRequest>,
         query((ISongLinkRequest*)nullptr, [song](ISongLinkRequest* r) { r->RequestSongUrl(song); }),
         {true, true, true, false},
         false},
        {"ChannelListRequest", u"radio_get_channel_list_url", "/radio/channels", Make<CChannelListRequest>,
         query((IChannelListRequest*)nullptr, [](IChannelListRequest* r) { r->RequestChannelList(); }),
         reading, false},
        {"ChannelInfoRequest",
         u"radio_get_channel_song_url",
         "/radio/songs",
         Make<CChannelInfoRequest>,
         query((IChannelInfoRequest*)nullptr,
               [channel](IChannelInfoRequest* r) { r->RequestChannelInfo(channel(), 0xFFFFFFFF); }),
         {true, true, true, true},
         false},
        {"FavoriteListRequest", u"favorite_get_favorite_list_url", "/fav/lists", Make<CFavoriteListRequest>,
         query((IFavoriteListRequest*)nullptr, [](IFavoriteListRequest* r) { r->RequestFavoriteList(); }),
         reading, true},
        {"FavoriteInfoRequest",
         u"favorite_get_favorite_song_url",
         "/fav/songs",
         Make<CFavoriteInfoRequest>,
         query((IFavoriteInfoRequest*)nullptr,
               [list](IFavoriteInfoRequest* r) { r->RequestFavoriteInfo(list()); }),
         {true, true, true, true},
         true},
        {"FavoriteListAddRequest", u"favorite_add_favorite_list_url", "/fav/list/add",
         Make<CFavoriteListAddRequest>,
         query((IFavoriteListAddRequest*)nullptr,
               [](IFavoriteListAddRequest* r) { r->RequestAddFavoriteList(const_cast<LPWSTR>(u"New")); }),
         changing, true},
        {"FavoriteListDelRequest", u"favorite_del_favorite_list_url", "/fav/list/del",
         Make<CFavoriteListDelRequest>,
         query((IFavoriteListDelRequest*)nullptr,
               [](IFavoriteListDelRequest* r) { r->RequestDelFavoriteList(const_cast<LPWSTR>(u"7")); }),
         changing, true},
        {"FavoriteListRenameRequest", u"favorite_rename_favorite_list_url", "/fav/list/rename",
         Make<CFavoriteListRenameRequest>,
         query((IFavoriteListRenameRequest*)nullptr,
               [](IFavoriteListRenameRequest* r) {
                   // The casts only fit constant literals to the LPWSTR parameters.
                   r->RequestRenameFavoriteList(const_cast<LPWSTR>(u"7"), const_cast<LPWSTR>(u"N2"));
               }),
         changing, true},
        {"FavoriteInfoAddRequest", u"favorite_add_favorite_song_url", "/fav/songs/add",
         Make<CFavoriteInfoAddRequest>,
         query((IFavoriteInfoAddRequest*)nullptr,
               [songs](IFavoriteInfoAddRequest* r) {
                   // The array is destroyed as soon as the call returns, while the exchange may
                   // still be running, so the request has to take what it needs from the songs
                   // during the call.
                   SAFEARRAY* a = songs();
                   r->RequestAddFavoriteInfo(const_cast<LPWSTR>(u"1"), a);
                   SafeArrayDestroy(a);
               }),
         changing, true},
        {"FavoriteInfoDelRequest", u"favorite_del_favorite_song_url", "/fav/songs/del",
         Make<CFavoriteInfoDelRequest>,
         query((IFavoriteInfoDelRequest*)nullptr,
               [songs](IFavoriteInfoDelRequest* r) {
                   // The same ownership as for adding: the array lives for the length of the call
                   // alone.
                   SAFEARRAY* a = songs();
                   r->RequestDelFavoriteInfo(const_cast<LPWSTR>(u"1"), a);
                   SafeArrayDestroy(a);
               }),
         changing, true},
        {"LyricSearch",
         u"lyric_search_lyric_url",
         "/lyric/search",
         Make<CLyricSearch>,
         query((ILyricSearch*)nullptr,
               [](ILyricSearch* r) {
                   r->SearchLyricUrl(const_cast<LPWSTR>(u"Ann"), const_cast<LPWSTR>(u"Eleven"),
                                     const_cast<LPWSTR>(u"First"));
               }),
         {true, false, true, true},
         false},
        {"AdInfoRequest",
         u"adinfo_request_url",
         "/ad",
         Make<CAdInfoRequest>,
         query((IAdInfoRequest*)nullptr, [](IAdInfoRequest* r) { r->RequestAdInfo(0); }),
         {true, false, true, false},
         false},
    };
}

// Gives the events that close a failed request. When both flags are set the order is fixed as
// "error" before "4"; with neither set the list is empty, which means that the events just stop.
Events Ending(bool error, bool four) {
    Events e;
    if (error)
        e.push_back("error");
    if (four)
        e.push_back("4");
    return e;
}

// The first list comes by value, so appending to it leaves the caller's list alone.
Events Join(Events a, const Events& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Ad events also note their type; the table compares the states alone.
Events StatesOnly(Events events) {
    // rfind with position 0 can match only at the start, so it is a prefix test. For example "type
    // 0", "1", "type 0", "error" becomes "1", "error".
    std::erase_if(events, [](const std::string& e) { return e.rfind("type ", 0) == 0; });
    return events;
}

// Takes each class through every situation that concerns it and compares the whole list of events.
// How far the states get tells where the failure struck: "1" alone when nothing was sent, "1", "2"
// when the exchange broke, and "1", "2", "3" when an answer arrived that could not be read.
TEST_F(RequestTest, EveryFailureEndsAsItsClassSays) {
    enum class Situation {
        kInvalidUrl,
        kUnreadable,
        kDropped,
        kHttpUnavailable,
        kNotLoggedIn,
        kNoLoginObject
    };
    const std::pair<Situation, const char*> situations[] = {
        {Situation::kInvalidUrl, "invalid URL"},     {Situation::kUnreadable, "HTML error page"},
        {Situation::kDropped, "dropped connection"}, {Situation::kHttpUnavailable, "no HTTP object"},
        {Situation::kNotLoggedIn, "not logged in"},  {Situation::kNoLoginObject, "no login object"},
    };
    for (const RequestClass& c : Classes()) {
        for (const auto& [situation, what] : situations) {
            // Classes that do not need the login would simply succeed here, so these two
            // situations are left out for them.
            if ((situation == Situation::kNotLoggedIn || situation == Situation::kNoLoginObject) &&
                !c.favorite)
                continue;
            SCOPED_TRACE(std::string(c.name) + ", " + what);
            const Reactions& r = c.reactions;
            const Events transport = Ending(r.errorOnTransport, r.readyFourOnTransport);
            Events expected;
            // Fault, login state and templates outlive a pass, because all passes share the
            // fixture. They are set back before the situation changes one of them.
            online_.SetFault(c.route, Fault::kNone);
            login_.loggedIn = true;
            // Leaving the class's own key out makes the fake settings answer with an empty
            // address. This has to happen before the request object is made.
            UseTemplates(situation == Situation::kInvalidUrl ? c.key : nullptr);
            switch (situation) {
                case Situation::kInvalidUrl:
                    // No "4" follows an invalid address, whatever the class does after a failed
                    // exchange.
                    expected = Join({"1"}, Ending(r.errorOnInvalidUrl, false));
                    break;
                case Situation::kUnreadable:
                    online_.SetFault(c.route, Fault::kHtmlError);
                    expected = Join({"1", "2", "3"}, Ending(r.errorOnUnreadable, false));
                    break;
                case Situation::kDropped:
                    online_.SetFault(c.route, Fault::kDropped);
                    expected = Join({"1", "2"}, transport);
                    break;
                case Situation::kHttpUnavailable:
                    // Without an HTTP object the class reacts as to a failed exchange, but state 2
                    // is not reached.
                    expected = Join({"1"}, transport);
                    break;
                case Situation::kNotLoggedIn:
                    login_.loggedIn = false;
                    // A listener who is not logged in gets neither "error" nor "4"; the request
                    // stops silently after state 1.
                    expected = {"1"};
                    break;
                case Situation::kNoLoginObject:
                    // A class that makes no object: liblogin.so would serve the real one.
                    loginClass_.reset();
                    loginClass_ = std::make_unique<ScopedFixedClass>(CLSID_QuilLogin, nullptr);
                    // A missing login object, unlike a login that says no, is told the way a
                    // failed exchange is.
                    expected = Join({"1"}, transport);
                    break;
            }
            CComPtr<IUnknown> request = c.make();
            ASSERT_TRUE(request);
            ASSERT_NE(testing::Advise(request, static_cast<ISongLinkRequestEvents*>(&recorder_)), 0u);
            // The recorder and the service's list are shared by all passes, so both are emptied
            // just before the start; the checks below then see this pass alone.
            recorder_.Clear();
            service_.ClearRequests();
            // With the HTTP request class unavailable the wrapper cannot make a request object.
            {
                // Empty in the other situations. When filled, it takes the class away for the
                // start call only, and leaving the block ends that.
                std::optional<ScopedFixedClass> noHttp;
                if (situation == Situation::kHttpUnavailable)
                    noHttp.emplace(CLSID_WinHttpRequest, nullptr);
                c.start(request);
            }
            // An advert notes a type and a state for each event, so twice as many entries are
            // awaited: the three states of an unreadable answer need 6. The route is compared as a
            // string, since two char pointers would compare by address. Waiting by count is needed
            // because several of the lists end in neither "4" nor "error".
            EXPECT_EQ(
                StatesOnly(recorder_.WaitForCount(expected.size() * (c.route == std::string("/ad") ? 2 : 1))),
                expected);
            // Puts the fake login back for the next pass after the situation that took it away.
            loginClass_ = std::make_unique<ScopedFixedClass>(CLSID_QuilLogin, &login_);
            if (situation == Situation::kNotLoggedIn || situation == Situation::kInvalidUrl ||
                situation == Situation::kNoLoginObject || situation == Situation::kHttpUnavailable) {
                // In these four situations the failure is found before sending, so the service
                // must not have seen a request.
                EXPECT_TRUE(RequestsTo(c.route).empty());
            }
        }
    }
}

TEST_F(RequestTest, LyricRequestFailsOnlyForAnInvalidAddressOrAFailedExchange) {
    CComPtr<IUnknown> object = Listened<CLyricRequest>();
    CComQIPtr<ILyricRequest> lyric(object);
    struct Case {
        // An address that is not HTTP is refused before state 2; the dropped connection fails
        // after it.
        std::string url;
        Fault fault;
        Events expected;
    } cases[] = {
        {"file:///etc/passwd", Fault::kNone, {"1", "error"}},
        {service_.Url("/lrc/1.lrc"), Fault::kDropped, {"1", "2", "error"}},
        // An error page is delivered as the lyric.
        {service_.Url("/lrc/1.lrc"), Fault::kHtmlError, {"1", "2", "3", "4"}},
        {service_.Url("/lrc/1.lrc"), Fault::kNone, {"1", "2", "3", "4"}},
    };
    // The case without a fault stands last on purpose, because the checks after the loop read the
    // lyric that it leaves in the request.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        online_.SetFault("/lrc/1.lrc", c.fault);
        recorder_.Clear();
        // The converted address is a temporary that dies with this statement, while the answer
        // comes later, so the request has to copy the text during the call.
        lyric->RequestLyric(const_cast<LPWSTR>(Utf8ToUtf16(c.url).c_str()));
        EXPECT_EQ(recorder_.WaitForEnd(), c.expected);
    }
    LPWSTR text = nullptr;
    lyric->GetResponseLyric(&text);
    EXPECT_EQ(Take(text), u"[00:01.00]First line\n[00:05.00]Second line\n");
    CComPtr<IUnknown> stream;
    EXPECT_EQ(lyric->GetResponseStream(&stream), S_OK);
    EXPECT_TRUE(CComQIPtr<IStream>(stream));
    // Clearing throws the kept answer away, so the same call that gave a stream above now fails.
    lyric->ClearLastRequest();
    // CComPtr expects to be empty when its address is taken, so the old stream is let go before
    // the pointer is filled again.
    stream.Release();
    EXPECT_EQ(lyric->GetResponseStream(&stream), E_FAIL);
}

TEST_F(RequestTest, CreationFailsWithoutSettingsAndTheLyricRequestNeedsNone) {
    settingsClass_.reset();
    // With the fake gone, this object answers for the settings class id, and every attempt to
    // create the settings ends in E_FAIL.
    FailingClass noSettings(CLSID_AppSettings);
    for (const RequestClass& c : Classes()) {
        CComPtr<IUnknown> object = c.make();
        EXPECT_FALSE(object) << c.name;
    }
    CComPtr<ILyricRequest> lyric;
    // The lyric request is given a complete address by its caller and so can be created without
    // any template.
    EXPECT_EQ(CLyricRequest::CreateInstance(&lyric), S_OK);
    // The caller of the activation gets the code.
    CComPtr<ISongLinkRequest> link;
    // Uses the creator class directly, because Make drops the code. The value is all ones and not
    // the E_FAIL that the settings class gave; the cast is needed since the literal is unsigned
    // and HRESULT is signed.
    EXPECT_EQ(CSongLinkRequest::_CreatorClass::CreateInstance(nullptr, __uuidof(ISongLinkRequest),
                                                              reinterpret_cast<void**>(&link)),
              static_cast<HRESULT>(0xFFFFFFFF));
}

TEST_F(RequestTest, SongLinkAnswerIsWrittenIntoTheRecord) {
    CComPtr<IUnknown> object = Listened<CSongLinkRequest>();
    CComQIPtr<ISongLinkRequest> request(object);
    // The record's expiry is a moment during the request plus 1200 seconds. It is therefore
    // checked between this reading and one taken afterwards, each plus 1200; an exact value would
    // fail whenever the second changes in between.
    const ULONG before = static_cast<ULONG>(std::time(nullptr));
    request->RequestSongUrl(song_);
    EXPECT_EQ(recorder_.WaitForEnd(), (Events{"1", "2", "3", "4"}));
    EXPECT_EQ(RequestsTo("/song/info").at(0).query, "songid=1001");
    // The link points at the file f1001 that SetUp registered for song 1001, not at the song id.
    EXPECT_EQ(Text(&ISongInfo::get_SongURL, song_), Utf8ToUtf16(online_.SongUrl("f1001")));
    EXPECT_EQ(Text(&ISongInfo::get_LyricURL, song_), service_.UrlW("/lrc/1.lrc"));  // trimmed
    EXPECT_EQ(Text(&ISongInfo::get_AlbumImageURL, song_), u"http://img.example/1001.png");
    EXPECT_EQ(Text(&ISongInfo::get_FileFormat, song_), u"mp3");
    EXPECT_EQ(Text(&ISongInfo::get_ShareUrl, song_), u"http://share.example/1001");
    ULONG size = 0, duration = 0, bitrate = 0, timeOut = 0;
    song_->get_FileSize(&size);
    song_->get_DurationMsec(&duration);
    song_->get_Bitrate(&bitrate);
    song_->get_TimeOutTime(&timeOut);
    EXPECT_EQ(size, 5000u);
    EXPECT_EQ(duration, 200000u);
    EXPECT_EQ(bitrate, 128u);
    EXPECT_GE(timeOut, before + 1200);
    EXPECT_LE(timeOut, static_cast<ULONG>(std::time(nullptr)) + 1200);
}

// Covers a status that is not exactly "0", an answer that lists no file, and an empty link. The
// last case is written before it is judged: SongURL becomes empty and the expiry moves 60 seconds
// ahead, although the request ends in "error". When the answer gives no expiry, 3600 seconds are
// used.
TEST_F(RequestTest, SongLinkAnswersThatGiveNoLinkEndInTheError) {
    const std::string file = "<song_url> http://x/1.mp3 </song_url><file_format>wma</file_format>";
    struct Case {
        const char* what;
        std::string answer;
        // Chooses the last event: "4" when true, "error" when false.
        bool ok;
        std::u16string url;  // SongURL afterwards
        LONG validity;       // TimeOutTime - now
    } cases[] = {
        {"status 00",
         "<result><status>00</status><songinfo><songfilelist><songfileinfo>" + file +
             "</songfileinfo></songfilelist></songinfo></result>",
         false, u"old", 0},
        {"status with a space",
         "<result><status> 0</status><songinfo><songfilelist><songfileinfo>" + file +
             "</songfileinfo></songfilelist></songinfo></result>",
         false, u"old", 0},
        {"no file entry", "<result><status>0</status><songinfo><songfilelist/></songinfo></result>", false,
         u"old", 0},
        {"first of two entries, no expiry",
         "<result><status>0</status><songinfo><songfilelist><songfileinfo>" + file +
             "</songfileinfo><songfileinfo><song_url>http://x/2.mp3"
             "</song_url></songfileinfo></songfilelist></songinfo></result>",
         true, u"http://x/1.mp3", 3600},
        {"empty song url",
         "<result><status>0</status><songinfo><songfilelist><songfileinfo><song_url> </song_url>"
         "<expire_in>60</expire_in></songfileinfo></songfilelist></songinfo></result>",
         false, u"", 60},
    };
    CComPtr<IUnknown> object = Listened<CSongLinkRequest>();
    CComQIPtr<ISongLinkRequest> request(object);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        online_.SetAnswer("/song/info", c.answer);
        // All cases write into one record, so it is set back each time; an "old" link and an
        // expiry of 0 afterwards show that the answer did not touch it.
        song_->put_SongURL(u"old");
        song_->put_TimeOutTime(0);
        recorder_.Clear();
        const ULONG now = static_cast<ULONG>(std::time(nullptr));
        request->RequestSongUrl(song_);
        EXPECT_EQ(recorder_.WaitForEnd(), (Events{"1", "2", "3", c.ok ? "4" : "error"}));
        EXPECT_EQ(Text(&ISongInfo::get_SongURL, song_), c.url);
        ULONG timeOut = 0;
        song_->get_TimeOutTime(&timeOut);
        // A validity of 0 means that the expiry was left alone and must still be exactly 0.
        // Otherwise two seconds of tolerance cover the time between reading the clock and the
        // arrival of the answer.
        if (c.validity) {
            EXPECT_NEAR(static_cast<double>(timeOut - now), c.validity, 2.0);
        } else {
            EXPECT_EQ(timeOut, 0u);
        }
    }
}

TEST_F(RequestTest, SongLinkIsAskedOnlyForAnOnlineSongWithAPlainId) {
    CComPtr<IUnknown> object = Listened<CSongLinkRequest>();
    CComQIPtr<ISongLinkRequest> request(object);
    // The second id would add a parameter of its own if it were put into the address as it is:
    // songid=1&uid=x. The empty id would ask for no song at all.
    struct Case {
        SongFileSourceEnum source;
        const char16_t* id;
    } cases[] = {{FILE_SOURCE_LOCAL, u"1001"}, {FILE_SOURCE_HTTP, u"1&uid=x"}, {FILE_SOURCE_HTTP, u""}};
    for (const Case& c : cases) {
        song_->put_SongFileSource(c.source);
        song_->put_SongID(c.id);
        recorder_.Clear();
        request->RequestSongUrl(song_);
        // Read without waiting, because a refusal fires both events inside the call, on this
        // thread.
        EXPECT_EQ(recorder_.Events(), (Events{"1", "error"}));
    }
    recorder_.Clear();
    // A null song is told to the listener in the same way as an unsuitable one.
    request->RequestSongUrl(nullptr);
    EXPECT_EQ(recorder_.Events(), (Events{"1", "error"}));
    EXPECT_TRUE(RequestsTo("/song/info").empty());
}

TEST_F(RequestTest, SecondRequestReplacesTheFirstWhoseAnswerNeverComes) {
    CComPtr<IUnknown> object = Listened<CSongLinkRequest>();
    CComQIPtr<ISongLinkRequest> request(object);
    request->RequestSongUrl(song_);
    request->RequestSongUrl(song_);
    // The replaced request leaves its "1" and "2", which fired inside its own call, but no "3",
    // "4" or "error". The list then goes on with the full run of the second.
    EXPECT_EQ(recorder_.WaitForEnd(), (Events{"1", "2", "1", "2", "3", "4"}));
}

TEST_F(RequestTest, ChannelsArePagedThroughTheChannelObject) {
    CComPtr<IUnknown> listObject = Listened<CChannelListRequest>();
    CComQIPtr<IChannelListRequest> lists(listObject);
    lists->RequestChannelList();
    ASSERT_EQ(recorder_.WaitForEnd(), (Events{"1", "2", "3", "4"}));
    ULONG count = 0;
    lists->GetResponseChannelCount(&count);
    ASSERT_EQ(count, 2u);
    CComPtr<IQuilChannelInfo> channel;
    // Two channels have the indexes 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(lists->GetResponseChannel(2, &channel), E_FAIL);
    ASSERT_EQ(lists->GetResponseChannel(0, &channel), S_OK);
    LPWSTR name = nullptr;
    channel->get_ChannelName(&name);
    EXPECT_EQ(Take(name), u"Pop");
    ULONG batches = 0;
    channel->get_SongPn(&batches);
    // This is the number of batches, after which the paging below starts over.
    EXPECT_EQ(batches, 3u);

    CComPtr<IUnknown> songObject = Listened<CChannelInfoRequest>();
    CComQIPtr<IChannelInfoRequest> songs(songObject);
    std::vector<std::string> asked;
    // One request more than the channel has batches: pn runs 1, 2, 3 and then returns to 1.
    for (int i = 0; i < 4; ++i) {
        recorder_.Clear();
        // The count 0xFFFFFFFF names no size of its own; the queries below show that 20 songs are
        // asked for.
        songs->RequestChannelInfo(channel, 0xFFFFFFFF);
        ASSERT_EQ(recorder_.WaitForEnd(), (Events{"1", "2", "3", "4"}));
    }
    for (const auto& r : RequestsTo("/radio/songs"))
        asked.push_back(r.query);
    EXPECT_EQ(asked, (std::vector<std::string>{"cid=101&pn=1&n=20", "cid=101&pn=2&n=20", "cid=101&pn=3&n=20",
                                               "cid=101&pn=1&n=20"}));
    ULONG total = 0;
    channel->get_SongCount(&total);
    // 57 songs at 20 a batch make 3 batches, the last of them with 17.
    EXPECT_EQ(total, 57u);

    CComPtr<ISongInfo> song = FirstSong(songs.p);
    ASSERT_TRUE(song);
    EXPECT_EQ(Text(&ISongInfo::get_SongURL, song), u"http://files.example/11.mp3");
    EXPECT_EQ(Text(&ISongInfo::get_SourcePage, song), u"radio");
    EXPECT_EQ(Text(&ISongInfo::get_SongVersion, song), u"live");
    LONG vbr = 0;
    song->get_IsVBR(&vbr);
    EXPECT_EQ(vbr, 1);

    // A fresh channel refreshed with its own batch size asks for one song.
    CComPtr<IQuilChannelInfo> fresh = NewChannelInfo();
    // The same request object is used again, yet pn starts at 1, since the position belongs to the
    // channel and not to the request.
    fresh->put_ChannelId(u"202");
    online_.SetAnswer("/radio/songs", "<get_channellist_response><result/></get_channellist_response>");
    recorder_.Clear();
    songs->RefreshChannelSong(fresh);
    ASSERT_EQ(recorder_.WaitForEnd(), (Events{"1", "2", "3", "4"}));
    EXPECT_EQ(RequestsTo("/radio/songs").back().query, "cid=202&pn=1&n=1");
    // Starts as a pointer that is not null, so the check below proves that the method itself wrote
    // null. An answer without songs is a success without an array.
    SAFEARRAY* array = reinterpret_cast<SAFEARRAY*>(1);
    EXPECT_EQ(songs->GetResponseSongs(&array), S_OK);
    EXPECT_EQ(array, nullptr);
}

TEST_F(RequestTest, FavoriteRequestsCarryTheEscapedLoginAndReadItBack) {
    // The token contains & and =, which would break up the query if they were sent as they are.
    // The service is told the same token, so it can accept the login only when the escaping can be
    // undone.
    login_.token = u"t&k=1";
    online_.SetLogin("u1", "t&k=1", "sess1");
    CComPtr<IUnknown> object = Listened<CFavoriteListAddRequest>();
    CComQIPtr<IFavoriteListAddRequest> add(object);
    add->RequestAddFavoriteList(const_cast<LPWSTR>(u"My list & more"));
    ASSERT_EQ(recorder_.WaitForEnd(), (Events{"1", "2", "3", "4"}));
    // The login is appended to the parameters of the template. Blanks become %20, & becomes %26
    // and = becomes %3d, with hex digits in lower case; token_cop carries the account type of the
    // fake login.
    EXPECT_EQ(RequestsTo("/fav/list/add").at(0).query,
              "name=My%20list%20%26%20more&uid=u1&token=t%26k%3d1&token_cop=test&PHPSESSID=sess1");
    CComPtr<IQuilFavoriteInfo> created;
    ASSERT_EQ(add->GetAddResponseFavorite(&created), S_OK);
    LPWSTR name = nullptr;
    created->get_FavoriteName(&name);
    EXPECT_EQ(Take(name), u"My list & more");
    // The request object itself also tells what the last answer said about the login, through a
    // second interface.
    CComQIPtr<IUserVerifyInfo> verify(object);
    LPWSTR token = nullptr;
    LONG login = 0;
    verify->GetLastToken(&token);
    verify->GetLoginStates(&login);
    // This is the token from the service's answer, not the one that was sent.
    EXPECT_EQ(Take(token), u"tok2");
    EXPECT_EQ(login, 1);

    // The service no longer knows the listener.
    online_.SetLogin("u1", "other", "sess1");
    recorder_.Clear();
    add->RequestAddFavoriteList(const_cast<LPWSTR>(u"Second"));
    // A refused login still counts as a complete exchange and ends in "4". The refusal shows only
    // in the values read afterwards: an empty token, login state 0 and no new favourite.
    ASSERT_EQ(recorder_.WaitForEnd(), (Events{"1", "2", "3", "4"}));
    verify->GetLastToken(&token);
    verify->GetLoginStates(&login);
    EXPECT_EQ(Take(token), u"");
    EXPECT_EQ(login, 0);
    EXPECT_EQ(add->GetAddResponseFavorite(&created), E_FAIL);

    // An answer that is not XML leaves the login as it was.
    online_.SetFault("/fav/list/add", Fault::kTruncated);
    recorder_.Clear();
    add->RequestAddFavoriteList(const_cast<LPWSTR>(u"Third"));
    // After an unreadable answer this class stops at "3", without "error" or "4". WaitForEnd would
    // sit out its whole limit here, so the events are awaited by their number.
    EXPECT_EQ(recorder_.WaitForCount(3), (Events{"1", "2", "3"}));
    verify->GetLoginStates(&login);
    EXPECT_EQ(login, 0);
}

TEST_F(RequestTest, FavoriteListsAndSongsAreRead) {
    CComPtr<IUnknown> listObject = Listened<CFavoriteListRequest>();
    CComQIPtr<IFavoriteListRequest> lists(listObject);
    lists->RequestFavoriteList();
    ASSERT_EQ(recorder_.WaitForEnd(), (Events{"1", "2", "3", "4"}));
    ULONG count = 0;
    lists->GetResponseFavoriteCount(&count);
    ASSERT_EQ(count, 1u);
    CComPtr<IQuilFavoriteInfo> list;
    ASSERT_EQ(lists->GetResponseFavorite(0, &list), S_OK);
    ULONG songCount = 0;
    list->get_SongCount(&songCount);
    // Still the value a new favourite object starts with, which stands until the number of songs
    // is known.
    EXPECT_EQ(songCount, 0xFFFFFFFFu);

    CComPtr<IUnknown> songObject = Listened<CFavoriteInfoRequest>();
    CComQIPtr<IFavoriteInfoRequest> songs(songObject);
    recorder_.Clear();
    songs->RequestFavoriteInfo(list);
    ASSERT_EQ(recorder_.WaitForEnd(), (Events{"1", "2", "3", "4"}));
    CComPtr<IQuilFavoriteInfo> current;
    songs->GetCurFavoriteInfo(&current);
    // Compares the pointers: the request hands back the very object it was given, not a copy with
    // the same id.
    EXPECT_EQ(current, list);
    CComPtr<ISongInfo> song = FirstSong(songs.p);
    ASSERT_TRUE(song);
    EXPECT_EQ(Text(&ISongInfo::get_SongID, song), u"21");
    EXPECT_EQ(Text(&ISongInfo::get_SongURL, song), u"http://files.example/21.mp3");
    EXPECT_EQ(Text(&ISongInfo::get_SourcePage, song), u"favorites");
    // Starts at 1, so that the 0 expected below must have been written by the getter.
    LONG vbr = 1;
    song->get_IsVBR(&vbr);
    EXPECT_EQ(vbr, 0);  // "True" is not "true"
}

TEST_F(RequestTest, SongChangesArePostedAsForms) {
    CComPtr<ISongInfo> second = NewRecord<ISongInfo>();
    second->put_SongID(u"12");
    song_->put_SongID(u"11");
    // Set only to prove further down that the path on the listener's machine does not get into the
    // posted document.
    song_->put_LocalFilePath(u"/home/listener/private.mp3");
    CComPtr<IUnknown> delObject = Listened<CFavoriteInfoDelRequest>();
    CComQIPtr<IFavoriteInfoDelRequest> del(delObject);
    // One array serves both requests, so it is destroyed only after the second call has returned.
    SAFEARRAY* array = Songs({song_, second});
    del->RequestDelFavoriteInfo(const_cast<LPWSTR>(u"5"), array);
    ASSERT_EQ(recorder_.WaitForEnd(), (Events{"1", "2", "3", "4"}));
    auto posted = RequestsTo("/fav/songs/del").at(0);
    EXPECT_EQ(posted.method, "POST");
    EXPECT_EQ(posted.Header("content-type"), "application/x-www-form-urlencoded");
    // The document for deleting holds just the ids, in the order of the array, and is posted
    // without percent escapes, unlike the one for adding.
    EXPECT_EQ(posted.body,
              "content=<song_id_list>\n<song_id><![CDATA[11]]></song_id>\n<song_id><![CDATA[12]]></song_id>\n"
              "</song_id_list>\n");
    LONG success = 0;
    del->GetDelResponse(&success);
    EXPECT_EQ(success, 1);

    CComPtr<IUnknown> addObject = Listened<CFavoriteInfoAddRequest>();
    CComQIPtr<IFavoriteInfoAddRequest> add(addObject);
    recorder_.Clear();
    add->RequestAddFavoriteInfo(const_cast<LPWSTR>(u"5"), array);
    SafeArrayDestroy(array);
    ASSERT_EQ(recorder_.WaitForEnd(), (Events{"1", "2", "3", "4"}));
    posted = RequestsTo("/fav/songs/add").at(0);
    // Asserted first, because the next step cuts off these 8 characters without looking at them.
    ASSERT_EQ(posted.body.rfind("content=", 0), 0u);
    // Only the value after "content=" is escaped, so the prefix is removed before decoding.
    const std::string document = vireola::testing::PercentDecode(posted.body.substr(8));
    EXPECT_EQ(
        document.rfind("<?xml version='1.0'?><songlist version='1.0'><name><![CDATA[]]></name><song_info", 0),
        0u);
    EXPECT_NE(document.find("\n\t<song_id><![CDATA[11]]></song_id>\n"), std::string::npos);
    EXPECT_NE(document.find("<![CDATA[12]]>"), std::string::npos);
    EXPECT_EQ(document.find("private.mp3"), std::string::npos);
    // The closing tag has 11 characters, so this also shows that nothing follows it, not even a
    // line break.
    EXPECT_EQ(document.substr(document.size() - 11), "</songlist>");
}

TEST_F(RequestTest, AdvertIsTakenOnlyWholeAndItsEventsCarryTheType) {
    CComPtr<IUnknown> object = Listened<CAdInfoRequest>();
    CComQIPtr<IAdInfoRequest> ad(object);
    // An advert without a text is still taken for its image. One with an empty click address, or
    // with a status other than 0, is dropped whole, and both texts read as empty. All of these end
    // in "4", so a listener has to look at the values to learn whether there is an advert.
    struct Case {
        ULONG type;
        std::string answer;  // empty: the service's own
        std::u16string text, image;
    } cases[] = {
        {2, "", u"IMAGE advert", u"http://img.example/ad.png"},
        {0,
         "<result><status>0</status><adinfo><image>http://i/x.png</image><clickurl>http://c</clickurl></"
         "adinfo>"
         "</result>",
         u"", u"http://i/x.png"},
        {0, "<result><status>0</status><adinfo><textvalue>Hi</textvalue><clickurl/></adinfo></result>", u"",
         u""},
        {0,
         "<result><status>1</status><adinfo><textvalue>Hi</textvalue><clickurl>http://c</clickurl></adinfo>"
         "</result>",
         u"", u""},
    };
    for (const Case& c : cases) {
        // The case that uses the service's own answer stands first, because nothing in this loop
        // takes back an answer once it is set.
        if (!c.answer.empty())
            online_.SetAnswer("/ad", c.answer);
        recorder_.Clear();
        ad->RequestAdInfo(c.type);
        const std::string type = "type " + std::to_string(c.type);
        // The type is noted before the state for each event, which gives eight entries for four
        // states.
        EXPECT_EQ(recorder_.WaitForEnd(), (Events{type, "1", type, "2", type, "3", type, "4"}));
        LPWSTR text = nullptr, image = nullptr;
        ad->GetText(&text);
        ad->GetImageUrl(&image);
        EXPECT_EQ(Take(text), c.text);
        EXPECT_EQ(Take(image), c.image);
    }
    // Type 2 is sent as IMAGE and type 0 as TEXT.
    EXPECT_EQ(RequestsTo("/ad").at(0).query, "type=IMAGE");
    EXPECT_EQ(RequestsTo("/ad").at(1).query, "type=TEXT");
}

TEST_F(RequestTest, LyricSearchEscapesItsTextsAndReadsTheAddress) {
    CComPtr<IUnknown> object = Listened<CLyricSearch>();
    CComQIPtr<ILyricSearch> search(object);
    // The null album stands for a text that is not known; it is sent as an empty parameter.
    search->SearchLyricUrl(const_cast<LPWSTR>(u"AC/DC & co"), const_cast<LPWSTR>(u"Caf\u00e9?"), nullptr);
    ASSERT_EQ(recorder_.WaitForEnd(), (Events{"1", "2", "3", "4"}));
    // The slash stays as it is, while the question mark becomes %3f. The accented letter is
    // escaped byte by byte in its UTF-8 form, which gives %c3%a9.
    EXPECT_EQ(RequestsTo("/lyric/search").at(0).query, "ar=AC/DC%20%26%20co&ti=Caf%c3%a9%3f&al=");
    LPWSTR url = nullptr;
    search->GetResponseUrl(&url);
    EXPECT_EQ(Take(url), service_.UrlW("/lrc/1.lrc"));
    // After clearing, the getter gives an empty address instead of the previous one.
    search->ClearLastSearch();
    search->GetResponseUrl(&url);
    EXPECT_EQ(Take(url), u"");
}

TEST_F(RequestTest, HugeManyAndDeepAnswersAreBounded) {
    // Shows the different ways a limit ends. An answer that is too long ends as a failed exchange
    // with no items. A favourite list with too many entries is read up to kMaxAnswerItems and
    // still succeeds, whereas the channel list with many entries fails as an exchange. A deeply
    // nested answer is delivered with no items.
    struct Case {
        const char* route;
        Fault fault;
        std::function<CComPtr<IUnknown>()> make;
        std::function<void(IUnknown*)> start;
        Events expected;
        ULONG items;
    } cases[] = {
        {"/fav/lists",
         Fault::kHuge,
         Make<CFavoriteListRequest>,
         [](IUnknown* o) { CComQIPtr<IFavoriteListRequest>(o)->RequestFavoriteList(); },
         {"1", "2", "error", "4"},
         0},
        {"/fav/lists",
         Fault::kManyItems,
         Make<CFavoriteListRequest>,
         [](IUnknown* o) { CComQIPtr<IFavoriteListRequest>(o)->RequestFavoriteList(); },
         {"1", "2", "3", "4"},
         kMaxAnswerItems},
        {"/radio/channels",
         Fault::kManyItems,
         Make<CChannelListRequest>,
         [](IUnknown* o) { CComQIPtr<IChannelListRequest>(o)->RequestChannelList(); },
         {"1", "2", "error", "4"},
         0},
        {"/radio/channels",
         Fault::kDeep,
         Make<CChannelListRequest>,
         [](IUnknown* o) { CComQIPtr<IChannelListRequest>(o)->RequestChannelList(); },
         {"1", "2", "3", "4"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        online_.SetFault(c.route, c.fault);
        CComPtr<IUnknown> object = c.make();
        testing::Advise(object, static_cast<ISongLinkRequestEvents*>(&recorder_));
        recorder_.Clear();
        c.start(object);
        EXPECT_EQ(recorder_.WaitForEnd(), c.expected);
        // Starts at 1, so that an expected 0 cannot pass unless the getter wrote it.
        ULONG count = 1;
        // The table keeps its objects untyped, so the interface that the object answers to decides
        // which of the two counts is read.
        if (CComQIPtr<IFavoriteListRequest> lists = object)
            lists->GetResponseFavoriteCount(&count);
        else
            CComQIPtr<IChannelListRequest>(object)->GetResponseChannelCount(&count);
        EXPECT_EQ(count, c.items);
    }
}

// An answer is held only as long as its kind of answer can be: a longer one ends as a failed
// exchange, and the cut is said on the diagnostics area "net" (without the query, which may carry a
// login).
TEST_F(RequestTest, EachKindTakesAnAnswerOnlyAsLongAsItsKindCanBe) {
    // Both are static so that the sink can reach them without capturing anything. The mutex is
    // needed because lines may arrive from a request's own thread, and the list is cleared since
    // statics survive a repeated run of the test.
    static std::mutex linesMutex;
    static std::vector<std::string> lines;
    lines.clear();
    debug::SetSink([](debug::Area, std::string_view line) {
        std::lock_guard lock(linesMutex);
        lines.emplace_back(line);
    });
    debug::Configure("+net");
    const std::string link =
        "<result><status>0</status><songinfo><songfilelist><songfileinfo><song_url>http://x/1.mp3</song_url>"
        "</songfileinfo></songfilelist></songinfo><pad>";
    // Fills the middle with blanks so that the result is exactly `size` bytes long. `size` must
    // not be smaller than head and tail together, because the subtraction is unsigned and would
    // wrap.
    auto padded = [](const std::string& head, size_t size, const std::string& tail) {
        return head + std::string(size - head.size() - tail.size(), ' ') + tail;
    };
    // Used as both head and tail, so the padded lyric starts and ends with a proper line.
    const std::string lyric = "[00:01.00]Line\n";
    CComPtr<IUnknown> songLink = Listened<CSongLinkRequest>(), lyricRequest = Listened<CLyricRequest>();
    auto askLink = [&] { CComQIPtr<ISongLinkRequest>(songLink)->RequestSongUrl(song_); };
    // The query holds a word that the last check looks for in the report of the cut.
    auto askLyric = [&] {
        CComQIPtr<ILyricRequest>(lyricRequest)
            ->RequestLyric(const_cast<LPWSTR>(service_.UrlW("/lrc/1.lrc?token=secret").c_str()));
    };
    // Each kind is tried on both sides of its limit. For a link 60000 is below 65536 and 100000
    // above it; for a lyric 1 << 20 is 1048576, below 2097152, and 3 << 20 is 3145728, above it.
    struct Case {
        const char* what;
        const char* route;
        std::string answer;
        std::function<void()> start;
        Events expected;
    } cases[] = {
        {"a song's link of 60 KB",
         "/song/info",
         padded(link, 60000, "</pad></result>"),
         askLink,
         {"1", "2", "3", "4"}},
        {"a song's link of 100 KB",
         "/song/info",
         padded(link, 100000, "</pad></result>"),
         askLink,
         {"1", "2", "error"}},
        {"a lyric of 1 MB", "/lrc/1.lrc", padded(lyric, 1 << 20, lyric), askLyric, {"1", "2", "3", "4"}},
        {"a lyric of 3 MB", "/lrc/1.lrc", padded(lyric, 3 << 20, lyric), askLyric, {"1", "2", "error"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        online_.SetAnswer(c.route, c.answer);
        recorder_.Clear();
        c.start();
        EXPECT_EQ(recorder_.WaitForEnd(), c.expected);
    }
    // The sink is taken off before the lines are read below without the mutex.
    debug::SetSink(nullptr);
    debug::Configure(nullptr);
    std::vector<std::string> cuts;
    for (const std::string& line : lines)
        if (line.find("was cut") != std::string::npos)
            cuts.push_back(line);
    // One cut for each answer that was too long, in the order of the cases: first the link, then
    // the lyric.
    ASSERT_EQ(cuts.size(), 2u);
    EXPECT_NE(cuts[0].find("/song/info was cut: it is larger than 65536 bytes"), std::string::npos)
        << cuts[0];
    EXPECT_NE(cuts[1].find("/lrc/1.lrc was cut: it is larger than 2097152 bytes"), std::string::npos)
        << cuts[1];
    EXPECT_EQ(cuts[1].find("secret"), std::string::npos) << cuts[1];
}

TEST_F(RequestTest, StalledRequestIsDroppedWithItsObject) {
    online_.SetFault("/song/info", Fault::kStall);
    CComPtr<IUnknown> object = Listened<CSongLinkRequest>();
    CComQIPtr<ISongLinkRequest>(object)->RequestSongUrl(song_);
    // States 1 and 2 have fired by the time the call returns, so no wait is needed.
    EXPECT_EQ(recorder_.Events(), (Events{"1", "2"}));
    // This is the last reference, since the temporary interface pointer above went away with its
    // own statement.
    object.Release();
    // Nothing further comes once the object is gone, even when the service answers.
    service_.Stop();
    // Two entries are there already, so the count is met at once, and what the call really does is
    // listen for a third during the quiet time.
    EXPECT_EQ(recorder_.WaitForCount(2), (Events{"1", "2"}));
}

TEST_F(RequestTest, ListenerMayReleaseTheRequestOrStartAnotherFromItsEvent) {
    // States 1 and 2 fire on the caller's thread, inside the call that is still running.
    for (const std::string last : {"1", "2", "4", "error"}) {
        SCOPED_TRACE(last);
        // Only a failing exchange brings "error"; the other three events belong to a normal run.
        online_.SetFault("/song/info", last == "error" ? Fault::kDropped : Fault::kNone);
        CComPtr<ISongLinkRequest> request;
        ASSERT_EQ(CSongLinkRequest::CreateInstance(&request), S_OK);
        testing::Advise(request, static_cast<ISongLinkRequestEvents*>(&recorder_));
        // Takes the one reference out of the smart pointer, so that the release inside the hook is
        // really the last.
        ISongLinkRequest* raw = request.Detach();
        recorder_.Clear();
        // The last reference goes inside the event.
        recorder_.SetHook([raw, last](const std::string& what) {
            if (what == last)
                raw->Release();
        });
        // For "1" and "2" the hook gives the last outside reference back while this call is still
        // on the stack, so the request has to keep itself alive until the call has returned.
        raw->RequestSongUrl(song_);
        // Waits for the one event and leaves open which others follow the release.
        EXPECT_TRUE(recorder_.WaitFor(last));
    }

    // A new request from inside state 4 runs to its own end.
    online_.SetFault("/song/info", Fault::kNone);
    CComPtr<IUnknown> object = Listened<CSongLinkRequest>();
    CComQIPtr<ISongLinkRequest> request(object);
    recorder_.Clear();
    // exchange gives true the first time only, so the "4" of the second request does not start a
    // third. It is atomic because the hook runs on the thread that fires the event.
    std::atomic<bool> again{true};
    recorder_.SetHook([&](const std::string& what) {
        if (what == "4" && again.exchange(false))
            request->RequestSongUrl(song_);
    });
    request->RequestSongUrl(song_);
    EXPECT_TRUE(recorder_.WaitFor("4"));
    // The first "4" already looks like an end, but the hook then starts the next request, whose
    // events fall into the quiet time and extend the wait. That gives all eight entries.
    EXPECT_EQ(recorder_.WaitForEnd(), (Events{"1", "2", "3", "4", "1", "2", "3", "4"}));
    // The hook refers to local variables of this test, so it is removed before they go out of
    // scope.
    recorder_.SetHook(nullptr);
}

TEST_F(RequestTest, CallsFromManyThreadsEndInOneAnswer) {
    CComPtr<IUnknown> object = Listened<CSongLinkRequest>();
    CComQIPtr<ISongLinkRequest> request(object);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Four threads with 25 calls each make the 100 starts counted below.
            for (int i = 0; i < 25; ++i)
                request->RequestSongUrl(song_);
        });
    for (auto& t : threads)
        t.join();
    // The last request started is answered; replaced ones may have told at most their own end.
    EXPECT_TRUE(recorder_.WaitFor("4"));
    // Called for its wait only; the events are read when no more are coming in.
    recorder_.WaitForEnd();
    const Events events = recorder_.Events();
    // State 1 fires inside every call, so replaced requests are counted too and none of the 100
    // may be missing.
    EXPECT_EQ(std::count(events.begin(), events.end(), "1"), 100);
    EXPECT_EQ(Text(&ISongInfo::get_SongURL, song_), Utf8ToUtf16(online_.SongUrl("f1001")));
}

TEST(ValueObjects, StartWithTheirDocumentedValues) {
    CComPtr<IQuilChannelInfo> channel = NewChannelInfo();
    // All start at 0, which is none of the expected values, so each getter has to write its own.
    ULONG count = 0, batches = 0, offset = 0, size = 0;
    channel->get_SongCount(&count);
    channel->get_SongPn(&batches);
    channel->get_CurRequestOffset(&offset);
    channel->get_CurRequestCount(&size);
    // Compares the four values at once, in the order count, batches, offset, size. The size of 1
    // is why a fresh channel asks for n=1 when it is refreshed.
    EXPECT_EQ(std::vector<ULONG>({count, batches, offset, size}),
              std::vector<ULONG>({0xFFFFFFFF, 1, 0xFFFFFFFF, 1}));
    CComPtr<IQuilFavoriteInfo> list = NewFavoriteInfo();
    list->get_SongCount(&count);
    EXPECT_EQ(count, 0xFFFFFFFFu);
    LPWSTR id = nullptr;
    // A null text is accepted and reads back as an empty one.
    list->put_FavoriteId(nullptr);
    list->get_FavoriteId(&id);
    EXPECT_EQ(Take(id), u"");
    // A null out pointer is answered with a code instead of being written through.
    EXPECT_EQ(list->get_SongCount(nullptr), E_POINTER);
}

}  // namespace
}  // namespace vireola::casual
