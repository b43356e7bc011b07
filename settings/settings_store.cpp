#include "settings/settings_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <optional>

#include "platform/base/utf.h"
#include "settings/secret_file.h"
#include "settings/user_folders.h"

namespace vireola::settings {
namespace {

// A crafted store must not make the program load without bound.
constexpr int kMaxRows = 10000;
constexpr size_t kMaxNameLength = 128;

std::atomic<int> g_busy_timeout_ms{2000};

bool IsUnreadable(int rc) {
    rc &= 0xff;
    return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB || rc == SQLITE_FORMAT || rc == SQLITE_ERROR;
}

bool IsBusy(int rc) {
    rc &= 0xff;
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

// A URI naming the file, for the open options that only URIs carry.
std::string FileUri(const std::string& path, const char* query) {
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x20) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        } else {
            uri += static_cast<char>(c);
        }
    }
    return uri + "?" + query;
}

class Statement {
public:
    Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    int rc() const { return rc_; }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_;
};

int Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// The store holds the saved login, so it is readable by the user alone. SQLite gives its journal files
// the mode of the database file.
bool PrepareFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              ((st.st_mode & 077) == 0 || fchmod(fd, st.st_mode & 0700) == 0);
    close(fd);
    return ok;
}

std::string Folder(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace

void MarkUnsaved(const std::string& path, bool unsaved) {
    if (path.empty())
        return;
    const std::string mark = path + ".unsaved";
    if (!unsaved) {
        unlink(mark.c_str());
        return;
    }
    // An empty file: made even on a full disk, where nothing can be written into one.
    int fd = open(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        close(fd);
}

bool TakeUnsavedMark(const std::string& path) {
    return !path.empty() && unlink((path + ".unsaved").c_str()) == 0;
}

void SettingsStore::set_busy_timeout_ms(int ms) {
    g_busy_timeout_ms = ms;
}

SettingsStore::~SettingsStore() {
    Close();
}

void SettingsStore::Close() {
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
    writable_ = false;
    secret_path_.clear();
}

SettingsStore::OpenResult SettingsStore::Open(const std::string& path, SettingMap* values, bool wait) {
    wait_ = wait;
    held_ = false;
    OpenResult result = OpenTable(path, values);
    if (db_)
        sqlite3_busy_timeout(db_, g_busy_timeout_ms);
    if (result != OpenResult::Failed) {
        secret_path_ = SecretPath(path);
        // A token whose account went with the damaged store is of no use.
        if (result == OpenResult::Recreated)
            WriteSecret(secret_path_, std::string());
        LoadSecrets(values);
    }
    return result;
}

void SettingsStore::LoadSecrets(SettingMap* values) {
    for (auto it = values->begin(); it != values->end();) {
        if (!IsSecretSetting(it->first)) {
            ++it;
            continue;
        }
        // A token in the table: moved to its file, unless the file holds one already.
        bool moved = ReadSecret(secret_path_).has_value() ||
                     WriteSecret(secret_path_, Utf16ToUtf8(std::get<std::u16string>(it->second)));
        if (moved && is_writable()) {
            Statement remove(db_, "DELETE FROM settings WHERE name = ?1");
            sqlite3_bind_text(remove.get(), 1, it->first.data(), static_cast<int>(it->first.size()),
                              SQLITE_TRANSIENT);
            if (remove.rc() == SQLITE_OK && sqlite3_step(remove.get()) == SQLITE_DONE) {
                it = values->erase(it);
                continue;
            }
        }
        ++it;
    }
    if (std::optional<std::string> secret = ReadSecret(secret_path_))
        (*values)["login_user_token"] = Utf8ToUtf16(*secret);
}

SettingsStore::OpenResult SettingsStore::OpenTable(const std::string& path, SettingMap* values) {
    Close();
    moved_aside_path_.clear();
    values->clear();
    struct stat st;
    const bool notAFile = lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    if (notAFile && S_ISLNK(st.st_mode))
        return OpenResult::Failed;
    auto readOnly = [&] {
        values->clear();
        return TryOpenReadOnly(path, values) == Attempt::Ok ? OpenResult::ReadOnly : OpenResult::Failed;
    };
    std::string folder = Folder(path);
    if (!folder.empty() && !MakeFolders(folder))
        return OpenResult::Failed;
    // Something other than a file in the store's place (a folder) is never a store.
    if (!notAFile && !PrepareFile(path))
        return readOnly();

    switch (notAFile ? Attempt::Unreadable : TryOpen(path, values)) {
        case Attempt::Ok:
            writable_ = true;
            return OpenResult::Opened;
        case Attempt::Busy:
            held_ = true;
            return OpenResult::Failed;
        case Attempt::Unavailable:
            return readOnly();
        case Attempt::Unreadable:
            break;
    }
    values->clear();
    // A folder that cannot be written cannot take a new store either; what can be read is read.
    if (!MoveAside(path))
        return notAFile ? OpenResult::Failed : readOnly();
    if (!PrepareFile(path))
        return OpenResult::Failed;
    if (TryOpen(path, values) != Attempt::Ok)
        return OpenResult::Failed;
    writable_ = true;
    return OpenResult::Recreated;
}

SettingsStore::Attempt SettingsStore::TryOpen(const std::string& path, SettingMap* values) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        return Attempt::Unavailable;
    }
    // Another process of the program (the update tool) may hold the store for a moment.
    sqlite3_busy_timeout(db, wait_ ? g_busy_timeout_ms.load() : 0);
    auto fail = [&](int code) {
        sqlite3_close_v2(db);
        return IsUnreadable(code) ? Attempt::Unreadable : IsBusy(code) ? Attempt::Busy : Attempt::Unavailable;
    };

    // Nothing is written before the file proved readable, so a file moved aside stays as it was.
    {
        Statement check(db, "PRAGMA quick_check");
        if (check.rc() != SQLITE_OK)
            return fail(check.rc());
        rc = sqlite3_step(check.get());
        if (rc != SQLITE_ROW)
            return fail(rc);
        const unsigned char* verdict = sqlite3_column_text(check.get(), 0);
        if (!verdict || std::string_view(reinterpret_cast<const char*>(verdict)) != "ok")
            return fail(SQLITE_CORRUPT);
    }
    rc = Exec(db, "CREATE TABLE IF NOT EXISTS settings(name TEXT PRIMARY KEY NOT NULL, value)");
    if (rc != SQLITE_OK)
        return fail(rc);

    // A table of another shape (no such columns) fails here and counts as unreadable.
    if ((rc = ReadRows(db, values)) != SQLITE_OK)
        return fail(rc);
    // WAL keeps every commit atomic without a sync per write; NORMAL may lose the last commits on power
    // loss but never corrupts the file.
    if ((rc = Exec(db, "PRAGMA journal_mode=WAL")) != SQLITE_OK)
        return fail(rc);
    if ((rc = Exec(db, "PRAGMA synchronous=NORMAL")) != SQLITE_OK)
        return fail(rc);
    db_ = db;
    return Attempt::Ok;
}

