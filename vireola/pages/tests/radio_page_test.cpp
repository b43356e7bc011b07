// The radio page against the fake online service through the program's channel requests, and the
// pages container that holds it beside the default page.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "casual/answer_xml.h"
#include "interfaces/app_settings.h"
#include "platform/base/utf.h"
#include "platform/com/object.h"
#include "testing/fake_online_service.h"
#include "testing/recording_notices.h"
#include "testing/temp_folder.h"
#include "vireola/pages/multi_play_list.h"
#include "vireola/pages/radio_lists.h"
#include "vireola/pages/tests/pages_fixture.h"
#include "vireola/program_folders.h"
#include "vireola/song_list_db.h"

namespace {

using namespace pagestest;
using vireola::pages::CMultiPlayList;
using vireola::pages::CRadioLists;

// Each pair is a name followed by an id. Both go into the XML as they are, without escaping, so
// test data must be free of markup characters. An empty vector gives a well-formed answer with an
// empty channellist.
std::string Channels(const std::vector<std::pair<std::string, std::string>>& channels) {
    std::string xml = "<get_channellist_response><result><result_elt><channellist>";
    for (const auto& [name, id] : channels)
        xml += "<channellist_elt><name>" + name + "</name><channelid>" + id +
               "</channelid><channelpn>1</channelpn></channellist_elt>";
    return xml + "</channellist></result_elt></result></get_channellist_response>";
}

// Only a fragment: callers put it inside an outer div, alone in Start and beside the other pages
// in the container tests. Div 12030 is the element handed to BindControls, and the numbers inside
// it have to agree with the ids CRadioLists uses.
std::string RadioPage() {
    return "<div id=\"12030\" pos=\"0,0,-0,-0\">"
           "<list id=\"12031\" pos=\"0,0,80,-0\"><list_body pos=\"0,0,-0,-0\"><list_row width=\"full\" "
           "height=\"20\"><div width=\"full\" height=\"full\"><text pos=\"0,0,-0,-0\"/><text "
           "pos=\"0,0,0,0\"/>"
           "</div></list_row></list_body></list>"
           "<button id=\"12033\" pos=\"80,0,100,20\"/><text id=\"12034\" pos=\"100,0,200,20\"/>"
           "<div id=\"12035\" pos=\"80,20,90,30\"/><div id=\"12036\" pos=\"90,20,100,30\"/>"
           "<div id=\"12037\" pos=\"100,20,110,30\"/><div id=\"12038\" pos=\"110,20,120,30\"/>"
           "<button id=\"12039\" pos=\"120,20,130,30\"/><div id=\"12041\" pos=\"130,20,140,30\"/>"
           "<div id=\"12042\" pos=\"140,20,150,30\"/>"
           "<div id=\"12043\" pos=\"80,40,-0,-0\"><list_ex id=\"12032\" pos=\"0,0,-0,-0\"><list_body_ex "
           "pos=\"0,0,-0,-0\"><div pos=\"0,0,-0,2\"/>" +
           RowTemplate() + "</list_body_ex></list_ex></div></div>";
}

// Stands in for the channel-list request class while it lives: makes the real requests and keeps the
// last one made.
class KeptChannelList final : public vireola::com::ScopedObject<IClassFactory> {
public:
    KeptChannelList() {
        // The real class object is fetched before this one is registered under the same CLSID. In
        // the other order the lookup could find this object, and CreateInstance would then forward
        // to itself.
        CoGetClassObject(CLSID_ChannelListRequest, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                         reinterpret_cast<void**>(&m_real));
        CoRegisterClassObject(CLSID_ChannelListRequest, this, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                              &m_cookie);
    }
    // The registration refers to an object that lives in the test's scope, so it has to end with
    // it.
    ~KeptChannelList() { CoRevokeClassObject(m_cookie); }
    KeptChannelList(const KeptChannelList&) = delete;
    KeptChannelList& operator=(const KeptChannelList&) = delete;

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        HRESULT hr = m_real->CreateInstance(outer, riid, ppv);
        // The assignment takes a reference of its own and drops the request kept before; the
        // reference in *ppv stays the caller's.
        if (SUCCEEDED(hr))
            m_made = static_cast<IUnknown*>(*ppv);
        return hr;
    }
    // The lifetime is that of the scope holding the object, so there is no lock count to keep.
    HRESULT LockServer(BOOL) override { return S_OK; }

