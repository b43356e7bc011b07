#include "vireola/tests/list_db_fixtures.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "testing/com_environment.h"
#include "vireola/list_db.h"

namespace vireolatest {
namespace {

// Lists left in the process-wide list manager go before COM does.
const auto* const g_environment = testing::AddGlobalTestEnvironment(
    new vireola::testing::ComEnvironment([] { TheListManager()->RemoveAll(); }));

}  // namespace

namespace {

bool SetImmutable(const fs::path& path, bool on) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

}  // namespace

ScopedReadOnlyFile::ScopedReadOnlyFile(const fs::path& path) : path_(path) {
    if (geteuid() == 0)
        immutable_ = readOnly_ = SetImmutable(path, true);
    else
        readOnly_ = chmod(path.c_str(), 0444) == 0;
}

ScopedReadOnlyFile::~ScopedReadOnlyFile() {
    if (immutable_)
        SetImmutable(path_, false);
    else if (readOnly_)
        chmod(path_.c_str(), 0644);
}

HeldLock::HeldLock(const fs::path& db) {
    held_ = sqlite3_open(db.c_str(), &db_) == SQLITE_OK &&
            sqlite3_exec(db_, "begin exclusive;", nullptr, nullptr, nullptr) == SQLITE_OK;
    SetListDbBusyMs(20);
}

HeldLock::~HeldLock() {
    Release();
}

void HeldLock::Release() {
    if (held_)
        sqlite3_exec(db_, "rollback;", nullptr, nullptr, nullptr);
    held_ = false;
    sqlite3_close(db_);
    db_ = nullptr;
    SetListDbBusyMs(kListDbBusyMs);
}

bool Sql(const fs::path& db, const std::string& sql) {
    sqlite3* handle = nullptr;
    // A save under way beside may hold the lock for a moment.
    bool ok = sqlite3_open(db.c_str(), &handle) == SQLITE_OK &&
              sqlite3_busy_timeout(handle, 60000) == SQLITE_OK &&
              sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(handle);
    return ok;
}

std::vector<std::string> Rows(const fs::path& db, const std::string& query) {
    std::vector<std::string> rows;
    sqlite3* handle = nullptr;
    if (sqlite3_open(db.c_str(), &handle) == SQLITE_OK) {
        auto collect = [](void* out, int count, char** values, char**) {
            std::string row;
            for (int i = 0; i < count; ++i) {
                if (i)
                    row += '|';
                row += values[i] ? values[i] : "<null>";
            }
            static_cast<std::vector<std::string>*>(out)->push_back(row);
            return 0;
        };
        if (sqlite3_exec(handle, query.c_str(), collect, &rows, nullptr) != SQLITE_OK)
            rows.push_back("<failed>");
    }
    sqlite3_close(handle);
    return rows;
}

CComPtr<IListManager> TheListManager() {
    CComPtr<IListManager> manager;
    EXPECT_EQ(manager.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    return manager;
}

CComPtr<ISongInfo> NewSong(const std::u16string& title, const std::u16string& artist) {
    CComPtr<ISongInfo> song;
    EXPECT_EQ(song.CoCreateInstance(CLSID_SongInfo, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    song->put_SongTitle(title.c_str());
    song->put_SongArtists(artist.c_str());
    song->put_SongFileSource(FILE_SOURCE_LOCAL);
    song->put_LocalFilePath((u"/music/" + title + u".mp3").c_str());
    return song;
}

CComPtr<ISongList> MakeList(const std::u16string& key, const std::vector<std::u16string>& titles) {
    CComPtr<ISongList> list;
    EXPECT_EQ(TheListManager()->CreateAloneSongList(&list), S_OK);
    list->_InitListKey(key.c_str());
    for (const std::u16string& title : titles) {
        LONG songKey = 0;
        EXPECT_EQ(list->AddSong(NewSong(title), &songKey, nullptr), S_OK);
    }
    return list;
}

std::vector<std::u16string> Titles(ISongList* list) {
    std::vector<std::u16string> titles;
    LONG count = 0;
    list->GetCount(&count);
    for (LONG i = 0; i < count; ++i) {
        CComPtr<ISongInfo> song;
        LONG key = 0;
        LPWSTR title = nullptr;
        if (SUCCEEDED(list->GetSongByIndex(i, &key, &song)) && SUCCEEDED(song->get_SongTitle(&title)))
            titles.push_back(Take(title));
    }
    return titles;
}

}  // namespace vireolatest
