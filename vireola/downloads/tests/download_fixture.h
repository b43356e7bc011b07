// What the download tests of the main program share: a user of their own (home, data and music
// folders), the loopback service with its songs and lyric, the song cache and the report sender of
// the program, DownloadMgr registered as the program registers it, and the download page's refresh.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "interfaces/app_settings.h"
#include "interfaces/cache.h"
#include "interfaces/vireola.h"
#include "testing/fake_online_service.h"
#include "vireola/downloads/download_view.h"
#include "vireola/tests/list_db_fixtures.h"

namespace vireolatest {

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A song of the service (its link expired, so the download asks for one first).
    CComPtr<ISongInfo> OnlineSong(const std::string& id, const std::u16string& title,
                                  const std::u16string& artists = u"Band");
    CComPtr<IDownloadMgr> NewManager();
    CComPtr<IOptionSettings> Options();
    // Runs the download page's refresh every 50 ms until `done` holds; false after the limit.
    bool RefreshUntil(const std::function<bool(CDownloadView*)>& done,
                      std::chrono::seconds limit = std::chrono::seconds(60));
    // The files of the music folder, sorted.
    std::vector<std::string> MusicFiles();

    TempFolder home_;
    fs::path music_;
    vireola::testing::FakeService service_;
    vireola::testing::FakeOnlineService online_{service_};
    std::map<std::string, std::string> bodies_;  // song id -> file bytes

private:
    std::map<std::string, std::string> savedEnv_;
    CComPtr<ICacheMgr> cache_;
    DWORD classCookie_ = 0;
};

}  // namespace vireolatest