    // The event sinks advised to the last request made, each with a reference of its own.
    std::vector<CComPtr<IChannelListRequestEvents>> Sinks() {
        std::vector<CComPtr<IChannelListRequestEvents>> sinks;
        // Null when no request has been made yet or the object has no connection points; the
        // caller then gets an empty vector.
        CComQIPtr<IConnectionPointContainer> container(m_made);
        CComPtr<IConnectionPoint> point;
        CComPtr<IEnumConnections> connections;
        if (!container ||
            FAILED(container->FindConnectionPoint(__uuidof(IChannelListRequestEvents), &point)) ||
            FAILED(point->EnumConnections(&connections)))
            return sinks;
        CONNECTDATA data;
        // Next hands over a reference with each pUnk. The query for the sink interface takes
        // another one, so the first is released here whether or not the query succeeds.
        while (connections->Next(1, &data, nullptr) == S_OK) {
            CComQIPtr<IChannelListRequestEvents> sink(data.pUnk);
            data.pUnk->Release();
            if (sink)
                sinks.push_back(sink);
        }
        return sinks;
    }

private:
    CComPtr<IClassFactory> m_real;
    // Keeps the request alive for Sinks even if its maker has let go of it.
    CComPtr<IUnknown> m_made;
    DWORD m_cookie = 0;
};

class RadioPageTest : public PagesFixture {
protected:
    void SetUp() override {
        PagesFixture::SetUp();
        // Has to be set before a page is made, since the page sends its first request without
        // being asked to.
        setenv("VIREOLA_SERVICE_URL", online.BaseUrl().c_str(), 1);
    }
    // The pages go first, while the controls and the service they use are still there. The list
    // manager is then emptied, so that channel lists left by one test are not found by the next.
    void TearDown() override {
        radio.reset();
        container.reset();
        CComPtr<IListManager> manager;
        if (SUCCEEDED(manager.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER)))
            manager->RemoveAll();
        unsetenv("VIREOLA_SERVICE_URL");
        // The service's thread may still be answering a request the page gave up: it stops before the
        // routes it calls go with this test.
        service.Stop();
        PagesFixture::TearDown();
    }
    // A failed ASSERT in here leaves only this function, not the test that called it;
    // ASSERT_NO_FATAL_FAILURE around the call stops the test as well.
    void Start() {
        // The page has to be loaded before the lookups below, which search it for the controls.
        Load("<div pos=\"0,0,-0,-0\">" + RadioPage() + "</div>", 400, 300);
        radio = std::make_unique<CRadioLists>();
        ASSERT_NO_THROW(radio->Init());
        radio->BindControls(Find<CBkDiv>(12030));
        channels = Find<CBkList>(CRadioLists::kChannels);
    }
    // The id has to be in the loaded page, as the result of the lookup is used untested.
    bool Shown(int id) { return host.Find(id)->IsVisibleEx(FALSE); }
    // The event names the list but no row, so the selection has to be in place before the notice
    // is sent.
    void Choose(int row) {
        const std::vector<int> rows{row};
        channels->SetSelectedItems(&rows);
        BkNotifyEvent event{CRadioLists::kChannelChosen, 0, 0, channels, 0, 0, 0};
        radio->OnNotify(&event);
    }
    // Calls the page's handler directly, without mouse input or a turn of the message loop, so
    // whatever the handler does at once can be checked on return.
    void Press(int id) {
        BkNotifyEvent event{vireola::pages::kRowClicked, 0, 0, host.Find(id), 0, 0, 0};
        radio->OnNotify(&event);
    }
    // Counts over the whole life of the test's service; the figure is never reset, so expected
    // values add up from step to step.
    size_t SongRequests() {
        size_t count = 0;
        for (const auto& request : service.Requests())
            count += request.path == "/radio/songs";
        return count;
    }
    // Empty while the adapter has no list or the list gives no key, which lets tests wait for a
    // list to appear. The key is task memory: it is copied and then freed, and freeing null is
    // harmless.
    std::u16string ShownList() {
        ISongList* list = radio->Adapter()->GetSongList();
        LPWSTR key = nullptr;
        if (list)
            list->GetListKey(&key);
        std::u16string text = key ? key : u"";
        CoTaskMemFree(key);
        return text;
    }
    // A name that is still free belongs to no list. The flag starts at 0, so a query that leaves
    // it untouched reads as an existing list and cannot make a check for absence pass.
    bool ListExists(const char16_t* name) {
        CComPtr<IListManager> manager;
        manager.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER);
        LONG free = 0;
        manager->IsValidName(name, &free);
        return !free;
    }

    // Order matters: the online service is built on a reference to this one, and members are
    // destroyed in reverse, so the pages go before the services.
    vireola::testing::FakeService service;
    vireola::testing::FakeOnlineService online{service};
    std::unique_ptr<CRadioLists> radio;
    std::unique_ptr<CMultiPlayList> container;
    // Borrowed from the loaded page; null until Start has found it.
    CBkList* channels = nullptr;
};

