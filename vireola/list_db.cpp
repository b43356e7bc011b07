/*
 * Stores and loads lists in SQLite files and deals with files that turn out damaged. A caller
 * opens a CListDb for one operation, passes its handle to the free functions, and puts its own
 * transaction around ReplaceListRow. The encoding of the file decides the path of a text: UTF-8
 * texts go straight through, while UTF-16 ones are converted outside SQLite and cannot be read
 * through the blob functions. UseLargePagesForListDbTexts has to run before the first open,
 * because SQLite takes a new allocator only while it is not initialised.
 */
#include "vireola/list_db.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/base/utf.h"

namespace {

// A prepared statement, finalised when the holder goes.
class CStatement {
public:
    // A failed prepare leaves m_stmt null, which makes every later bind and run return false, so
    // callers check only those. The length is given in bytes, and the SQL need not outlive the
    // constructor.
    CStatement(sqlite3* db, std::u16string_view sql) {
        if (sqlite3_prepare16_v2(db, sql.data(), static_cast<int>(sql.size() * sizeof(char16_t)), &m_stmt,
                                 nullptr) != SQLITE_OK)
            m_stmt = nullptr;
    }
    ~CStatement() { sqlite3_finalize(m_stmt); }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;

    bool BindInt(int index, int value) {
        return m_stmt && sqlite3_bind_int(m_stmt, index, value) == SQLITE_OK;
    }
    // The text must stay valid until the statement has run.
    bool BindText(int index, std::u16string_view text) {
        return m_stmt && sqlite3_bind_text16(m_stmt, index, text.data(), static_cast<int>(text.size() * 2),
                                             SQLITE_STATIC) == SQLITE_OK;
    }
    // SQLite makes no copy here either. A view whose data pointer is null is bound as SQL NULL,
    // not as an empty text.
    bool BindText(int index, std::string_view utf8) {
        return m_stmt && sqlite3_bind_text(m_stmt, index, utf8.data(), static_cast<int>(utf8.size()),
                                           SQLITE_STATIC) == SQLITE_OK;
    }
    // One step completes a delete or an insert. A statement that yields a row would stop at
    // SQLITE_ROW and count as failed.
    bool RunToEnd() { return m_stmt && sqlite3_step(m_stmt) == SQLITE_DONE; }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

bool Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// -1 when the catalogue cannot be read.
int TableExists(sqlite3* db, const char* name) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "select count(*) from sqlite_master where type='table' and name=?;", -1, &stmt,
                           nullptr) != SQLITE_OK)
        return -1;
    // count(*) gives exactly one row, so a step that brings none means an error such as a lock,
    // and -1 stays.
    int result = -1;
    if (sqlite3_bind_text(stmt, 1, name, -1, SQLITE_STATIC) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        result = sqlite3_column_int(stmt, 0) > 0 ? 1 : 0;
    sqlite3_finalize(stmt);
    return result;
}

// SQLite's memory: blocks from kLargeBlock on are mapped in large pages, others come from malloc; each
// block starts with its head, so that its size and kind are known when it is freed or grown.
constexpr size_t kLargePage = size_t(2) << 20, kLargeBlock = size_t(1) << 20;

// The 16-byte alignment carries over to the memory behind the head, which is what SQLite receives.
struct alignas(16) BlockHead {
    size_t size;
    size_t mapped;  // bytes mapped for the block with its head; 0 when from malloc
};

