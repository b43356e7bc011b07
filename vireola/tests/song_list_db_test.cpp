// The default play list in its database: first run, saving and loading, and the ways a stored
// list could be lost (a missing table, a list that cannot be read, a failed or interrupted save).
#include "vireola/song_list_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/full_disk.h"
#include "vireola/tests/list_db_fixtures.h"

using namespace vireolatest;

namespace {

class SongListDb : public testing::Test {
protected:
    void TearDown() override { manager_->RemoveAll(); }

    // Loads through a new store, as one start of the program does.
    CComPtr<ISongList> Load(CSongListStore& store) {
        CComPtr<ISongList> list;
        EXPECT_EQ(store.LoadDefaultList(manager_, &list), S_OK);
        return list;
    }
    // One run of the program: loads the default list, lets the caller change it, saves it.
    template <class Change>
    HRESULT Run(Change change) {
        CSongListStore store(db_);
        CComPtr<ISongList> list = Load(store);
        if (!list)
            return E_FAIL;
        change(list.p);
        HRESULT hr = store.SaveDefaultList(list);
        manager_->RemoveAll();
        return hr;
    }
    HRESULT RunAdding(const std::vector<std::u16string>& titles) {
        return Run([&](ISongList* list) {
            for (const auto& title : titles)
                Add(list, title);
        });
    }
    std::vector<std::u16string> StoredTitles() {
        CSongListStore store(db_);
        CComPtr<ISongList> list = Load(store);
        std::vector<std::u16string> titles = list ? Titles(list) : std::vector<std::u16string>{};
        manager_->RemoveAll();
        return titles;
    }
    static void Add(ISongList* list, const std::u16string& title) {
        LONG key = 0;
        list->AddSong(NewSong(title), &key, nullptr);
    }

