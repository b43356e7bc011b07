// Shared by the main program's library tests: songs and lists of the Player and Bedrock libraries
// (reached through the build's manifest), and direct looks into a database.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "interfaces/player.h"
#include "platform/atl/atlbase.h"
#include "platform/com/task_text.h"
#include "testing/temp_folder.h"

struct sqlite3;

namespace vireolatest {

namespace fs = std::filesystem;

using vireola::testing::ReadBytes;
using vireola::testing::TempFolder;
using vireola::testing::WriteBytes;

// Makes a file read-only while it lives (for root, which ignores permissions, by the file system's
// immutable flag). IsReadOnly() is false when neither can be had here.
class ScopedReadOnlyFile {
public:
    explicit ScopedReadOnlyFile(const fs::path& path);
    ~ScopedReadOnlyFile();
    ScopedReadOnlyFile(const ScopedReadOnlyFile&) = delete;
    ScopedReadOnlyFile& operator=(const ScopedReadOnlyFile&) = delete;
    bool IsReadOnly() const { return readOnly_; }

private:
    fs::path path_;
    bool immutable_ = false;
    bool readOnly_ = false;
};

// Another connection's exclusive lock on a database (a backup or a database browser holding it) until
// Release or the end; the list databases wait only a short time for it meanwhile.
class HeldLock {
public:
    explicit HeldLock(const fs::path& db);
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool Held() const { return held_; }
    void Release();

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

// Runs SQL on the database directly (waiting for a lock held elsewhere); false when it fails.
bool Sql(const fs::path& db, const std::string& sql);
// The rows of a query, each row's columns joined by '|' (UTF-8).
std::vector<std::string> Rows(const fs::path& db, const std::string& query);

// The process's list manager, and a new song record.
CComPtr<IListManager> TheListManager();
CComPtr<ISongInfo> NewSong(const std::u16string& title, const std::u16string& artist = u"");
// A list outside the manager with that key and songs of those titles.
CComPtr<ISongList> MakeList(const std::u16string& key, const std::vector<std::u16string>& titles);
// The titles of a list's songs in order.
std::vector<std::u16string> Titles(ISongList* list);
inline std::u16string Take(LPWSTR text) {
    return vireola::TakeTaskText(text);
}

}  // namespace vireolatest