// Rounds block and head up to whole 2 MB pages: a request of 1 MB maps 2 MB, but one of exactly 2
// MB maps 4 MB, because the 16 bytes of the head no longer fit.
void* MapLarge(size_t size, size_t* mapped) {
    *mapped = (size + sizeof(BlockHead) + kLargePage - 1) & ~(kLargePage - 1);
    void* block = mmap(nullptr, *mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    // A fresh 4 KB page costs a fault on first touch, a large page one per 2 MB.
    madvise(block, *mapped, MADV_HUGEPAGE);
    return block;
}

void* SqliteMalloc(int bytes) {
    if (bytes <= 0)
        return nullptr;
    const size_t size = size_t(bytes);
    size_t mapped = 0;
    void* block = size >= kLargeBlock ? MapLarge(size, &mapped) : std::malloc(size + sizeof(BlockHead));
    if (!block)
        return nullptr;
    // The head records the size asked for, not the rounded one; SqliteSize reports it and
    // SqliteRealloc copies by it.
    auto* head = static_cast<BlockHead*>(block);
    *head = {size, mapped};
    return head + 1;
}

void SqliteFree(void* memory) {
    if (!memory)
        return;
    auto* head = static_cast<BlockHead*>(memory) - 1;
    if (head->mapped)
        munmap(head, head->mapped);
    else
        std::free(head);
}

int SqliteSize(void* memory) {
    return memory ? static_cast<int>((static_cast<BlockHead*>(memory) - 1)->size) : 0;
}

// Takes one of three ways: malloc blocks that stay small go to realloc, a mapped block that still
// fits keeps its place, and the rest move to a new block. When memory runs out the old block stays
// valid, as SQLite expects of a failed realloc.
void* SqliteRealloc(void* memory, int bytes) {
    if (!memory)
        return SqliteMalloc(bytes);
    if (bytes <= 0)
        return nullptr;
    auto* head = static_cast<BlockHead*>(memory) - 1;
    const size_t size = size_t(bytes);
    if (!head->mapped && size < kLargeBlock) {
        auto* grown = static_cast<BlockHead*>(std::realloc(head, size + sizeof(BlockHead)));
        if (!grown)
            return nullptr;
        grown->size = size;
        return grown + 1;
    }
    // A 2 MB mapping serves sizes from 524,288 to 2,097,136 bytes without moving. The lower bound
    // is half of kLargeBlock, so a block that hovers around 1 MB is not copied back and forth
    // between the two kinds.
    if (head->mapped && size + sizeof(BlockHead) <= head->mapped && size >= kLargeBlock / 2) {
        head->size = size;
        return memory;
    }
    void* moved = SqliteMalloc(bytes);
    if (!moved)
        return nullptr;
    // The smaller size counts, since a mapped block may also be shrinking into a malloc one.
    std::memcpy(moved, memory, std::min(head->size, size));
    SqliteFree(memory);
    return moved;
}

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
int SqliteRoundup(int bytes) {
    return (bytes + 7) & ~7;
}

int SqliteInit(void*) {
    return SQLITE_OK;
}

void SqliteShutdown(void*) {}

}  // namespace

namespace {

// Atomic, so it may be set while another thread opens a database. Connections already open keep
// the wait they were given.
std::atomic<int> g_busyMs{kListDbBusyMs};

}  // namespace

int ListDbBusyMs() {
    return g_busyMs;
}

void SetListDbBusyMs(int ms) {
    g_busyMs = ms;
}

CListDb::CListDb(const std::u16string& path) {
    // An empty name would make SQLite open a private temporary database: nothing would be kept.
    if (path.empty())
        return;
    // SQLite usually hands out a handle even when opening fails, and it must be closed too.
    // Success does not prove that the file is a database: its content is first read by a later
    // statement.
    if (sqlite3_open16(path.c_str(), &m_db) != SQLITE_OK) {
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    sqlite3_busy_timeout(m_db, ListDbBusyMs());
}

CListDb::~CListDb() {
    // sqlite3_close refuses while statements or blobs are open, so these must be finished before
    // the holder goes.
    sqlite3_close(m_db);
}

bool ListDbKeepsUtf16(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA encoding;", -1, &stmt, nullptr) != SQLITE_OK)
        return false;
    bool utf16 = false;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        // The name belongs to the statement, so it is compared before the finalise.
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        utf16 = name && std::string_view(name).starts_with("UTF-16");
    }
    sqlite3_finalize(stmt);
    return utf16;
}

