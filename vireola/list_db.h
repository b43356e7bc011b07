// The SQLite side shared by the two list databases of the program ("userdata.db" with the play
// lists, "DownloadLists.db" with the download lists): a handle holder, transactions, the schema
// check, and the replacement of one list row. Every statement binds its values.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

// How long a statement waits for another connection's lock before it fails, as the Settings store.
inline constexpr int kListDbBusyMs = 2000;
// The wait CListDb gives its connections: kListDbBusyMs unless tests set another.
int ListDbBusyMs();
void SetListDbBusyMs(int ms);

// An open database for the length of one operation (sqlite3_open16), waiting up to ListDbBusyMs() for
// a lock; closed when the holder goes.
class CListDb {
public:
    explicit CListDb(const std::u16string& path);
    ~CListDb();
    CListDb(const CListDb&) = delete;
    CListDb& operator=(const CListDb&) = delete;

    // False when the file could not be opened or made, or the path is empty.
    bool IsOpen() const { return m_db != nullptr; }
    sqlite3* Handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

// Whether the file keeps its texts in UTF-16 (files made before lists were kept in UTF-8 do). SQLite
// converts such texts itself many times slower than the program's converter, so large texts are
// converted before they go in and after they come out.
bool ListDbKeepsUtf16(sqlite3* db);
// A text column of the current row in UTF-8: SQLite's own text, or the converted one in `copy`.
std::string_view ListDbColumnUtf8(sqlite3_stmt* stmt, int column, std::string& copy);

// Gives SQLite memory of its own for its large blocks (a whole list's record, a megabyte or more) in
// large pages, and the C library's for the rest. Only before SQLite is first used in the process (the
// program calls it first thing); false, with nothing changed, once SQLite runs.
bool UseLargePagesForListDbTexts();

// A whole stored text in memory of its own, taken in large pages: a list's text is megabytes that
// would otherwise cost a page fault per 4 KB.
class CListDbText {
public:
    CListDbText() = default;
    ~CListDbText();
    CListDbText(const CListDbText&) = delete;
    CListDbText& operator=(const CListDbText&) = delete;

    std::string_view View() const { return {m_data, m_size}; }
    // Room for `size` bytes; false when memory is short.
    bool Allocate(size_t size);
    void Swap(CListDbText& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_mapped, other.m_mapped);
    }
    char* Data() { return m_data; }

private:
    char* m_data = nullptr;
    size_t m_size = 0, m_mapped = 0;
};

// Reads the text of `column` in the row `rowid` of `table` into `text` in pieces, without SQLite's
// own copy of the whole value. Only for UTF-8 databases and text values; false when it cannot be read
// so (the caller then reads it through a statement, which also tells what failed).
bool ListDbReadText(sqlite3* db, const char* table, const char* column, sqlite3_int64 rowid,
                    CListDbText* text);

// Reads the text of `column` in the row `rowid` of `table` piece by piece through a buffer of its own
// (`firstSize` bytes at first, in a large page), so that a text of megabytes is never held whole: `take` gets
// the buffer's text (what it left of the piece before, then the text read after it) and whether the text ends
// there, and says how much of it it took; when it takes nothing of a full buffer, the buffer grows. Only for
// UTF-8 databases and text values: Failed, before `take` is called, when the text cannot be read so (the
// caller then reads it through a statement, which also tells what failed), or when a read fails on the way;
// Refused when `take` returns false; Read when it took the last piece.
enum class ListDbPieces { Read, Refused, Failed };
ListDbPieces ListDbReadTextPieces(
    sqlite3* db, const char* table, const char* column, sqlite3_int64 rowid,
    const std::function<bool(std::string_view text, bool last, size_t* used)>& take,
    size_t firstSize = size_t(2) << 20);

// Run "begin transaction;", "commit transaction;" or "rollback transaction;"; true on SQLITE_OK.
bool ListDbBeginTransaction(sqlite3* db);
bool ListDbCommitTransaction(sqlite3* db);
bool ListDbRollbackTransaction(sqlite3* db);

// One table of a list database: its create statement and the fixed rows it starts with.
struct ListDbTable {
    const char* name;
    const char* create;
    std::span<const char* const> rows;  // insert statements
};

// Creates, in one transaction, each table that is missing, with its fixed rows; a table that exists
// is never dropped or changed. True when all the tables exist afterwards; false when the database
// cannot be read or written (locked, read-only, not a database), with nothing changed.
bool EnsureListDbTables(sqlite3* db, std::span<const ListDbTable> tables);

// Inside the caller's transaction: deletes the rows of the list type from the table and inserts one
// row (list_type, list_name, list_content). False when either statement fails. The content may be
// given in UTF-16 or in UTF-8.
bool ReplaceListRow(sqlite3* db, const char* table, int listType, std::u16string_view name,
                    std::u16string_view content);
bool ReplaceListRow(sqlite3* db, const char* table, int listType, std::u16string_view name,
                    std::string_view utf8Content);

// Results of reading a list database, kept so that a list that could not be read is never written
// over.
enum class ListDbRead {
    NotRead,     // nothing read yet
    Read,        // stored lists were read
    NothingYet,  // no file, or no stored list (also once a damaged file was moved aside)
    Failed,      // the database could not be read for now (locked, unreachable): never written over
};

// Whether an SQLite result says the file itself is damaged (not a database, a damaged page), rather
// than out of reach for now (locked, read-only, no room).
bool ListDbDamaged(int sqliteResult);

// Whether something other than a file (a folder, a device) is in the store's place: it can never be
// read as the store, so it counts as damage.
bool ListDbNotAFile(const std::u16string& path);

// Whether a list table has the columns the program reads and writes (list_id, list_type, list_name,
// list_content): Fits; Foreign when it has another shape (another program's or version's schema, which
// counts as damage); Unknown when the catalogue cannot be read now (a lock).
enum class ListDbSchema { Fits, Foreign, Unknown };
ListDbSchema ListDbTableFits(sqlite3* db, const char* table);

// A mark beside the store ("<path>.unsaved") that changes of a run could not be stored, so that the
// next start tells it even when the run could not (it ended, or the program was killed). Set after a
// save that failed, cleared by one that succeeded; Take says whether it was there and clears it.
void MarkListDbUnsaved(const std::u16string& path, bool unsaved);
bool TakeListDbUnsavedMark(const std::u16string& path);

// Renames a damaged database to "<path>.corrupt-<UTC time>" (with its journal files), so the user can
// find it and a new store takes its place; the new name, or empty when it could not be moved.
std::u16string MoveListDbAside(const std::u16string& path);
