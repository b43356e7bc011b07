#include "settings/settings_state.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "platform/base/utf.h"
#include "settings/tests/temp_folder.h"
#include "testing/child_process.h"
#include "testing/full_disk.h"

namespace vireola::settings {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

void RunSql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

class SettingsStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp_.path().empty());
        store_ = temp_.path() + "/Configurations.db";
    }
    void TearDown() override { state().Uninit(); }

    SettingsState& state() { return SettingsState::Instance(); }
    HRESULT Init() { return state().Init(Utf8ToUtf16(store_)); }
    LONG Long(std::string_view name) {
        LONG value = -12345;
        EXPECT_EQ(state().GetLong(name, &value), S_OK) << name;
        return value;
    }
    std::u16string Text(std::string_view name) {
        std::u16string value = u"unset";
        EXPECT_EQ(state().GetText(name, &value), S_OK) << name;
        return value;
    }

    testing::TempFolder temp_;
    std::string store_;
};

TEST_F(SettingsStateTest, ValuesComeBackAfterTheStoreIsOpenedAgain) {
    ASSERT_EQ(Init(), S_OK);
    EXPECT_EQ(Long("volume"), 50);
    EXPECT_EQ(Long("play_mode"), 3);
    EXPECT_EQ(Text("window_lyric_font"), u"DejaVu Sans");

    ASSERT_EQ(state().Put("volume", LONG{7}), S_OK);
    ASSERT_EQ(state().Put("window_left.3", LONG{-20}), S_OK);
    ASSERT_EQ(state().Put("last_add_folder", std::u16string(u"/m\u00fcsic/\U0001F3B5")), S_OK);
    ASSERT_EQ(state().Uninit(), S_OK);

    // Uninit forgets the memory copy, so these come from the file.
    ASSERT_EQ(Init(), S_OK);
    EXPECT_EQ(Long("volume"), 7);
    EXPECT_EQ(Long("window_left.3"), -20);
    EXPECT_EQ(Long("window_left.0"), 0);
    EXPECT_EQ(Text("last_add_folder"), u"/m\u00fcsic/\U0001F3B5");
}

TEST_F(SettingsStateTest, AFolderPathMeansTheStoreInsideIt) {
    ASSERT_EQ(state().Init(Utf8ToUtf16(temp_.path())), S_OK);
    EXPECT_EQ(state().store_path(), store_);
    ASSERT_EQ(state().Put("mute", LONG{1}), S_OK);
    EXPECT_TRUE(std::filesystem::exists(store_));
}