// The view points either into the statement, where it lasts until the next step or finalise, or
// into `copy`, which must then outlive it. A NULL column gives an empty view.
std::string_view ListDbColumnUtf8(sqlite3_stmt* stmt, int column, std::string& copy) {
    if (sqlite3_column_type(stmt, column) == SQLITE_TEXT && ListDbKeepsUtf16(sqlite3_db_handle(stmt))) {
        const auto* wide = static_cast<const char16_t*>(sqlite3_column_text16(stmt, column));
        // Asked after sqlite3_column_text16, so the byte count is that of the UTF-16 form.
        const size_t units = size_t(sqlite3_column_bytes16(stmt, column)) / sizeof(char16_t);
        // The bytes of a file name that is not UTF-8 travel escaped (PathFromBytes) in such a store.
        copy = wide ? vireola::PathToBytes(std::u16string_view(wide, units)) : std::string();
        return copy;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? std::string_view(text, size_t(sqlite3_column_bytes(stmt, column))) : std::string_view();
}

bool UseLargePagesForListDbTexts() {
    // Filled by position, so the order must stay that of sqlite3_mem_methods.
    static const sqlite3_mem_methods methods = {SqliteMalloc,  SqliteFree, SqliteRealloc,  SqliteSize,
                                                SqliteRoundup, SqliteInit, SqliteShutdown, nullptr};
    return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
}

CListDbText::~CListDbText() {
    if (m_data)
        munmap(m_data, m_mapped);
}

// The former text is gone even when this fails. mmap rejects a length of zero, so an empty text
// still maps one large page; 3 MB maps 4 MB.
bool CListDbText::Allocate(size_t size) {
    if (m_data)
        munmap(m_data, m_mapped);
    m_data = nullptr;
    m_size = 0;
    constexpr size_t kLargePage = size_t(2) << 20;
    m_mapped = (std::max<size_t>(size, 1) + kLargePage - 1) & ~(kLargePage - 1);
    void* block = mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return false;
    // Advice given before any page is touched.
    madvise(block, m_mapped, MADV_HUGEPAGE);
    m_data = static_cast<char*>(block);
    m_size = size;
    return true;
}

bool ListDbReadText(sqlite3* db, const char* table, const char* column, sqlite3_int64 rowid,
                    CListDbText* text) {
    // Blob reads return the bytes as stored, without conversion, so a UTF-16 file would give text
    // in the wrong encoding.
    if (!db || !text || ListDbKeepsUtf16(db))
        return false;
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(db, "main", table, column, rowid, 0, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return false;
    }
    const int size = sqlite3_blob_bytes(blob);
    const bool ok = size >= 0 && text->Allocate(size_t(size)) &&
                    (size == 0 || sqlite3_blob_read(blob, text->Data(), size, 0) == SQLITE_OK);
    sqlite3_blob_close(blob);
    return ok;
}

// Before each read the buffer's head holds the `held` bytes that `take` left. With a buffer of 4
// and a text of 10 bytes, the first call sees 4; if it takes 3, the last one moves to the front
// and 3 more are read behind it. Pieces already taken are not undone on Failed, so the caller must
// discard what it built. If the row changes meanwhile, SQLite expires the blob and the next read
// fails.
ListDbPieces ListDbReadTextPieces(
    sqlite3* db, const char* table, const char* column, sqlite3_int64 rowid,
    const std::function<bool(std::string_view text, bool last, size_t* used)>& take, size_t firstSize) {
    if (!db || ListDbKeepsUtf16(db))
        return ListDbPieces::Failed;
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(db, "main", table, column, rowid, 0, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return ListDbPieces::Failed;
    }
    const int size = sqlite3_blob_bytes(blob);
    CListDbText buffer;
    if (!buffer.Allocate(std::max<size_t>(firstSize, 1))) {
        sqlite3_blob_close(blob);
        return ListDbPieces::Failed;
    }
    size_t held = 0;  // bytes at the buffer's head not yet taken
    int read = 0;     // bytes of the text read so far
    ListDbPieces result = ListDbPieces::Failed;
    while (size >= 0) {
        // There is free room at the start of each round, so this is zero only for an empty text,
        // for which `take` is called once with an empty view and `last` set.
        const int more = int(std::min<size_t>(buffer.View().size() - held, size_t(size - read)));
        if (more > 0 && sqlite3_blob_read(blob, buffer.Data() + held, more, read) != SQLITE_OK)
            break;
        read += more;
        held += size_t(more);
        const bool last = read == size;
        size_t used = 0;
        if (!take(std::string_view(buffer.Data(), held), last, &used)) {
            result = ListDbPieces::Refused;
            break;
        }
        if (last) {
            result = ListDbPieces::Read;
            break;
        }
        used = std::min(used, held);
        // The ranges may overlap, hence memmove.
        std::memmove(buffer.Data(), buffer.Data() + used, held - used);
        held -= used;
        // Still full means that `take` used nothing of a full buffer; without more room the next
        // round could read nothing and would repeat forever.
        if (held == buffer.View().size()) {
            CListDbText larger;
            if (!larger.Allocate(held * 2))
                break;
            std::memcpy(larger.Data(), buffer.Data(), held);
            // After the swap `larger` owns the old pages and unmaps them at the end of this block.
            buffer.Swap(larger);
        }
    }
    sqlite3_blob_close(blob);
    return result;
}

bool ListDbBeginTransaction(sqlite3* db) {
    return Exec(db, "begin transaction;");
}

bool ListDbCommitTransaction(sqlite3* db) {
    return Exec(db, "commit transaction;");
}

bool ListDbRollbackTransaction(sqlite3* db) {
    return Exec(db, "rollback transaction;");
}

// The first pass only reads, so a complete database needs no write lock.
bool EnsureListDbTables(sqlite3* db, std::span<const ListDbTable> tables) {
    if (!db)
        return false;
    bool complete = true;
    for (const ListDbTable& table : tables) {
        int exists = TableExists(db, table.name);
        if (exists < 0)
            return false;
        complete = complete && exists == 1;
    }
    if (complete)
        return true;
    // Lists are stored whole, one row each, and a large row over small pages costs a long chain of
    // overflow pages on every save and load. Takes effect only while the file is still empty.
    // Texts are kept in UTF-8, as lists make them: half the bytes of UTF-16 to write and read.
    Exec(db, "PRAGMA page_size=65536;");
    // A database created through sqlite3_open16 would otherwise default to UTF-16. Like the page
    // size, this has no effect on a file that already has content, and both must come before the
    // transaction.
    Exec(db, "PRAGMA encoding='UTF-8';");
    if (!ListDbBeginTransaction(db))
        return false;
    bool ok = true;
    for (const ListDbTable& table : tables) {
        // Asked again inside the transaction: another connection may have made the table since the
        // first pass, and its fixed rows must not go in twice.
        if (!ok || TableExists(db, table.name) != 0)
            continue;
        ok = Exec(db, table.create);
        for (const char* row : table.rows)
            ok = ok && Exec(db, row);
    }
    if (ok && ListDbCommitTransaction(db))
        return true;
    // Also reached when the commit fails, since a commit refused by a lock leaves the transaction
    // open.
    ListDbRollbackTransaction(db);
    return false;
}

namespace {

// The type of Content picks the BindText overload. The delete removes every row of the list type,
// and finding none is no error. If the insert then fails, the delete still stands in the open
// transaction, so the caller must roll back.
template <class Content>
bool ReplaceRow(sqlite3* db, const char* table, int listType, std::u16string_view name, Content content) {
    // SQL cannot bind a table name, so it is joined into the text. Widening char by char suits
    // ASCII names only.
    const std::u16string tableName(table, table + std::char_traits<char>::length(table));
    CStatement remove(db, u"delete from " + tableName + u" where list_type=?;");
    if (!remove.BindInt(1, listType) || !remove.RunToEnd())
        return false;
    CStatement insert(db,
                      u"insert into " + tableName + u"(list_type, list_name, list_content) values(?,?,?);");
    return insert.BindInt(1, listType) && insert.BindText(2, name) && insert.BindText(3, content) &&
           insert.RunToEnd();
}

}  // namespace

bool ReplaceListRow(sqlite3* db, const char* table, int listType, std::u16string_view name,
                    std::u16string_view content) {
    return ReplaceRow(db, table, listType, name, content);
}

bool ReplaceListRow(sqlite3* db, const char* table, int listType, std::u16string_view name,
                    std::string_view utf8Content) {
    // The converted text is a temporary that lives until the whole return expression is done,
    // which covers the run of the insert that SQLite reads it in.
    if (ListDbKeepsUtf16(db))
        return ReplaceRow(db, table, listType, name,
                          std::u16string_view(vireola::PathFromBytes(utf8Content)));
    return ReplaceRow(db, table, listType, name, utf8Content);
}

bool ListDbDamaged(int sqliteResult) {
    // The low byte is the primary code; extended codes add detail above it: 267 & 0xFF is 11,
    // SQLITE_CORRUPT.
    const int primary = sqliteResult & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool ListDbNotAFile(const std::u16string& path) {
    // stat follows links, so a link to a regular file passes as a file. A path that is missing or
    // cannot be examined gives false.
    struct stat st;
    return !path.empty() && ::stat(vireola::Utf16ToUtf8(path).c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

ListDbSchema ListDbTableFits(sqlite3* db, const char* table) {
    if (!db)
        return ListDbSchema::Unknown;
    const std::string sql =
        std::string("select list_id, list_type, list_name, list_content from ") + table + ";";
    sqlite3_stmt* stmt = nullptr;
    const int result = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    // The statement is only compiled, never run, so no row is read. Finalising null after a failed
    // prepare does nothing.
    sqlite3_finalize(stmt);
    if (result == SQLITE_OK)
        return ListDbSchema::Fits;
    // A statement of fixed text fails to prepare with a plain error only when a column or the table is
    // missing; a lock gives SQLITE_BUSY, a damaged catalogue SQLITE_CORRUPT.
    return (result & 0xFF) == SQLITE_ERROR ? ListDbSchema::Foreign : ListDbSchema::Unknown;
}

namespace {

std::string UnsavedMarkPath(const std::u16string& path) {
    return vireola::Utf16ToUtf8(path) + ".unsaved";
}

}  // namespace

// Marking twice is harmless, as an existing mark is simply opened again. O_NOFOLLOW keeps a
// symbolic link under that name from being followed to another file.
void MarkListDbUnsaved(const std::u16string& path, bool unsaved) {
    if (path.empty())
        return;
    const std::string mark = UnsavedMarkPath(path);
    if (!unsaved) {
        ::unlink(mark.c_str());
        return;
    }
    // An empty file: made even on a full disk, where nothing can be written into one.
    const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        ::close(fd);
}

bool TakeListDbUnsavedMark(const std::u16string& path) {
    // unlink tests and clears in one step, so of two callers only one is told of the mark.
    return !path.empty() && ::unlink(UnsavedMarkPath(path).c_str()) == 0;
}

std::u16string MoveListDbAside(const std::u16string& path) {
    if (path.empty())
        return {};
    const std::string from = vireola::Utf16ToUtf8(path);
    char stamp[32];
    const time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    auto exists = [](const std::string& name) {
        struct stat st;
        // lstat also sees a link whose target is missing, so such a name counts as taken.
        return ::lstat(name.c_str(), &st) == 0;
    };
    std::string target = from + ".corrupt-" + stamp;
    // rename would silently replace an existing file, so a free name is sought first: the plain
    // stamp, then "-1" up to "-100", after which it gives up.
    for (int n = 1; exists(target); ++n) {
        if (n > 100)
            return {};
        target = from + ".corrupt-" + stamp + "-" + std::to_string(n);
    }
    if (std::rename(from.c_str(), target.c_str()) != 0)
        return {};
    // A journal belongs to the old file: left in place it would be replayed into the new store.
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        if (exists(from + suffix))
            std::rename((from + suffix).c_str(), (target + suffix).c_str());
    return vireola::Utf8ToUtf16(target);
}