SettingsStore::Attempt SettingsStore::TryOpenReadOnly(const std::string& path, SettingMap* values) {
    // A store in WAL mode needs its shared-memory file, which a read-only folder may not give; the
    // immutable form reads the file as it lies.
    for (const char* query : {"mode=ro", "immutable=1"}) {
        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(
            FileUri(path, query).c_str(), &db,
            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(db, wait_ ? g_busy_timeout_ms.load() : 0);
            rc = ReadRows(db, values);
        }
        if (rc == SQLITE_OK) {
            db_ = db;
            return Attempt::Ok;
        }
        sqlite3_close_v2(db);
        values->clear();
        if (IsBusy(rc))
            return Attempt::Busy;
    }
    return Attempt::Unavailable;
}

int SettingsStore::ReadRows(sqlite3* db, SettingMap* values) {
    Statement select(db, "SELECT name, value FROM settings");
    if (select.rc() != SQLITE_OK)
        return select.rc();
    int rows = 0;
    int rc;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW && rows++ < kMaxRows) {
        sqlite3_stmt* s = select.get();
        if (sqlite3_column_type(s, 0) != SQLITE_TEXT)
            continue;
        const char* name = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        size_t name_length = static_cast<size_t>(sqlite3_column_bytes(s, 0));
        if (!name || name_length > kMaxNameLength)
            continue;
        std::string key(name, name_length);
        const SettingDef* def = FindSetting(key);
        if (!def)
            continue;  // a value of a later version, kept in the file
        int type = sqlite3_column_type(s, 1);
        if (def->kind == SettingKind::Long && type == SQLITE_INTEGER) {
            sqlite3_int64 v = sqlite3_column_int64(s, 1);
            if (v >= INT32_MIN && v <= INT32_MAX)
                (*values)[key] = static_cast<LONG>(v);
        } else if (def->kind == SettingKind::Text && type == SQLITE_TEXT) {
            const void* text = sqlite3_column_text16(s, 1);
            size_t units = static_cast<size_t>(sqlite3_column_bytes16(s, 1)) / sizeof(char16_t);
            if (text && units <= kMaxTextLength)
                (*values)[key] = std::u16string(static_cast<const char16_t*>(text), units);
        }
    }
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

