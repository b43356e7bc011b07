// The download lists in their database, and the XML texts of the lists and their items.
#include "vireola/downloads/download_lists_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "testing/full_disk.h"
#include "vireola/tests/list_db_fixtures.h"

using namespace vireolatest;

namespace {

// The text has no XML declaration of its own, so it can stand inside an item, and its title is not
// ASCII, so the encoding is tried as well.
const std::u16string kSong =
    u"<song_info version=\"2.0\">\n<song_title><![CDATA[中文]]></song_title>\n</song_info>\n";

// Page 1 is chosen because unreadable text reads as page 0, so a page that was lost shows up in
// the comparison.
DownloadLists SomeLists() {
    DownloadLists lists;
    lists.pageIndex = 1;
    lists.downloading = {MakeDownloadingItemXml(4, 37, 2, kSong), MakeDownloadingItemXml(5, 100, 4, kSong)};
    lists.downloaded = {MakeDownloadedItemXml(u"2026/12/14", kSong)};
    return lists;
}

// Items as a save and a load give them back: each element written again, indented with tabs.
std::vector<std::u16string> Rewritten(const std::vector<std::u16string>& items) {
    // This goes through the same writer and reader as the store, so comparisons made with it do
    // not depend on indentation. The exact layout is pinned by the text test below.
    std::vector<std::u16string> out;
    EXPECT_TRUE(ReadDownloadListXml(MakeDownloadListXml(items), &out));
    return out;
}

// Whole strings are compared, down to the quotes and the space after an item, so any change in the
// stored form shows here.
TEST(DownloadListTexts, FormsOfTheStoredTexts) {
    EXPECT_EQ(MakeSelectRowXml(1),
              u"<?xml version='1.0'?><select_row version='1.0'><![CDATA[1]]></select_row>");
    EXPECT_EQ(
        MakeDownloadingItemXml(4, 37, 2, u"<song_info/>"),
        u"<?xml version='1.0'?><item version='1.0'><state><![CDATA[4]]></state><percentage><![CDATA[37]]>"
        u"</percentage><lyric_state><![CDATA[2]]></lyric_state><song_info/></item> ");
    EXPECT_EQ(
        MakeDownloadedItemXml(u"2026/12/14", u"<song_info/>"),
        u"<?xml version='1.0'?><item version='1.0'><download_time><![CDATA[2026/12/14]]></download_time>"
        u"<song_info/></item> ");
    // The broken middle entry is left out and the others are kept. The rest is written anew:
    // single quotes become double ones, children are indented with a tab, and an empty element
    // gets a space before its slash.
    EXPECT_EQ(
        MakeDownloadListXml({u"<item a='1'><x>t</x></item>", u"<broken", u"<item/>"}),
        u"<?xml version='1.0'?><list version='1.0'><item a=\"1\">\n\t<x>t</x>\n</item>\n<item />\n</list>");
    // The vector starts with an entry so that the check below proves a failed read empties it.
    std::vector<std::u16string> items = {u"left"};
    EXPECT_FALSE(ReadDownloadListXml(u"<list", &items));
    EXPECT_TRUE(items.empty());

    // Of these texts only the one holding 1 gives page 1. The number 7, plain letters, another
    // root element and an empty text all fall back to 0.
    const std::pair<std::u16string, int> pages[] = {
        {MakeSelectRowXml(1), 1},           {MakeSelectRowXml(0), 0}, {MakeSelectRowXml(7), 0},
        {u"<select_row>x</select_row>", 0}, {u"<other/>", 0},         {u"", 0}};
    for (const auto& [xml, page] : pages)
        EXPECT_EQ(ReadSelectRowXml(xml), page);
}

TEST(DownloadListTexts, ItemsReadBackWithTheirStates) {
    // The percentage is kept in the first three cases, but the lyric state follows the state.
    // States 4 and 0 come back as 1 with lyric state 0, while 5 keeps its lyric state 4.
    struct Case {
        std::u16string xml;
        LONG state;
        ULONG percentage;
        LONG lyric;
    } cases[] = {
        {MakeDownloadingItemXml(4, 37, 2, kSong), 1, 37, 0},  // downloading at exit: stopped
        {MakeDownloadingItemXml(5, 100, 4, kSong), 5, 100, 4},
        {MakeDownloadingItemXml(0, 3, 1, kSong), 1, 3, 0},
        {u"<item><state>x</state><percentage></percentage></item>", -9, 99, -9},  // fields stay
        {u"<item><state><![CDATA[5]]></state></item>", 5, 99, -9},
    };
    for (const Case& c : cases) {
        // The values -9 and 99 are in none of the stored texts, so finding them after the read
        // means that the field was left alone. A missing or unreadable field does not fail the
        // call.
        LONG state = -9, lyric = -9;
        ULONG percentage = 99;
        EXPECT_TRUE(ReadDownloadingItemXml(c.xml, &state, &percentage, &lyric));
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(percentage, c.percentage);
        EXPECT_EQ(lyric, c.lyric);
    }
    LONG state = 0, lyric = 0;
    ULONG percentage = 0;
    EXPECT_FALSE(ReadDownloadingItemXml(u"<item", &state, &percentage, &lyric));

    // An item without a download time leaves the caller's date as it was, and the read still
    // succeeds.
    std::u16string date = u"day of loading";
    EXPECT_TRUE(ReadDownloadedItemXml(u"<item>" + kSong + u"</item>", &date));
    EXPECT_EQ(date, u"day of loading");
    // The sequence ]]> ends a CDATA section, so a date holding it comes back whole only if the
    // writer treats it specially.
    EXPECT_TRUE(ReadDownloadedItemXml(MakeDownloadedItemXml(u"odd ]]> date", kSong), &date));
    EXPECT_EQ(date, u"odd ]]> date");
}

class DownloadListsDb : public testing::Test {
protected:
    // Members are built in this order, and both the path and the store need the folder, so it has
    // to stay first.
    TempFolder folder_;
    fs::path path_ = folder_ / "DownloadLists.db";
    CDownloadListsDb db_{folder_.Wide("DownloadLists.db")};
};

TEST_F(DownloadListsDb, FirstStartThenSavedListsComeBack) {
    // The lists start filled, so being equal to empty ones afterwards proves that the load cleared
    // them.
    DownloadLists lists = SomeLists();
    db_.LoadDownloadLists(&lists);
    EXPECT_EQ(lists, DownloadLists{});
    EXPECT_EQ(db_.LastRead(), ListDbRead::NothingYet);
    // Loading must not create the file; the first save does that.
    EXPECT_FALSE(fs::exists(path_));

    ASSERT_EQ(db_.SaveDownloadLists(SomeLists()), S_OK);
    EXPECT_EQ(Rows(path_, "select version_str from db_version"), std::vector<std::string>{"1.0"});
    EXPECT_EQ(Rows(path_, "select * from download_list_type"),
              (std::vector<std::string>{"1|DownloadManage", "2|Downloading", "3|Downloaded"}));
    const std::vector<std::string> names = {"1|DownloadManage", "2|Downloading", "3|Downloaded"};
    EXPECT_EQ(Rows(path_, "select list_type, list_name from download_lists order by list_type"), names);
    // The row ids are kept as one text so that the second save can be compared with the first.
    const std::string firstIds = Rows(path_, "select group_concat(list_id) from download_lists")[0];

    // A second store object on the same file shows that the lists come from the disk and not from
    // the memory of the first.
    CDownloadListsDb again(folder_.Wide("DownloadLists.db"));
    DownloadLists loaded;
    again.LoadDownloadLists(&loaded);
    EXPECT_EQ(again.LastRead(), ListDbRead::Read);
    EXPECT_EQ(loaded.pageIndex, 1);
    EXPECT_EQ(loaded.downloading, Rewritten(SomeLists().downloading));
    EXPECT_EQ(loaded.downloaded, Rewritten(SomeLists().downloaded));

    ASSERT_EQ(again.SaveDownloadLists(loaded), S_OK);
    EXPECT_EQ(Rows(path_, "select list_type, list_name from download_lists order by list_type"), names);
    // There are still three rows but their ids differ, so a save replaces the rows instead of
    // updating them.
    EXPECT_NE(Rows(path_, "select group_concat(list_id) from download_lists")[0], firstIds);
}

TEST_F(DownloadListsDb, LaterRowsOfAListWinAndAMissingTableIsMadeAgain) {
    ASSERT_EQ(db_.SaveDownloadLists(SomeLists()), S_OK);
    // The file now has two rows for type 3 and two for type 1. The later one counts even when it
    // is worse: the page was 1, but the text that is no XML turns it into 0. Type 2 has no second
    // row and keeps its two items.
    ASSERT_TRUE(
        Sql(path_,
            "insert into download_lists(list_type, list_name, list_content) "
            "values(3, 'Downloaded', '<list><item><download_time>later</download_time></item></list>');"
            "insert into download_lists(list_type, list_name, list_content) "
            "values(1, 'DownloadManage', 'not xml');"));
    DownloadLists loaded;
    db_.LoadDownloadLists(&loaded);
    ASSERT_EQ(loaded.downloaded.size(), 1u);
    std::u16string date;
    ReadDownloadedItemXml(loaded.downloaded[0], &date);
    EXPECT_EQ(date, u"later");
    EXPECT_EQ(loaded.pageIndex, 0);
    EXPECT_EQ(loaded.downloading.size(), 2u);

    // A database without the list table counts as one with nothing stored yet, not as a damaged
    // one.
    ASSERT_TRUE(Sql(path_, "drop table download_lists; create table other (x text);"));
    db_.LoadDownloadLists(&loaded);
    EXPECT_EQ(loaded, DownloadLists{});
    EXPECT_EQ(db_.LastRead(), ListDbRead::NothingYet);
    ASSERT_EQ(db_.SaveDownloadLists(SomeLists()), S_OK);
    EXPECT_EQ(Rows(path_, "select count(*) from download_lists"), std::vector<std::string>{"3"});
    // The count can be read only if the other table is still there, so the save added its own
    // table to the existing file.
    EXPECT_EQ(Rows(path_, "select count(*) from other"), std::vector<std::string>{"0"});
}

// A damaged file is kept aside as it was, and the lists are stored anew from then on.
TEST_F(DownloadListsDb, ADamagedFileIsKeptAsideAndTheListsAreStoredAnew) {
    // The damage runs in the loop, after a good save. The folder flag marks the case where the
    // path is a directory, whose content cannot be read as one file.
    struct Case {
        const char* name;
        std::function<void()> damage;
        bool folder = false;
    } cases[] = {
        {"a list that is no XML",
         [&] { Sql(path_, "update download_lists set list_content='<list' where list_type=2"); }},
        {"a file that is no database", [&] { WriteBytes(path_, std::string(4096, 'x')); }},
        {"a list table without list_content",
         [&] {
             Sql(path_,
                 "drop table download_lists; create table download_lists (list_id INTEGER PRIMARY KEY, "
                 "list_type int, list_name text);");
         }},
        {"a folder in the file's place",
         [&] {
             fs::remove(path_);
             fs::create_directory(path_);
             // The file inside shows that the folder is moved with its content.
             WriteBytes(path_ / "inside", "mine");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, so a file put aside by an earlier case cannot be
        // mistaken for the one of this case.
        fs::remove_all(folder_.path());
        fs::create_directories(folder_.path());
        ASSERT_EQ(db_.SaveDownloadLists(SomeLists()), S_OK);
        c.damage();
        // The bytes are read after the damage, since it is the damaged file that has to be kept
        // unchanged.
        const std::string before = c.folder ? std::string() : ReadBytes(path_);
        CDownloadListsDb store(folder_.Wide("DownloadLists.db"));
        DownloadLists loaded;
        store.LoadDownloadLists(&loaded);
        // The result is NothingYet and not Failed, because after Failed the store refuses to save.
        EXPECT_EQ(store.LastRead(), ListDbRead::NothingYet);
        EXPECT_EQ(loaded, DownloadLists{});
        const fs::path aside = vireola::Utf16ToUtf8(store.MovedAside());
        EXPECT_EQ(aside.parent_path(), folder_.path());
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the rest of the name open.
        EXPECT_EQ(aside.filename().string().rfind("DownloadLists.db.corrupt-", 0), 0u) << aside;
        if (c.folder) {
            EXPECT_TRUE(fs::is_directory(aside));
            EXPECT_EQ(ReadBytes(aside / "inside"), "mine");
        } else {
            EXPECT_EQ(ReadBytes(aside), before);
        }
        EXPECT_FALSE(fs::exists(path_));
        ASSERT_EQ(store.SaveDownloadLists(SomeLists()), S_OK);
        // A third store finds a readable file and has nothing to move, so the recovery happens
        // once and not at each load.
        CDownloadListsDb again(folder_.Wide("DownloadLists.db"));
        again.LoadDownloadLists(&loaded);
        EXPECT_EQ(again.LastRead(), ListDbRead::Read);
        EXPECT_EQ(loaded.downloading, Rewritten(SomeLists().downloading));
        EXPECT_TRUE(again.MovedAside().empty());
    }
}

// Lists held by another program at the load are read again once free, and only then written.
TEST_F(DownloadListsDb, AStoreLockedAtTheLoadIsReadAgainOnceFree) {
    ASSERT_EQ(db_.SaveDownloadLists(SomeLists()), S_OK);
    HeldLock lock(path_);
    CDownloadListsDb store(folder_.Wide("DownloadLists.db"));
    DownloadLists loaded;
    store.LoadDownloadLists(&loaded);
    EXPECT_EQ(store.LastRead(), ListDbRead::Failed);
    EXPECT_EQ(store.ReadAgain(&loaded), E_FAIL);
    // S_FALSE means that nothing was written. The lists in memory are empty only because the read
    // failed, and storing them would wipe out the rows in the file.
    EXPECT_EQ(store.SaveDownloadLists(loaded), S_FALSE);
    lock.Release();
    ASSERT_EQ(store.ReadAgain(&loaded), S_OK);
    EXPECT_EQ(store.LastRead(), ListDbRead::Read);
    EXPECT_EQ(loaded.downloading, Rewritten(SomeLists().downloading));
    EXPECT_EQ(loaded.downloaded, Rewritten(SomeLists().downloaded));
    EXPECT_EQ(store.ReadAgain(&loaded), S_FALSE);  // read once only
    EXPECT_EQ(store.SaveDownloadLists(loaded), S_OK);
}

// Lists whose changes could not be stored (a full disk, a store held all along) are told at the next
// load, once; a failed save that a later one made good, or lists that held nothing, are not.
TEST_F(DownloadListsDb, ListsNotStoredAreToldAtTheNextLoad) {
    // A run that loads while another program holds the store, and saves these lists.
    auto heldAllAlong = [&](const DownloadLists& lists) {
        // Locals are destroyed in reverse order, so the lock outlasts the store object and this
        // run never gets at the database.
        HeldLock lock(path_);
        CDownloadListsDb held(folder_.Wide("DownloadLists.db"));
        DownloadLists loaded;
        held.LoadDownloadLists(&loaded);
        EXPECT_EQ(held.SaveDownloadLists(lists), S_FALSE);
    };
    struct Case {
        const char* name;
        std::function<void()> run;
        bool told;
    } cases[] = {
        {"a full disk",
         [&] {
             // The disk counts as full while this object lives, so it has to be gone before a save
             // that should succeed. That is why the third case puts it in a block of its own.
             vireola::testing::FullDisk full;
             EXPECT_EQ(db_.SaveDownloadLists(SomeLists()), E_FAIL);
         },
         true},
        {"a store held all along", [&] { heldAllAlong(SomeLists()); }, true},
        {"a failed save made good",
         [&] {
             {
                 vireola::testing::FullDisk full;
                 EXPECT_EQ(db_.SaveDownloadLists(SomeLists()), E_FAIL);
             }
             EXPECT_EQ(db_.SaveDownloadLists(SomeLists()), S_OK);
         },
         false},
        {"a store held all along, nothing in the lists", [&] { heldAllAlong(DownloadLists{}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good save of empty lists comes first, so that a loss noted by the previous case is not
        // reported in this one.
        ASSERT_EQ(db_.SaveDownloadLists(DownloadLists{}), S_OK);
        c.run();
        // Two loads follow each run: the first gives the expected answer and the second always
        // gives false. Each uses a new store object, so the report is used up in what is stored
        // and not just in memory.
        for (bool told : {c.told, false}) {
            CDownloadListsDb next(folder_.Wide("DownloadLists.db"));
            DownloadLists loaded;
            next.LoadDownloadLists(&loaded);
            EXPECT_EQ(next.UnsavedBefore(), told);
        }
    }
}

TEST_F(DownloadListsDb, ALockedDatabaseOrAFailedInsertKeepsTheStoredRows) {
    ASSERT_EQ(db_.SaveDownloadLists(SomeLists()), S_OK);
    const std::vector<std::string> stored =
        Rows(path_, "select list_content from download_lists order by list_type");

    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &holder), SQLITE_OK);
    // The exclusive transaction on a second connection keeps the store from even reading, so the
    // load fails before any save is tried.
    ASSERT_EQ(sqlite3_exec(holder, "begin exclusive;", nullptr, nullptr, nullptr), SQLITE_OK);
    CDownloadListsDb locked(folder_.Wide("DownloadLists.db"));
    DownloadLists loaded;
    locked.LoadDownloadLists(&loaded);
    EXPECT_EQ(locked.LastRead(), ListDbRead::Failed);
    EXPECT_EQ(locked.SaveDownloadLists(loaded), S_FALSE);
    sqlite3_exec(holder, "rollback;", nullptr, nullptr, nullptr);
    sqlite3_close(holder);

    // The trigger refuses only the row of type 3. In SQLite, raise(abort) undoes the failing
    // statement but not the ones before it in the transaction, so the stored rows survive only if
    // the save rolls back as a whole.
    ASSERT_TRUE(Sql(path_,
                    "create trigger refuse before insert on download_lists when new.list_type = 3 "
                    "begin select raise(abort, 'full'); end;"));
    // Empty lists are saved here because they differ from the stored ones, so a save that went
    // halfway would show in the comparison.
    EXPECT_EQ(db_.SaveDownloadLists(DownloadLists{}), E_FAIL);
    EXPECT_EQ(Rows(path_, "select list_content from download_lists order by list_type"), stored);
}

}  // namespace