TEST_F(RadioPageTest, ChannelsAndTheirSongsComeOnceAndStayInTheListManager) {
    // One nameless channel and one id used twice: three rows are expected from four entries, and
    // two song lists from three rows.
    online.SetAnswer("/radio/channels",
                     Channels({{"Pop", "101"}, {"Jazz", "202"}, {"", "303"}, {"Pop again", "101"}}));
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_TRUE(Shown(CRadioLists::kFetchingChannels));
    EXPECT_TRUE(Shown(CRadioLists::kBeforeChannels));
    // Nothing has been chosen by the test: the page picks the first channel itself once the answer
    // arrives.
    ASSERT_TRUE(PumpUntil([&] { return ShownList() == u"101"; }));
    EXPECT_TRUE(Shown(CRadioLists::kSongsArea));
    EXPECT_FALSE(Shown(CRadioLists::kBeforeChannels));
    EXPECT_TRUE(Shown(CRadioLists::kChannelsShown));
    EXPECT_FALSE(Shown(CRadioLists::kFetchingChannels));
    ASSERT_EQ(channels->GetItemCount(), 3);  // the channel without a name is left out
    // Row 2 is the fourth entry, because the nameless third one takes no row.
    EXPECT_EQ(std::u16string(channels->GetItemText(2, 0, 0)), u"Pop again");
    EXPECT_EQ(ShownList(), u"101");
    EXPECT_EQ(Titles(radio->Adapter()->GetSongList()), std::vector<std::u16string>{u"Eleven"});
    EXPECT_EQ(host.Find(CRadioLists::kCountText)->GetText(), std::u16string(u"1 song"));
    EXPECT_EQ(SongRequests(), 1u);

    Choose(1);
    EXPECT_TRUE(Shown(CRadioLists::kFetchingSongs));
    ASSERT_TRUE(PumpUntil([&] { return ShownList() == u"202"; }));
    EXPECT_TRUE(Shown(CRadioLists::kSongsArea));
    EXPECT_FALSE(Shown(CRadioLists::kFetchingSongs));
    // A channel chosen again, or another row of the same channel, shows its list without asking.
    Choose(0);
    EXPECT_EQ(ShownList(), u"101");
    Choose(2);
    EXPECT_EQ(ShownList(), u"101");
    // One request for 101 and one for 202; the three visits to 101 after the first cost nothing.
    EXPECT_EQ(SongRequests(), 2u);
    // A click beside every row keeps the chosen channel.
    channels->ClearSelection();
    BkNotifyEvent event{CRadioLists::kChannelChosen, 0, 0, channels, 0, 0, 0};
    radio->OnNotify(&event);
    // Row 2 was the last one chosen, so the page puts that selection back.
    EXPECT_EQ(channels->GetSelectedItem(), 2);

    // Refreshing asks again and fills the same list anew.
    Press(CRadioLists::kRefreshButton);
    // The service counts a request when it arrives, before the page has its answer, so the end of
    // fetching is awaited too.
    ASSERT_TRUE(PumpUntil([&] { return SongRequests() == 3u && !Shown(CRadioLists::kFetchingSongs); }));
    // Still one song: the refreshed answer replaces the old content instead of being added to it.
    EXPECT_EQ(Titles(radio->Adapter()->GetSongList()).size(), 1u);
}

// The request answers on its own thread: an answer that was being delivered as the page went (the
// program closing at start) reaches no page.
TEST_F(RadioPageTest, AnAnswerDeliveredAsThePageGoesReachesNoPage) {
    // Made before Start, so that the page's own request comes from this factory.
    KeptChannelList kept;
    online.SetAnswer("/radio/channels", Channels({{"Pop", "101"}}));
    Start();
    std::vector<CComPtr<IChannelListRequestEvents>> sinks = kept.Sinks();
    ASSERT_EQ(sinks.size(), 1u);
    radio.reset();
    // The vector's reference keeps the sink alive after the page is gone. Calling it directly
    // stands for a delivery already under way, and both calls must return normally without the
    // page.
    EXPECT_EQ(sinks[0]->OnReadyStateChange(4), S_OK);
    EXPECT_EQ(sinks[0]->OnError(), S_OK);
}

