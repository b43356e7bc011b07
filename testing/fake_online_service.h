// The online music service for tests: the routes of the service's addresses (the Settings library's
// paths) on a FakeService, answering with recorded documents written for the tests, a login check on
// the favourite routes, song files served with byte ranges, and fault modes per route.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "testing/fake_service.h"

namespace vireola::testing {

enum class Fault {
    kNone,
    kHtmlError,    // status 500 with an HTML page
    kNotLoggedIn,  // the service's "-2" status document
    kTruncated,    // the first half of the document
    kStall,        // no answer until the service stops
    kDropped,      // the connection closes after half of the body
    kHuge,         // a 10 MB document
    kManyItems,    // the route's list with 100,000 items
    kDeep,         // elements nested 200,000 deep
};

struct OnlineSong {
    std::string songId;
    std::string fileId;
    std::string body;  // the file's bytes
    std::string format = "mp3";
    unsigned expireIn = 1200;  // seconds of validity given with a link
};

class FakeOnlineService {
public:
    // Routes every address of the service on `service`, which must outlive this object.
    explicit FakeOnlineService(FakeService& service);

    // The answer of a route ("/song/info", "/radio/channels", ...): the recorded document, or a fault.
    void SetFault(const std::string& path, Fault fault);
    // Holds every answer of a route back this long (its fault's own delay wins).
    void SetDelay(const std::string& path, std::chrono::milliseconds delay);
    // Replaces the recorded document of a route.
    void SetAnswer(const std::string& path, std::string xml);
    // The identity the favourite routes accept; any other gets the "-2" document.
    void SetLogin(std::string uid, std::string token, std::string session);
    // A song whose link the service gives out; its file is served at "/file/<fileId>" with byte ranges,
    // `chunk` bytes every `interval` (0: at once).
    void AddSong(OnlineSong song, std::size_t chunk = 0, std::chrono::milliseconds interval = {});

    // Adds the song (AddSong) and makes it the one song of every radio channel, with these tags, a
    // duration of 200 s and its link valid for 1200 s.
    void SetChannelSong(OnlineSong song, const std::string& title, const std::string& artist,
                        const std::string& album);

    std::string SongUrl(const std::string& fileId) const;
    // The base address to give the Settings library (VIREOLA_SERVICE_URL).
    std::string BaseUrl() const;

private:
    FakeResponse Answer(const std::string& path, const FakeRequest& request);
    FakeResponse Document(const std::string& path, std::string xml) const;
    std::string Recorded(const std::string& path, const FakeRequest& request);
    bool LoggedIn(const FakeRequest& request);

    FakeService& service_;
    std::mutex mutex_;
    std::map<std::string, Fault> faults_;
    std::map<std::string, std::string> answers_;
    std::map<std::string, std::chrono::milliseconds> delays_;
    std::map<std::string, OnlineSong> songs_;  // by song id
    std::string uid_ = "u1", token_ = "tok1", session_ = "sess1";
};

// The value of `key` in a query text, percent-decoded ("" when absent).
std::string QueryValue(std::string_view query, std::string_view key);
std::string PercentDecode(std::string_view text);

}  // namespace vireola::testing
