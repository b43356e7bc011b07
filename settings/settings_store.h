// The SQLite file that keeps the settings: one table of (name, value) rows.
//
// Every write is one transaction, so a crash leaves either the old or the new values. A file that is
// not a readable settings store (something other than a file in its place too) is renamed aside, never
// overwritten, and a new store takes its place.
// A store that cannot be written (a read-only file or folder) is still read. A store path that is a
// symbolic link is refused: the link could point anywhere.
//
// The login token is no row of the table: it lives in a file of its own beside the store (0600,
// secret_file.h), written with the rows of the same Write; a token a store of an earlier version kept
// in its table moves there when the store opens for writing.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "settings/setting_table.h"

struct sqlite3;

namespace vireola::settings {

using SettingMap = std::map<std::string, SettingValue, std::less<>>;

class SettingsStore {
public:
    enum class OpenResult {
        Opened,     // the store was read (or made new where there was none)
        Recreated,  // the old file could not be read: it was moved aside and a new store was made
        ReadOnly,   // the store was read but cannot be written
        Failed,     // no store could be opened; nothing was moved or written
    };

    SettingsStore() = default;
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;
    ~SettingsStore();

    // Opens (or makes) the store at path (UTF-8), creating its folder (0700) and the file (0600), and
    // reads the rows whose names and kinds are known into *values. Closes any store opened before.
    // Without `wait`, a store another connection holds fails at once instead of after the busy wait
    // (the store, once open, waits as always).
    OpenResult Open(const std::string& path, SettingMap* values, bool wait = true);

    // Writes the values in one transaction. False when no store is open for writing or the write
    // failed; the store then holds what it held before. Without `wait`, a store another connection
    // holds fails at once instead of after the busy wait.
    bool Write(const std::vector<std::pair<std::string, SettingValue>>& values, bool wait = true);
    // Whether the last Open or Write failed because another connection held the store.
    bool held() const { return held_; }

    void Close();
    bool is_open() const { return db_ != nullptr; }
    bool is_writable() const { return db_ != nullptr && writable_; }

    // Where the unreadable file of the last Open went; empty when none was moved.
    const std::string& moved_aside_path() const { return moved_aside_path_; }

    // How long a statement waits for another connection's lock: 2 s unless tests set another.
    static void set_busy_timeout_ms(int ms);

private:
    enum class Attempt { Ok, Unreadable, Busy, Unavailable };
    OpenResult OpenTable(const std::string& path, SettingMap* values);
    Attempt TryOpen(const std::string& path, SettingMap* values);
    // Reads the values of a store that cannot be written.
    Attempt TryOpenReadOnly(const std::string& path, SettingMap* values);
    static int ReadRows(sqlite3* db, SettingMap* values);
    bool MoveAside(const std::string& path);
    // Takes the secrets out of the table into their file and reads them into *values.
    void LoadSecrets(SettingMap* values);

    sqlite3* db_ = nullptr;
    bool writable_ = false;
    bool wait_ = true;  // of the Open under way
    bool held_ = false;
    std::string secret_path_;
    std::string moved_aside_path_;
};

// A mark beside the store ("<path>.unsaved") that values of a run could not be stored, so that the
// next start tells it even when the run could not. Set after a write that failed, cleared by one that
// succeeded; Take says whether it was there and clears it.
void MarkUnsaved(const std::string& path, bool unsaved);
bool TakeUnsavedMark(const std::string& path);

}  // namespace vireola::settings