TEST_F(RadioPageTest, SongsGoToTheChannelTheyWereAskedFor) {
    online.SetAnswer("/radio/channels", Channels({{"Pop", "101"}, {"Jazz", "202"}}));
    // Long enough for the choice of another channel to fall between the request and its answer.
    online.SetDelay("/radio/songs", std::chrono::milliseconds(300));
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(PumpUntil([&] { return SongRequests() == 1u; }));
    Choose(1);  // while Pop's songs are on their way
    // Ends at the first list shown, whichever it is: had Pop's answer been let through first, the
    // key below would be 101.
    ASSERT_TRUE(PumpUntil([&] { return !ShownList().empty(); }));
    EXPECT_TRUE(Shown(CRadioLists::kSongsArea));
    EXPECT_EQ(ShownList(), u"202");
    EXPECT_EQ(Titles(radio->Adapter()->GetSongList()).size(), 1u);
    // The answer to the abandoned request leaves no list behind in the manager either.
    EXPECT_FALSE(ListExists(u"101"));
}

TEST_F(RadioPageTest, NoChannelsOrTenThousandOfThem) {
    struct Case {
        size_t channels;
        bool noneShown;
    } cases[] = {{0, true}, {10000, false}};
    // The first answer is empty, so both cases start from the retry button in the same way.
    online.SetAnswer("/radio/channels", Channels({}));
    ASSERT_NO_FATAL_FAILURE(Start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        std::vector<std::pair<std::string, std::string>> list;
        // Ids run from 1000, so "Channel 0" has the key 1000 that the checks below expect for the
        // first list.
        for (size_t i = 0; i < c.channels; ++i)
            list.emplace_back("Channel " + std::to_string(i), std::to_string(1000 + i));
        online.SetAnswer("/radio/channels", Channels(list));
        Press(CRadioLists::kRetryButton);
        EXPECT_TRUE(Shown(CRadioLists::kFetchingChannels));
        ASSERT_TRUE(PumpUntil([&] { return !Shown(CRadioLists::kFetchingChannels); }));
        EXPECT_EQ(Shown(CRadioLists::kNoChannels), c.noneShown);
        // The requests keep the first items of a long answer.
        const int kept = static_cast<int>(std::min(c.channels, vireola::casual::kMaxAnswerItems));
        // Waited for separately, because the fetching sign goes away while later parts may still
        // be unlisted.
        EXPECT_TRUE(PumpUntil([&] { return channels->GetItemCount() == kept; })) << channels->GetItemCount();
    }
    ASSERT_TRUE(PumpUntil([&] { return ShownList() == u"1000"; }));

    // A long answer is listed a part per turn of the message loop, so that the window keeps answering:
    // the first part with the first channel chosen, the rest from the notices the page posts itself.
    BkNotifyEvent arrived{CRadioLists::kChannelsArrived, 0, 0, nullptr, 0, 0, 0};
    // Sending the notice again lists the kept answer from its start. No messages are pumped before
    // the next checks, so the counts are exactly one part, then two.
    radio->OnNotify(&arrived);
    EXPECT_EQ(channels->GetItemCount(), static_cast<int>(CRadioLists::kChannelsPerTurn));
    EXPECT_EQ(channels->GetSelectedItem(), 0);
    EXPECT_EQ(ShownList(), u"1000");
    BkNotifyEvent more{CRadioLists::kMoreChannels, 0, 0, nullptr, 0, 0, 0};
    radio->OnNotify(&more);
    EXPECT_EQ(channels->GetItemCount(), static_cast<int>(2 * CRadioLists::kChannelsPerTurn));
    ASSERT_TRUE(PumpUntil([&] { return channels->GetItemCount() == 5000; }));
    // A new request leaves the rest of the old answer unlisted.
    radio->OnNotify(&arrived);
    Press(CRadioLists::kRetryButton);
    // A late notice of the old answer: the count stays at one part because the retry has dropped
    // the rest.
    radio->OnNotify(&more);
    EXPECT_EQ(channels->GetItemCount(), static_cast<int>(CRadioLists::kChannelsPerTurn));
}