bool SettingsStore::MoveAside(const std::string& path) {
    char stamp[32];
    time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    std::string target = path + ".corrupt-" + stamp;
    for (int n = 1; Exists(target); ++n) {
        if (n > 100)
            return false;
        target = path + ".corrupt-" + stamp + "-" + std::to_string(n);
    }
    if (rename(path.c_str(), target.c_str()) != 0)
        return false;
    // Journal files belong to the old file: left in place they would be replayed into the new store.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        std::string journal = path + suffix;
        if (Exists(journal) && rename(journal.c_str(), (target + suffix).c_str()) != 0)
            return false;
    }
    moved_aside_path_ = target;
    return true;
}

bool SettingsStore::Write(const std::vector<std::pair<std::string, SettingValue>>& all, bool wait) {
    // A store held at its opening stays told as held.
    if (!is_writable())
        return false;
    held_ = false;
    std::vector<std::pair<std::string, SettingValue>> values;
    std::optional<std::string> secret, oldSecret;
    for (const auto& value : all) {
        if (IsSecretSetting(value.first))
            secret = Utf16ToUtf8(std::get<std::u16string>(value.second));
        else
            values.push_back(value);
    }
    // The token's file first; the rows' transaction decides, and a failed one puts the old file back.
    if (secret) {
        oldSecret = ReadSecret(secret_path_);
        if (!WriteSecret(secret_path_, *secret))
            return false;
    }
    auto undo = [&] {
        if (secret)
            WriteSecret(secret_path_, oldSecret.value_or(std::string()));
        return false;
    };
    if (!wait)
        sqlite3_busy_timeout(db_, 0);
    const int begun = Exec(db_, "BEGIN IMMEDIATE");
    if (!wait)
        sqlite3_busy_timeout(db_, g_busy_timeout_ms);
    if (begun != SQLITE_OK) {
        held_ = IsBusy(begun);
        return undo();
    }
    bool ok = true;
    {
        Statement upsert(db_,
                         "INSERT INTO settings(name, value) VALUES(?1, ?2) "
                         "ON CONFLICT(name) DO UPDATE SET value = excluded.value");
        ok = upsert.rc() == SQLITE_OK;
        for (size_t i = 0; ok && i < values.size(); ++i) {
            sqlite3_stmt* s = upsert.get();
            const auto& [name, value] = values[i];
            sqlite3_bind_text(s, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
            if (const LONG* number = std::get_if<LONG>(&value)) {
                sqlite3_bind_int64(s, 2, *number);
            } else {
                const std::u16string& text = std::get<std::u16string>(value);
                sqlite3_bind_text16(s, 2, text.data(), static_cast<int>(text.size() * sizeof(char16_t)),
                                    SQLITE_TRANSIENT);
            }
            ok = sqlite3_step(s) == SQLITE_DONE;
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
    }
    const int committed = ok ? Exec(db_, "COMMIT") : SQLITE_ERROR;
    if (committed == SQLITE_OK)
        return true;
    // Readers of the rollback-journal form keep the commit from taking its exclusive lock.
    held_ = IsBusy(committed);
    Exec(db_, "ROLLBACK");
    return undo();
}

}  // namespace vireola::settings
