/*
 * Gives each download test a home of its own, a loopback service, a registered download manager
 * and known options, and puts the process back afterwards. SetUp changes the environment before it
 * creates the cache, registers the class and writes the options, and TearDown undoes this with the
 * environment last. OnlineSong publishes file bytes under the ids it sets on the song, so a test
 * can compare a finished download with bodies_. RefreshUntil drives the shared view by hand while
 * the tasks work on their own threads.
 */
#include "vireola/downloads/tests/download_fixture.h"

#include <stdlib.h>

#include <algorithm>
#include <thread>

#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "vireola/downloads/download_mgr.h"
#include "vireola/program_folders.h"

namespace vireolatest {

void DownloadTest::SetUp() {
    for (const char* name :
         {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "VIREOLA_SERVICE_URL"}) {
        const char* value = getenv(name);
        // A variable that is not set is saved as an empty string, which TearDown takes as the sign
        // to unset it.
        savedEnv_[name] = value ? value : "";
    }
    setenv("HOME", home_.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
    setenv("VIREOLA_SERVICE_URL", online_.BaseUrl().c_str(), 1);
    music_ = home_ / "Music";

    ASSERT_EQ(cache_.CoCreateInstance(CLSID_CacheMgr, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    // The joined path is a temporary, so the pointer is good only until this statement ends.
    ASSERT_EQ(cache_->Init(const_cast<LPWSTR>((GetDataFolder() + u"Cache/").c_str()), 64), S_OK);
    ASSERT_EQ(RegisterDownloadMgrClassObject(&classCookie_), S_OK);
    // The options the program starts with, in the Settings store every test shares.
    CComPtr<IOptionSettings> options = Options();
    ASSERT_TRUE(options);
    options->put_MaxDownloadingTaskCount(1);
    options->put_DownloadFolder(vireola::Utf8ToUtf16(music_.string()).c_str());
    options->put_DownloadNameRule(SONG_NAME_TITLE_ARTIST);
    options->put_AutoDownloadLyric(1);
}

// gtest runs this even after a fatal failure in SetUp, so members may still hold their initial
// values here.
void DownloadTest::TearDown() {
    CoRevokeClassObject(classCookie_);
    cache_.Release();
    service_.Stop();
    for (const auto& [name, value] : savedEnv_) {
        if (value.empty())
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
}

CComPtr<ISongInfo> DownloadTest::OnlineSong(const std::string& id, const std::u16string& title,
                                            const std::u16string& artists) {
    if (!bodies_.count(id)) {
        // The count of earlier songs sets the length: 100000 bytes for the first, 100997 for the
        // second, 101994 for the third.
        std::string body(100000 + 997 * bodies_.size(), '\0');
        for (size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<char>((i * 31 + id.size() + bodies_.size()) & 0xFF);
        bodies_[id] = body;
        online_.AddSong({.songId = id, .fileId = "f" + id, .body = body});
    }
    CComPtr<ISongInfo> song = NewSong(title, artists);
    song->put_SongFileSource(FILE_SOURCE_HTTP);
    song->put_LocalFilePath(u"");
    song->put_SongID(vireola::Utf8ToUtf16(id).c_str());
    song->put_SongFileID(vireola::Utf8ToUtf16("f" + id).c_str());
    song->put_FileFormat(u"mp3");
    song->put_LyricURL(vireola::Utf8ToUtf16(service_.Url("/lrc/1.lrc")).c_str());
    song->put_TimeOutTime(0);
    return song;
}

CComPtr<IDownloadMgr> DownloadTest::NewManager() {
    CComPtr<IDownloadMgr> manager;
    // EXPECT is used because gtest's ASSERT macros cannot return from a function with a result.
    EXPECT_EQ(manager.CoCreateInstance(CLSID_DownloadMgr, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    return manager;
}

CComPtr<IOptionSettings> DownloadTest::Options() {
    CComPtr<IOptionSettings> options;
    QueryOptionSettings(&options);
    return options;
}

bool DownloadTest::RefreshUntil(const std::function<bool(CDownloadView*)>& done, std::chrono::seconds limit) {
    CDownloadView* view = CDownloadView::Acquire();
    bool reached = false;
    // The deadline is tested before a round, so a condition met in a round that overruns it still
    // counts.
    for (auto end = std::chrono::steady_clock::now() + limit;
         !reached && std::chrono::steady_clock::now() < end;) {
        view->Schedule();
        reached = done(view);
        if (!reached)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    CDownloadView::Release();
    return reached;
}

std::vector<std::string> DownloadTest::MusicFiles() {
    std::vector<std::string> names;
    std::error_code ignored;
    // With the error code, a missing music folder gives an empty list instead of an exception.
    for (const auto& entry : fs::directory_iterator(music_, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vireolatest