    TempFolder folder_;
    std::u16string db_ = folder_.Wide("userdata.db");
    fs::path path_ = folder_ / "userdata.db";
    CComPtr<IListManager> manager_ = TheListManager();
};

TEST_F(SongListDb, FirstRunMakesTheTablesAndAnEmptyDefaultList) {
    CSongListStore store(db_);
    CComPtr<ISongList> list = Load(store);
    ASSERT_TRUE(list);
    EXPECT_EQ(store.LastRead(), ListDbRead::NothingYet);
    LPWSTR key = nullptr;
    list->GetListKey(&key);
    EXPECT_EQ(Take(key), kDefaultListKey);
    EXPECT_TRUE(Titles(list).empty());
    CComPtr<ISongList> registered;
    EXPECT_EQ(manager_->GetSongList(kDefaultListKey, &registered), S_OK);
    EXPECT_EQ(registered, list);

    EXPECT_EQ(Rows(path_, "select version_str from db_version"), std::vector<std::string>{"1.0"});
    EXPECT_EQ(Rows(path_, "select * from song_list_type"),
              (std::vector<std::string>{"1|DefaultList", "2|FavoriteList", "3|RadioList"}));
    EXPECT_TRUE(Rows(path_, "select * from song_lists").empty());
    EXPECT_EQ(Rows(path_, "pragma encoding"), std::vector<std::string>{"UTF-8"});
}

// Files made before lists were kept in UTF-8 hold UTF-16 texts: they are read and written as they
// are, and keep their encoding.
TEST_F(SongListDb, AFileOfUtf16TextsKeepsItsEncoding) {
    ASSERT_TRUE(Sql(path_, "PRAGMA encoding='UTF-16le'; create table db_version (version_str text);"));
    const std::vector<std::u16string> titles = {u"中文歌 \U0001F3B5", u"Ωmega", u"plain"};
    ASSERT_EQ(RunAdding(titles), S_OK);
    EXPECT_EQ(StoredTitles(), titles);
    EXPECT_EQ(Rows(path_, "pragma encoding"), std::vector<std::string>{"UTF-16le"});
    const std::string stored = Rows(path_, "select list_content from song_lists")[0];
    EXPECT_NE(stored.find("<song_title><![CDATA[中文歌 \U0001F3B5]]></song_title>"), std::string::npos)
        << stored;
    ASSERT_EQ(Run([](ISongList* list) { Add(list, u"fourth"); }), S_OK);
    EXPECT_EQ(StoredTitles().size(), 4u);
}

// A file as earlier versions of the program left it: texts in UTF-16, the list text written by the
// parser's printer (spaces, no tabs), song records of version 1.0 (no enable_download), a value as
// plain text, a value split over two sections, fields out of order. Every song comes back as it was.
TEST_F(SongListDb, AFileOfThePreviousFormatGivesTheSameSongs) {
    const std::string list =
        "<?xml version=\"1.0\"?>\n<songlist version=\"1.0\">\n  <name><![CDATA[" +
        std::string(vireola::Utf16ToUtf8(kDefaultListKey)) +
        "]]></name>\n"
        "  <song_info version=\"1.0\">\n"
        "    <file_source><![CDATA[1]]></file_source>\n"
        "    <file_path><![CDATA[/music/\xE4\xB8\xAD\xE6\x96\x87/one.mp3]]></file_path>\n"
        "    <song_title><![CDATA[\xE4\xB8\xAD\xE6\x96\x87\xE6\xAD\x8C]]></song_title>\n"
        "    <song_artist>Plain Artist</song_artist>\n"
        "    <duration_msec><![CDATA[61000]]></duration_msec>\n"
        "    <enable_download><![CDATA[0]]></enable_download>\n"
        "  </song_info>\n"
        "  <song_info version=\"2.0\">\n"
        "    <duration_msec><![CDATA[5]]></duration_msec>\n"
        "    <song_title><![CDATA[a ]]]]><![CDATA[> b]]></song_title>\n"
        "    <file_source><![CDATA[2]]></file_source>\n"
        "    <song_id><![CDATA[42]]></song_id>\n"
        "    <enable_download><![CDATA[0]]></enable_download>\n"
        "  </song_info>\n"
        "</songlist>\n";
    ASSERT_TRUE(Sql(path_,
                    "PRAGMA encoding='UTF-16le';"
                    "CREATE TABLE db_version (version_str text);"
                    "insert into db_version(version_str) values('1.0');"
                    "CREATE TABLE song_list_type (list_type_id int, list_type_name text);"
                    "CREATE TABLE song_lists (list_id INTEGER PRIMARY KEY AUTOINCREMENT, list_type int, "
                    "list_name text, list_content text);"));
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_prepare_v2(db, "insert into song_lists(list_type, list_name, list_content) values(1, ?, ?)",
                           -1, &stmt, nullptr),
        SQLITE_OK);
    const std::u16string wide = vireola::Utf8ToUtf16(list);
    sqlite3_bind_text16(stmt, 1, kDefaultListKey, -1, SQLITE_STATIC);
    sqlite3_bind_text16(stmt, 2, wide.c_str(), int(wide.size() * 2), SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    ASSERT_EQ(Rows(path_, "pragma encoding"), std::vector<std::string>{"UTF-16le"});

    CSongListStore store(db_);
    CComPtr<ISongList> loaded = Load(store);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(store.LastRead(), ListDbRead::Read);
    EXPECT_EQ(Titles(loaded), (std::vector<std::u16string>{u"中文歌", u"a ]]> b"}));
    CComPtr<ISongInfo> first, second;
    ASSERT_EQ(loaded->GetSongByIndex(0, nullptr, &first), S_OK);
    ASSERT_EQ(loaded->GetSongByIndex(1, nullptr, &second), S_OK);
    LPWSTR text = nullptr;
    first->get_LocalFilePath(&text);
    EXPECT_EQ(Take(text), u"/music/中文/one.mp3");
    first->get_SongArtists(&text);
    EXPECT_EQ(Take(text), u"Plain Artist");
    ULONG duration = 0;
    first->get_DurationMsec(&duration);
    EXPECT_EQ(duration, 61000u);
    LONG download = 0;
    first->get_EnableDownload(&download);
    EXPECT_EQ(download, 1) << "a record of version 1.0 keeps the default";
    second->get_EnableDownload(&download);
    EXPECT_EQ(download, 0);
    second->get_SongID(&text);
    EXPECT_EQ(Take(text), u"42");
    SongFileSourceEnum source = FILE_SOURCE_UNKNOWN;
    second->get_SongFileSource(&source);
    EXPECT_EQ(source, FILE_SOURCE_HTTP);
    manager_->RemoveAll();

    // Saved again, the file keeps its encoding and the songs read back the same.
    ASSERT_EQ(Run([](ISongList*) {}), S_OK);
    EXPECT_EQ(Rows(path_, "pragma encoding"), std::vector<std::string>{"UTF-16le"});
    EXPECT_EQ(StoredTitles(), (std::vector<std::u16string>{u"中文歌", u"a ]]> b"}));
}

TEST_F(SongListDb, SavedSongsComeBackAndOneRowIsKept) {
    const std::vector<std::u16string> titles = {u"中文歌", u"Ωmega", u"plain"};
    ASSERT_EQ(RunAdding(titles), S_OK);
    EXPECT_EQ(StoredTitles(), titles);
    const std::string firstId = Rows(path_, "select list_id from song_lists")[0];
    ASSERT_EQ(Run([](ISongList* list) { Add(list, u"fourth"); }), S_OK);
    std::vector<std::string> rows = Rows(path_, "select list_id, list_type, list_name from song_lists");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_GT(std::stoi(rows[0]), std::stoi(firstId));
    EXPECT_EQ(rows[0].substr(rows[0].find('|')), "|1|3C37D126-2F68-4C6D-9135-CF65A837CAFC");
    EXPECT_EQ(StoredTitles().size(), 4u);
}

// A song whose file name is not UTF-8 (its stray bytes carried as lone surrogates U+DC80..U+DCFF, as
// every path of the program carries them) is stored and found again under the same path.
TEST_F(SongListDb, ASongWhosePathIsNotUtf8ComesBackWithTheSamePath) {
    const std::u16string path = u"/music/caf\xDCE9 \xDCFF]]>.mp3";
    ASSERT_EQ(Run([&](ISongList* list) {
                  CComPtr<ISongInfo> song = NewSong(u"caf\u00e9");
                  song->put_LocalFilePath(path.c_str());
                  list->AddSong(song, nullptr, nullptr);
              }),
              S_OK);
    CSongListStore store(db_);
    CComPtr<ISongList> list = Load(store);
    CComPtr<ISongInfo> song;
    ASSERT_TRUE(list && SUCCEEDED(list->GetSongByIndex(0, nullptr, &song)) && song);
    LPWSTR back = nullptr;
    song->get_LocalFilePath(&back);
    EXPECT_EQ(Take(back), path);
    EXPECT_EQ(Titles(list), std::vector<std::u16string>{u"caf\u00e9"});
}

// A text is read straight from the store; a list kept as bytes (another type of value) is read through
// a statement as before.
TEST_F(SongListDb, AListStoredAsBytesIsStillRead) {
    const std::vector<std::u16string> titles = {u"one", u"二"};
    ASSERT_EQ(RunAdding(titles), S_OK);
    ASSERT_TRUE(Sql(path_, "update song_lists set list_content=cast(list_content as blob)"));
    ASSERT_EQ(Rows(path_, "select typeof(list_content) from song_lists"), std::vector<std::string>{"blob"});
    EXPECT_EQ(StoredTitles(), titles);
}

TEST_F(SongListDb, MissingTablesAreMadeAndOthersKept) {
    ASSERT_EQ(Run([](ISongList* list) { Add(list, u"kept"); }), S_OK);
    ASSERT_TRUE(Sql(path_,
                    "drop table db_version; drop table song_list_type;"
                    "create table other (x text); insert into other values('mine');"));
    EXPECT_EQ(StoredTitles(), std::vector<std::u16string>{u"kept"});
    EXPECT_EQ(Rows(path_, "select * from other"), std::vector<std::string>{"mine"});
    EXPECT_EQ(Rows(path_, "select version_str from db_version"), std::vector<std::string>{"1.0"});
    EXPECT_EQ(Rows(path_, "select count(*) from song_list_type"), std::vector<std::string>{"3"});
}

// A damaged file (a text that is not the default list, no database, a damaged page) is kept aside as
// it was; the program starts with an empty default list and stores it normally from then on.
TEST_F(SongListDb, ADamagedFileIsKeptAsideAndTheListIsStoredAnew) {
    CComPtr<ISongList> foreign = MakeList(u"another key", {u"foreign song"});
    CComQIPtr<IPersistXML> persist(foreign);
    LPWSTR foreignXml = nullptr;
    ASSERT_EQ(persist->SaveToXML(&foreignXml), S_OK);
    const std::u16string otherKey = Take(foreignXml);

    struct Case {
        const char* name;
        std::function<void()> damage;
    } cases[] = {
        {"content that is no XML",
         [&] { Sql(path_, "update song_lists set list_content='<songlist><name>broken'"); }},
        {"empty content", [&] { Sql(path_, "update song_lists set list_content=''"); }},
        {"a list of another key",
         [&] {
             sqlite3* db = nullptr;
             sqlite3_stmt* stmt = nullptr;
             sqlite3_open(path_.c_str(), &db);
             sqlite3_prepare16_v2(db, u"update song_lists set list_content=?", -1, &stmt, nullptr);
             sqlite3_bind_text16(stmt, 1, otherKey.c_str(), -1, SQLITE_STATIC);
             sqlite3_step(stmt);
             sqlite3_finalize(stmt);
             sqlite3_close(db);
         }},
        {"a file that is no database", [&] { WriteBytes(path_, std::string(8192, 'x')); }},
        {"a damaged page",
         [&] {
             // The first page (the catalogue) stays; the tables' pages are overwritten.
             std::string bytes = ReadBytes(path_);
             ASSERT_GT(bytes.size(), 65536u);
             std::fill(bytes.begin() + 65536, bytes.end(), 'x');
             WriteBytes(path_, bytes);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_.path());
        fs::create_directories(folder_.path());
        ASSERT_EQ(Run([](ISongList* list) { Add(list, u"stored"); }), S_OK);
        c.damage();
        const std::string before = ReadBytes(path_);

        CSongListStore store(db_);
        CComPtr<ISongList> list = Load(store);
        ASSERT_TRUE(list);
        EXPECT_EQ(store.LastRead(), ListDbRead::NothingYet);
        EXPECT_TRUE(Titles(list).empty());
        CComPtr<ISongList> other;
        EXPECT_EQ(manager_->GetSongList(u"another key", &other), E_INVALIDARG);
        const fs::path aside = vireola::Utf16ToUtf8(store.MovedAside());
        EXPECT_EQ(aside.parent_path(), folder_.path());
        EXPECT_EQ(aside.filename().string().rfind("userdata.db.corrupt-", 0), 0u) << aside;
        EXPECT_EQ(ReadBytes(aside), before);
        Add(list, u"new this run");
        EXPECT_EQ(store.SaveDefaultList(list), S_OK);
        manager_->RemoveAll();
        EXPECT_EQ(StoredTitles(), std::vector<std::u16string>{u"new this run"});
    }
}

// Something the program could never read as its store (a table of another shape, a folder in the
// file's place) is damage too: kept aside as it was, and the list is stored anew.
TEST_F(SongListDb, AStoreOfAnotherShapeIsKeptAsideAndTheListIsStoredAnew) {
    struct Case {
        const char* name;
        std::function<void()> make;
        std::function<void(const fs::path& aside)> kept;
    } cases[] = {
        {"a list table without list_content",
         [&] {
             ASSERT_TRUE(Sql(path_,
                             "drop table song_lists; create table song_lists (list_id INTEGER PRIMARY "
                             "KEY, list_type int, list_name text); insert into song_lists(list_type, "
                             "list_name) values(1, 'theirs');"));
         },
         [](const fs::path& aside) {
             EXPECT_EQ(Rows(aside, "select list_name from song_lists"), std::vector<std::string>{"theirs"});
         }},
        {"a folder in the file's place",
         [&] {
             fs::remove(path_);
             fs::create_directory(path_);
             WriteBytes(path_ / "inside", "mine");
         },
         [](const fs::path& aside) {
             EXPECT_TRUE(fs::is_directory(aside));
             EXPECT_EQ(ReadBytes(aside / "inside"), "mine");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_.path());
        fs::create_directories(folder_.path());
        ASSERT_EQ(RunAdding({u"stored"}), S_OK);
        ASSERT_NO_FATAL_FAILURE(c.make());

        CSongListStore store(db_);
        CComPtr<ISongList> list = Load(store);
        ASSERT_TRUE(list);
        EXPECT_EQ(store.LastRead(), ListDbRead::NothingYet);
        const fs::path aside = vireola::Utf16ToUtf8(store.MovedAside());
        EXPECT_EQ(aside.filename().string().rfind("userdata.db.corrupt-", 0), 0u) << aside;
        c.kept(aside);
        Add(list, u"new this run");
        EXPECT_EQ(store.SaveDefaultList(list), S_OK);
        manager_->RemoveAll();
        EXPECT_EQ(StoredTitles(), std::vector<std::u16string>{u"new this run"});
    }
}

// A store held by another program while the list is read is read again by the next save once it is
// free: the stored songs come back, and those this run added (to the empty list shown) follow them.
TEST_F(SongListDb, AStoreLockedAtTheLoadIsReadAgainByTheNextSave) {
    ASSERT_EQ(RunAdding({u"one", u"two"}), S_OK);
    HeldLock lock(path_);
    ASSERT_TRUE(lock.Held());
    CSongListStore store(db_);
    CComPtr<ISongList> list = Load(store);
    ASSERT_TRUE(list);
    EXPECT_EQ(store.LastRead(), ListDbRead::Failed);
    EXPECT_TRUE(Titles(list).empty());
    Add(list, u"three");
    Add(list, u"four");
    EXPECT_EQ(store.SaveDefaultList(list), S_FALSE);  // still held
    EXPECT_EQ(Titles(list), (std::vector<std::u16string>{u"three", u"four"}));

    lock.Release();
    EXPECT_EQ(store.SaveDefaultList(list), S_OK);
    const std::vector<std::u16string> all = {u"one", u"two", u"three", u"four"};
    EXPECT_EQ(Titles(list), all);
    EXPECT_EQ(store.LastRead(), ListDbRead::Read);
    EXPECT_EQ(store.SaveDefaultList(list), S_OK);  // read once only
    manager_->RemoveAll();
    EXPECT_EQ(StoredTitles(), all);
}

// A run whose changes could not be stored (a full disk, a store held all along) is told at the next
// start, once; a failed save that a later one made good, or a run that had nothing to store, is not.
TEST_F(SongListDb, ARunWhoseListWasNotStoredIsToldAtTheNextStart) {
    // A run that loads while another program holds the store, adds these songs and saves.
    auto heldAllAlong = [&](const std::vector<std::u16string>& added) {
        HeldLock lock(path_);
        CSongListStore held(db_);
        CComPtr<ISongList> shown = Load(held);
        ASSERT_TRUE(shown);
        for (const auto& title : added)
            Add(shown, title);
        EXPECT_EQ(held.SaveDefaultList(shown), S_FALSE);
    };
    struct Case {
        const char* name;
        std::function<void(CSongListStore& store, ISongList* list)> run;
        bool told;
    } cases[] = {
        {"a full disk",
         [](CSongListStore& store, ISongList* list) {
             Add(list, u"lost");
             vireola::testing::FullDisk full;
             EXPECT_EQ(store.SaveDefaultList(list), E_FAIL);
         },
         true},
        {"a store held all along", [&](CSongListStore&, ISongList*) { heldAllAlong({u"lost"}); }, true},
        {"a failed save made good",
         [](CSongListStore& store, ISongList* list) {
             Add(list, u"kept");
             {
                 vireola::testing::FullDisk full;
                 EXPECT_EQ(store.SaveDefaultList(list), E_FAIL);
             }
             EXPECT_EQ(store.SaveDefaultList(list), S_OK);
         },
         false},
        {"a store held all along, nothing added", [&](CSongListStore&, ISongList*) { heldAllAlong({}); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_.path());
        fs::create_directories(folder_.path());
        ASSERT_EQ(RunAdding({u"stored"}), S_OK);
        {
            CSongListStore store(db_);
            CComPtr<ISongList> list = Load(store);
            ASSERT_TRUE(list);
            EXPECT_FALSE(store.UnsavedBefore());
            manager_->RemoveAll();
            c.run(store, list);
            manager_->RemoveAll();
        }
        for (bool told : {c.told, false}) {
            CSongListStore next(db_);
            CComPtr<ISongList> list = Load(next);
            EXPECT_EQ(next.UnsavedBefore(), told);
            manager_->RemoveAll();
        }
    }
}

TEST_F(SongListDb, ALockedDatabaseKeepsItsList) {
    ASSERT_EQ(Run([](ISongList* list) { Add(list, u"stored"); }), S_OK);
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "begin exclusive;", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(Run([](ISongList* list) { Add(list, u"not saved"); }), S_FALSE);
    sqlite3_exec(holder, "rollback;", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(StoredTitles(), std::vector<std::u16string>{u"stored"});
}

TEST_F(SongListDb, AReadOnlyDatabaseKeepsItsList) {
    ASSERT_EQ(Run([](ISongList* list) { Add(list, u"stored"); }), S_OK);
    const std::string before = ReadBytes(path_);
    {
        ScopedReadOnlyFile readOnly(path_);
        if (!readOnly.IsReadOnly())
            GTEST_SKIP() << "no way to make a file read-only here";
        CSongListStore store(db_);
        CComPtr<ISongList> list = Load(store);
        ASSERT_TRUE(list);
        EXPECT_EQ(Titles(list), std::vector<std::u16string>{u"stored"});
        Add(list, u"not saved");
        EXPECT_EQ(store.SaveDefaultList(list), E_FAIL);
        manager_->RemoveAll();
    }
    EXPECT_EQ(ReadBytes(path_), before);
}

TEST_F(SongListDb, AFailedInsertKeepsTheStoredList) {
    ASSERT_EQ(Run([](ISongList* list) { Add(list, u"stored"); }), S_OK);
    ASSERT_TRUE(Sql(
        path_, "create trigger refuse before insert on song_lists begin select raise(abort, 'full'); end;"));
    EXPECT_EQ(Run([](ISongList* list) { Add(list, u"lost"); }), E_FAIL);
    ASSERT_TRUE(Sql(path_, "drop trigger refuse;"));
    EXPECT_EQ(StoredTitles(), std::vector<std::u16string>{u"stored"});
}

// Ends the process from inside SQLite, between the save's delete and its insert.
void EndProcess(sqlite3_context*, int, sqlite3_value**) {
    _exit(7);
}

int RegisterEndProcess(sqlite3* db, char**, const sqlite3_api_routines*) {
    return sqlite3_create_function(db, "end_process", 0, SQLITE_UTF8, nullptr, EndProcess, nullptr, nullptr);
}

TEST_F(SongListDb, AProcessEndingInsideTheSaveKeepsTheStoredList) {
    ASSERT_EQ(Run([](ISongList* list) { Add(list, u"stored"); }), S_OK);
    ASSERT_TRUE(
        Sql(path_, "create trigger crash before insert on song_lists begin select end_process(); end;"));
    CSongListStore store(db_);
    CComPtr<ISongList> list = Load(store);
    ASSERT_TRUE(list);
    Add(list, u"lost");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(RegisterEndProcess));
        store.SaveDefaultList(list);
        _exit(0);  // the save went through: the test fails below
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    manager_->RemoveAll();
    ASSERT_TRUE(Sql(path_, "drop trigger crash;"));
    EXPECT_EQ(StoredTitles(), std::vector<std::u16string>{u"stored"});
}

TEST_F(SongListDb, WithoutAPathNothingIsStored) {
    CSongListStore store(u"");
    CComPtr<ISongList> list = Load(store);
    ASSERT_TRUE(list);
    EXPECT_EQ(store.LastRead(), ListDbRead::Failed);
    EXPECT_EQ(store.SaveDefaultList(list), S_FALSE);
}

TEST_F(SongListDb, NullArguments) {
    CSongListStore store(db_);
    EXPECT_EQ(store.LoadDefaultList(manager_, nullptr), E_POINTER);
    CComPtr<ISongList> list;
    EXPECT_EQ(store.LoadDefaultList(nullptr, &list), E_INVALIDARG);
    EXPECT_EQ(store.SaveDefaultList(nullptr), E_INVALIDARG);
}

}  // namespace

namespace {

// Feeds `text` to a list in pieces of `step` new bytes each, as the store does: what the list left of
// a piece comes again at the head of the next. The last result.
HRESULT ReadInPieces(ISongList* list, const std::string& text, size_t step) {
    CComQIPtr<IPersistXMLPiecesUtf8> pieces(list);
    std::string held;
    size_t offset = 0;
    for (bool first = true;; first = false) {
        const size_t more = std::min(step, text.size() - offset);
        held.append(text, offset, more);
        offset += more;
        const bool last = offset == text.size();
        ULONG used = 0;
        const HRESULT hr = pieces->LoadPieceFromXMLUtf8(held.data(), ULONG(held.size()), first, last, &used);
        if (hr != S_OK || last)
            return hr;
        EXPECT_LE(used, held.size());
        held.erase(0, used);
    }
}

std::string TextOf(ISongList* list) {
    CComQIPtr<IPersistXMLUtf8> persist(list);
    char* text = nullptr;
    ULONG length = 0;
    EXPECT_EQ(persist->SaveToXMLUtf8(&text, &length), S_OK);
    std::string copy(text ? text : "", length);
    CoTaskMemFree(text);
    return copy;
}

}  // namespace

// A list's own text read in pieces of any size gives the list read whole; a text in another form, or
// with a song in another form, is refused with the list unchanged, and read whole instead.
TEST_F(SongListDb, AListReadInPiecesOfAnySizeIsTheListReadWhole) {
    CComPtr<ISongList> made;
    ASSERT_EQ(manager_->CreateAloneSongList(&made), S_OK);
    made->_InitListKey(kDefaultListKey);
    for (const char16_t* title : {u"one", u"\u4e2d\u6587", u"tab\there", u"<a>&amp;"})
        Add(made, title);
    const std::string text = TextOf(made);
    for (size_t step :
         {size_t(1), size_t(2), size_t(7), size_t(64), size_t(333), size_t(1000), text.size()}) {
        CComPtr<ISongList> read;
        ASSERT_EQ(manager_->CreateAloneSongList(&read), S_OK);
        ASSERT_EQ(ReadInPieces(read, text, step), S_OK) << step;
        EXPECT_EQ(TextOf(read), text) << step;
    }

    Add(made, u"one ]]> two");  // written in two sections, which only the parser reads
    const std::string split = TextOf(made);
    std::string foreign = text;
    foreign.replace(0, foreign.find("<songlist"), "<?xml version=\"1.0\"?>\n");
    for (const std::string& other : {split, foreign, text.substr(0, text.size() - 20), std::string()}) {
        for (size_t step : {size_t(5), size_t(4096)}) {
            CComPtr<ISongList> read;
            ASSERT_EQ(manager_->CreateAloneSongList(&read), S_OK);
            Add(read, u"kept");
            EXPECT_EQ(ReadInPieces(read, other, step), S_FALSE) << other;
            EXPECT_EQ(Titles(read), std::vector<std::u16string>{u"kept"});
        }
    }
    // Stored, the list with the split title still comes back whole.
    ASSERT_EQ(RunAdding({u"a", u"b ]]> c", u"d"}), S_OK);
    EXPECT_EQ(StoredTitles(), (std::vector<std::u16string>{u"a", u"b ]]> c", u"d"}));
}

// The store's reader carries what was not taken to the next piece and grows its buffer when a piece
// gives nothing to take.
TEST_F(SongListDb, AStoredTextReadInPiecesComesWholeThroughASmallBuffer) {
    ASSERT_EQ(RunAdding({u"one", u"two", u"three"}), S_OK);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    const std::vector<std::string> stored = Rows(path_, "select list_content from song_lists");
    ASSERT_EQ(stored.size(), 1u);
    const std::vector<std::string> rowids = Rows(path_, "select rowid from song_lists");
    std::string taken;
    size_t pieces = 0;
    // Takes each piece but its last 10 bytes, or nothing of a piece under 40 bytes.
    auto take = [&](std::string_view text, bool last, size_t* used) {
        ++pieces;
        *used = last ? text.size() : text.size() < 40 ? 0 : text.size() - 10;
        taken += text.substr(0, *used);
        return true;
    };
    EXPECT_EQ(ListDbReadTextPieces(db, "song_lists", "list_content", std::stoll(rowids[0]), take, 16),
              ListDbPieces::Read);
    EXPECT_EQ(taken, stored[0]);
    EXPECT_GT(pieces, 10u);
    auto refuse = [](std::string_view, bool, size_t*) { return false; };
    EXPECT_EQ(ListDbReadTextPieces(db, "song_lists", "list_content", std::stoll(rowids[0]), refuse),
              ListDbPieces::Refused);
    EXPECT_EQ(ListDbReadTextPieces(db, "song_lists", "list_content", 999, refuse), ListDbPieces::Failed);
    sqlite3_close(db);
}

// A long list whose text breaks off in a damaged page is not read in part: the file is kept aside and
// the list starts empty, as with any damaged file.
TEST_F(SongListDb, ALongListDamagedPartWayIsKeptAsideAndNotReadInPart) {
    std::vector<std::u16string> titles;
    for (int i = 0; i < 3000; ++i)
        titles.push_back(u"song number " + vireola::Utf8ToUtf16(std::to_string(i)));
    ASSERT_EQ(RunAdding(titles), S_OK);
    std::string bytes = ReadBytes(path_);
    ASSERT_GT(bytes.size(), size_t(20) * 65536);  // the text runs over many pages
    // The later pages of its chain, the links between them included, are overwritten.
    std::fill(bytes.begin() + std::ptrdiff_t(bytes.size() * 3 / 4), bytes.end(), 'x');
    WriteBytes(path_, bytes);

    CSongListStore store(db_);
    CComPtr<ISongList> list = Load(store);
    ASSERT_TRUE(list);
    EXPECT_EQ(store.LastRead(), ListDbRead::NothingYet);
    EXPECT_TRUE(Titles(list).empty());
    EXPECT_EQ(ReadBytes(vireola::Utf16ToUtf8(store.MovedAside())), bytes);
}