TEST_F(SettingsStateTest, WithoutAPathTheStoreLivesInTheUsersDataFolder) {
    std::string data = temp_.path() + "/data";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    HRESULT hr = state().Init(u"");
    unsetenv("XDG_DATA_HOME");
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(state().store_path(), data + "/Vireola/Configurations.db");
    struct stat st;
    ASSERT_EQ(stat((data + "/Vireola").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SettingsStateTest, AnUnreadableStoreIsMovedAsideAndDefaultsServe) {
    struct Case {
        const char* what;
        void (*make)(const std::string& path);
        bool folder = false;
    };
    const Case cases[] = {
        {"not a database", [](const std::string& p) { WriteFile(p, std::string(4096, 'x')); }},
        {"a table of another shape",
         [](const std::string& p) {
             RunSql(p, "CREATE TABLE settings(a, b); INSERT INTO settings VALUES(1, 2)");
         }},
        {"a folder in the file's place",
         [](const std::string& p) {
             std::filesystem::create_directory(p);
             WriteFile(p + "/inside", "mine");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(store_);
        c.make(store_);
        std::string old_bytes = c.folder ? std::string() : ReadFile(store_);

        // Through the folder: a folder named as the store, given itself, would be taken to hold it.
        ASSERT_EQ(state().Init(Utf8ToUtf16(temp_.path())), S_OK);
        EXPECT_EQ(Long("volume"), 50);
        std::string aside = state().moved_aside_path();
        ASSERT_FALSE(aside.empty());
        EXPECT_NE(aside, store_);
        if (c.folder) {
            EXPECT_EQ(ReadFile(aside + "/inside"), "mine");
        } else {
            EXPECT_TRUE(ReadFile(aside) == old_bytes);  // not printed: binary
        }
        // Told once.
        for (const std::string& told : {aside, std::string()}) {
            std::string reported = "unset";
            bool unsaved = true;
            state().TakeStoreReport(&reported, &unsaved);
            EXPECT_EQ(reported, told);
            EXPECT_FALSE(unsaved);
        }

        // The new store works and keeps what is put into it.
        ASSERT_EQ(state().Put("volume", LONG{11}), S_OK);
        state().Uninit();
        ASSERT_EQ(Init(), S_OK);
        EXPECT_TRUE(state().moved_aside_path().empty());
        EXPECT_EQ(Long("volume"), 11);
        state().Uninit();
        std::filesystem::remove_all(aside);
    }
}

TEST_F(SettingsStateTest, TheStoreIsReadableByTheUserAlone) {
    // A store left group-readable by an older version is tightened too.
    WriteFile(store_, "");
    chmod(store_.c_str(), 0644);
    mode_t old_mask = umask(0);
    HRESULT hr = Init();
    umask(old_mask);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(state().Put("login_user_token", std::u16string(u"secret")), S_OK);
    for (const std::string& file : {store_, store_ + "-wal"}) {
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 077, 0u) << file;
    }
}

TEST_F(SettingsStateTest, BadPutsAreRefusedAndChangeNothing) {
    ASSERT_EQ(Init(), S_OK);
    struct Case {
        const char* name;
        SettingValue value;
    };
    const Case cases[] = {
        {"no_such_value", LONG{1}},   {"volume", std::u16string(u"50")},  // wrong kind
        {"last_add_folder", LONG{1}},                                     // wrong kind
        {"volume.1", LONG{1}},                                            // index on a plain value
        {"window_left", LONG{1}},                                         // missing index
        {"window_left.8", LONG{1}},                                       // index out of range
        {"window_left.-1", LONG{1}},  {"last_add_folder", std::u16string(kMaxTextLength + 1, u'a')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(state().Put(c.name, c.value), E_INVALIDARG) << c.name;
    EXPECT_EQ(Text("last_add_folder"), u"");
    LONG ignored;
    EXPECT_EQ(state().GetLong("last_add_folder", &ignored), E_INVALIDARG);
}

// The value in the store's file, as another program reads it; nothing when it has none.
std::optional<LONG> StoredLong(const std::string& store, const char* name) {
    sqlite3* db = nullptr;
    sqlite3_stmt* select = nullptr;
    std::optional<LONG> value;
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE name = ?1", -1, &select, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(select, 1, name, -1, SQLITE_STATIC) == SQLITE_OK && sqlite3_step(select) == SQLITE_ROW)
        value = static_cast<LONG>(sqlite3_column_int64(select, 0));
    sqlite3_finalize(select);
    sqlite3_close(db);
    return value;
}

// Another program holds the store (a write lock of its own) while values are put: they are kept, read
// back at once, and stored once the store is free, by the next try or the next put, or when the store
// closes; held to the end, they are told at the next start.
TEST_F(SettingsStateTest, ValuesPutWhileAnotherProgramHoldsTheStoreAreKeptAndStoredOnceItIsFree) {
    SettingsStore::set_busy_timeout_ms(20);
    SettingsState::set_write_retry_ms(20);
    enum Free { kRetried, kNextPut, kClosing, kNever };
    for (Free free : {kRetried, kNextPut, kClosing, kNever}) {
        SCOPED_TRACE(free);
        std::filesystem::remove(store_);
        ASSERT_EQ(Init(), S_OK);
        ASSERT_EQ(state().Put("volume", LONG{20}), S_OK);
        // Only the way under test stores them.
        if (free != kRetried)
            SettingsState::set_write_retry_ms(60 * 60 * 1000);
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(store_.c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_EQ(state().Put("volume", LONG{90}), S_OK);
        EXPECT_EQ(Long("volume"), 90);
        EXPECT_EQ(StoredLong(store_, "volume"), 20);
        EXPECT_TRUE(std::filesystem::exists(store_ + ".unsaved"));
        const auto release = [&] {
            sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(other);
        };
        if (free == kRetried) {
            release();
            EXPECT_TRUE(vireola::testing::Eventually([&] { return StoredLong(store_, "volume") == 90; }, 10));
        } else if (free == kNextPut) {
            release();
            ASSERT_EQ(state().Put("mute", LONG{1}), S_OK);
            EXPECT_EQ(StoredLong(store_, "volume"), 90);
        } else if (free == kClosing) {
            release();
        }
        state().Uninit();
        if (free == kNever)
            release();
        EXPECT_EQ(StoredLong(store_, "volume"), free == kNever ? 20 : 90);
        ASSERT_EQ(Init(), S_OK);
        std::string aside;
        bool unsaved = free != kNever;
        state().TakeStoreReport(&aside, &unsaved);
        EXPECT_EQ(unsaved, free == kNever);
        EXPECT_EQ(Long("volume"), free == kNever ? 20 : 90);
        state().Uninit();
        SettingsState::set_write_retry_ms(20);
    }
    SettingsState::set_write_retry_ms(10000);
    SettingsStore::set_busy_timeout_ms(2000);
}

TEST_F(SettingsStateTest, WithoutAStoreWritesFail) {
    std::string blocker = temp_.path() + "/file";
    WriteFile(blocker, "not a folder");
    ASSERT_EQ(state().Init(Utf8ToUtf16(blocker + "/Configurations.db")), S_FALSE);
    EXPECT_EQ(Long("volume"), 50);
    // A value that cannot be stored is not reported as stored.
    EXPECT_EQ(state().Put("volume", LONG{5}), STG_E_WRITEFAULT);
    EXPECT_EQ(Long("volume"), 50);
    EXPECT_EQ(ReadFile(blocker), "not a folder");
}

TEST_F(SettingsStateTest, AStoreLockedAtFirstUseIsOpenedAgainOnTheNextWrite) {
    // A store in the rollback-journal form, held by another writer while the program starts.
    RunSql(store_,
           "CREATE TABLE settings(name TEXT PRIMARY KEY NOT NULL, value); "
           "INSERT INTO settings VALUES('volume', 20)");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(store_.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(Init(), S_FALSE);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    ASSERT_EQ(state().Put("mute", LONG{1}), S_OK);
    EXPECT_EQ(Long("volume"), 20);  // read when the store opened for the write
    state().Uninit();
    ASSERT_EQ(Init(), S_OK);
    EXPECT_EQ(Long("mute"), 1);
}

// Values a run could not store (a full disk, a store held by another program all along) are told at
// the next start, once; a failed write that a later one made good is not.
TEST_F(SettingsStateTest, ValuesNotStoredAreToldAtTheNextStart) {
    vireola::testing::FullDisk::Install();  // the store's connection fails its writes once the disk fills
    struct Case {
        const char* what;
        std::function<void()> run;
        bool told;
    } cases[] = {
        {"a full disk",
         [&] {
             ASSERT_EQ(Init(), S_OK);
             vireola::testing::FullDisk full;
             EXPECT_EQ(state().Put("volume", LONG{90}), STG_E_WRITEFAULT);
         },
         true},
        {"a store held all along",
         [&] {
             sqlite3* other = nullptr;
             ASSERT_EQ(sqlite3_open(store_.c_str(), &other), SQLITE_OK);
             ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
             EXPECT_EQ(Init(), S_FALSE);
             EXPECT_EQ(state().Put("volume", LONG{90}), S_OK);
             EXPECT_EQ(Long("volume"), 90);
             state().Uninit();
             sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
             sqlite3_close(other);
         },
         true},
        {"a failed write made good",
         [&] {
             ASSERT_EQ(Init(), S_OK);
             {
                 vireola::testing::FullDisk full;
                 EXPECT_EQ(state().Put("volume", LONG{90}), STG_E_WRITEFAULT);
             }
             EXPECT_EQ(state().Put("volume", LONG{90}), S_OK);
         },
         false},
    };
    SettingsStore::set_busy_timeout_ms(20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A store in the rollback-journal form, as the other program may leave it.
        std::filesystem::remove(store_);
        RunSql(store_,
               "CREATE TABLE settings(name TEXT PRIMARY KEY NOT NULL, value); "
               "INSERT INTO settings VALUES('volume', 20)");
        c.run();
        state().Uninit();
        for (bool told : {c.told, false}) {
            ASSERT_EQ(Init(), S_OK);
            std::string aside;
            bool unsaved = !told;
            state().TakeStoreReport(&aside, &unsaved);
            EXPECT_EQ(unsaved, told);
            EXPECT_EQ(Long("volume"), c.told ? 20 : 90);
            state().Uninit();
        }
    }
    SettingsStore::set_busy_timeout_ms(2000);
}

// A store held by another program at the first use is read by a later read once it is free, without
// waiting for the holder meanwhile.
TEST_F(SettingsStateTest, AStoreLockedAtFirstUseIsReadOnceFree) {
    RunSql(store_,
           "CREATE TABLE settings(name TEXT PRIMARY KEY NOT NULL, value); "
           "INSERT INTO settings VALUES('volume', 20)");
    SettingsStore::set_busy_timeout_ms(20);
    SettingsState::set_open_retry_ms(0);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(store_.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(Init(), S_FALSE);
    EXPECT_EQ(Long("volume"), 50);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(Long("volume"), 20);
    EXPECT_TRUE(state().is_open());
    SettingsState::set_open_retry_ms(10000);
    SettingsStore::set_busy_timeout_ms(2000);
}

TEST_F(SettingsStateTest, ASymlinkedStoreIsRefusedAndItsTargetLeftAlone) {
    const std::string target = temp_.path() + "/elsewhere";
    WriteFile(target, "");
    chmod(target.c_str(), 0644);
    ASSERT_EQ(symlink(target.c_str(), store_.c_str()), 0);
    EXPECT_EQ(Init(), S_FALSE);
    EXPECT_EQ(state().Put("login_user_token", std::u16string(u"secret")), STG_E_WRITEFAULT);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(ReadFile(target), "");
}

// Drops the capabilities that let root pass over file modes, so that a read-only folder is
// read-only whoever runs the tests, runs body, and ends the process with its verdict.
[[noreturn]] void RunWithFileModes(const std::function<bool()>& body) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    syscall(SYS_capget, &header, data);
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[cap / 32].effective &= ~(1u << (cap % 32));
    syscall(SYS_capset, &header, data);
    std::_Exit(body() ? 0 : 1);
}

TEST_F(SettingsStateTest, AReadOnlyStoreIsStillReadAndRefusesWrites) {
    ASSERT_EQ(Init(), S_OK);
    ASSERT_EQ(state().Put("volume", LONG{20}), S_OK);
    state().Uninit();
    ASSERT_EQ(chmod(temp_.path().c_str(), 0500), 0);
    auto readOnly = [&] {
        LONG volume = 0;
        return Init() == S_FALSE && state().GetLong("volume", &volume) == S_OK && volume == 20 &&
               state().Put("volume", LONG{90}) == STG_E_WRITEFAULT &&
               state().GetLong("volume", &volume) == S_OK && volume == 20;
    };
    EXPECT_EXIT(RunWithFileModes(readOnly), ::testing::ExitedWithCode(0), "");
    chmod(temp_.path().c_str(), 0700);
}

TEST_F(SettingsStateTest, SeveralValuesAreWrittenTogether) {
    ASSERT_EQ(Init(), S_OK);
    std::vector<std::pair<std::string, SettingValue>> login = {
        {"login_user_id", std::u16string(u"u1")},
        {"login_auto", LONG{1}},
        {"no_such_value", LONG{1}},
    };
    EXPECT_EQ(state().PutAll(login), E_INVALIDARG);
    EXPECT_EQ(Text("login_user_id"), u"");  // nothing of a refused set is stored

    login.pop_back();
    ASSERT_EQ(state().PutAll(login), S_OK);
    state().Uninit();
    ASSERT_EQ(Init(), S_OK);
    EXPECT_EQ(Text("login_user_id"), u"u1");
    EXPECT_EQ(Long("login_auto"), 1);
}

bool Contains(const std::string& bytes, const std::string& utf8) {
    std::string utf16;
    for (char c : utf8)
        utf16 += std::string{c, '\0'};
    return bytes.find(utf8) != std::string::npos || bytes.find(utf16) != std::string::npos;
}

TEST_F(SettingsStateTest, TheLoginTokenLivesInAFileOfItsOwnReadableByTheUserAlone) {
    ASSERT_EQ(Init(), S_OK);
    const std::string tokenFile = store_ + ".token";
    ASSERT_EQ(state().PutAll({{"login_user_id", std::u16string(u"u1")},
                              {"login_user_token", std::u16string(u"tok-1-secret")}}),
              S_OK);
    EXPECT_FALSE(Contains(ReadFile(store_) + ReadFile(store_ + "-wal"), "tok-1-secret"));
    EXPECT_EQ(ReadFile(tokenFile), "tok-1-secret");
    struct stat st;
    ASSERT_EQ(stat(tokenFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    state().Uninit();
    ASSERT_EQ(Init(), S_OK);
    EXPECT_EQ(Text("login_user_token"), u"tok-1-secret");

    // The token and the rows go together: while the store is held, the file keeps the old token.
    SettingsStore::set_busy_timeout_ms(20);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(store_.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(state().PutAll(
                  {{"login_user_id", std::u16string(u"u2")}, {"login_user_token", std::u16string(u"tok-2")}}),
              S_OK);
    EXPECT_EQ(ReadFile(tokenFile), "tok-1-secret");
    EXPECT_EQ(Text("login_user_token"), u"tok-2");
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    SettingsStore::set_busy_timeout_ms(2000);
    state().Uninit();
    EXPECT_EQ(ReadFile(tokenFile), "tok-2");
    ASSERT_EQ(Init(), S_OK);
    EXPECT_EQ(Text("login_user_id"), u"u2");
    // A token file that cannot be replaced keeps the rows as they were too.
    ASSERT_EQ(state().Put("login_user_token", std::u16string()), S_OK);
    EXPECT_FALSE(std::filesystem::exists(tokenFile));
    ASSERT_EQ(mkdir(tokenFile.c_str(), 0700), 0);
    EXPECT_EQ(state().PutAll(
                  {{"login_user_id", std::u16string(u"u3")}, {"login_user_token", std::u16string(u"tok-3")}}),
              STG_E_WRITEFAULT);
    EXPECT_EQ(Text("login_user_id"), u"u2");
    rmdir(tokenFile.c_str());
}

TEST_F(SettingsStateTest, ATokenAnOlderStoreKeptInItsTableMovesToItsFile) {
    RunSql(store_,
           "CREATE TABLE settings(name TEXT PRIMARY KEY NOT NULL, value);"
           "INSERT INTO settings VALUES('login_user_token', 'old-token'), ('login_user_id', 'u9');");
    ASSERT_EQ(Init(), S_OK);
    EXPECT_EQ(Text("login_user_token"), u"old-token");
    EXPECT_EQ(Text("login_user_id"), u"u9");
    EXPECT_EQ(ReadFile(store_ + ".token"), "old-token");
    state().Uninit();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store_.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM settings WHERE name = 'login_user_token'", -1, &count,
                       nullptr);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), 0);
    sqlite3_finalize(count);
    sqlite3_close(db);
}

}  // namespace
}  // namespace vireola::settings