TEST_F(RadioPageTest, TheContainerShowsTheDefaultPageAndHoldsTheNoticeStrip) {
    online.SetAnswer("/radio/channels", Channels({}));
    Load("<div pos=\"0,0,-0,-0\"><div id=\"12002\" pos=\"0,0,-0,-0\">" + PagePanel(12010, 12011) +
             "<div id=\"12020\" pos=\"0,0,-0,-0\"/>" + RadioPage() +
             "<text id=\"12050\" pos=\"0,0,10,10\"/></div></div>",
         400, 300);
    // The strip's state is shared outside the container: absent before Bind, used once while the
    // container lives, and gone again after its reset.
    EXPECT_EQ(CurrentStripeTipState(), nullptr);
    container = std::make_unique<CMultiPlayList>();
    ASSERT_NO_THROW(container->Bind(Find<CBkDiv>(12002)));
    EXPECT_TRUE(Shown(12010));
    EXPECT_FALSE(Shown(12020));
    EXPECT_FALSE(Shown(12030));
    ASSERT_NE(CurrentStripeTipState(), nullptr);
    EXPECT_EQ(CurrentStripeTipState()->useCount, 1);
    EXPECT_EQ(CurrentStripeTipState()->strip, host.Find(12050));
    ASSERT_NE(container->DefaultPage(), nullptr);
    EXPECT_EQ(container->DefaultPage()->Adapter()->m_pList, host.Find(12011));
    // The radio page asks for its channels although the default page is the one in front. Waiting
    // for the answer lets the request finish before the container goes.
    ASSERT_TRUE(PumpUntil([&] { return Shown(CRadioLists::kNoChannels); }));
    container.reset();
    EXPECT_EQ(CurrentStripeTipState(), nullptr);
}

// Once the strip is there, the container tells what the Settings store found at its opening: a store
// kept aside, values of the last run that were not stored. Once only.
TEST_F(RadioPageTest, TheContainerTellsWhatTheSettingsStoreFound) {
    online.SetAnswer("/radio/channels", Channels({}));
    const std::u16string store = GetDataFolder() + u"Configurations.db";
    // 4096 letters are no database, so opening the store fails on its content. The file beside it
    // is empty: its presence alone marks changes that were not stored.
    vireola::testing::WriteBytes(vireola::Utf16ToUtf8(store), std::string(4096, 'x'));
    vireola::testing::WriteBytes(vireola::Utf16ToUtf8(store) + ".unsaved", "");
    CComPtr<IAppSettings> settings;
    ASSERT_EQ(settings.CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    // The store is opened before the container is made, as the container reports what this opening
    // found.
    ASSERT_EQ(settings->Init(store.c_str()), S_OK);
    // Has to exist before Bind, during which the notices are shown.
    vireola::testing::RecordingNotices notices;
    const std::string page = "<div pos=\"0,0,-0,-0\"><div id=\"12002\" pos=\"0,0,-0,-0\">" +
                             PagePanel(12010, 12011) + "<div id=\"12020\" pos=\"0,0,-0,-0\"/>" + RadioPage() +
                             "<text id=\"12050\" pos=\"0,0,10,10\"/></div></div>";
    Load(page, 400, 300);
    container = std::make_unique<CMultiPlayList>();
    ASSERT_NO_THROW(container->Bind(Find<CBkDiv>(12002)));
    ASSERT_EQ(notices.shown.size(), 2u);
    // Compared only up to the fixed part of the new name; what follows ".corrupt-" is left open.
    EXPECT_NE(notices.shown[0].find(u"The stored settings could not be read. They were kept as " + store +
                                    u".corrupt-"),
              std::u16string::npos);
    EXPECT_NE(notices.shown[1].find(u"the last changes could not be stored"), std::u16string::npos);
    ASSERT_TRUE(PumpUntil([&] { return Shown(CRadioLists::kNoChannels); }));
    container.reset();
    notices.shown.clear();
    // A second container in the same run, with the same Settings object still held, must have
    // nothing left to tell.
    Load(page, 400, 300);
    container = std::make_unique<CMultiPlayList>();
    ASSERT_NO_THROW(container->Bind(Find<CBkDiv>(12002)));
    EXPECT_TRUE(notices.shown.empty());
    ASSERT_TRUE(PumpUntil([&] { return Shown(CRadioLists::kNoChannels); }));
    container.reset();
}

}  // namespace
