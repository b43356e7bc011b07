#include "vireola/list_db.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string_view>

#include "platform/base/utf.h"

namespace {

// A prepared statement, finalised when the holder goes.
class CStatement {
public:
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
    bool BindText(int index, std::string_view utf8) {
        return m_stmt && sqlite3_bind_text(m_stmt, index, utf8.data(), static_cast<int>(utf8.size()),
                                           SQLITE_STATIC) == SQLITE_OK;
    }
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
    int result = -1;
    if (sqlite3_bind_text(stmt, 1, name, -1, SQLITE_STATIC) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        result = sqlite3_column_int(stmt, 0) > 0 ? 1 : 0;
    sqlite3_finalize(stmt);
    return result;
}

}  // namespace

CListDb::CListDb(const std::u16string& path) {
    // An empty name would make SQLite open a private temporary database: nothing would be kept.
    if (path.empty())
        return;
    if (sqlite3_open16(path.c_str(), &m_db) != SQLITE_OK) {
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    sqlite3_busy_timeout(m_db, kListDbBusyMs);
}

CListDb::~CListDb() {
    sqlite3_close(m_db);
}

bool ListDbKeepsUtf16(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA encoding;", -1, &stmt, nullptr) != SQLITE_OK)
        return false;
    bool utf16 = false;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        utf16 = name && std::string_view(name).starts_with("UTF-16");
    }
    sqlite3_finalize(stmt);
    return utf16;
}

std::string_view ListDbColumnUtf8(sqlite3_stmt* stmt, int column, std::string& copy) {
    if (sqlite3_column_type(stmt, column) == SQLITE_TEXT && ListDbKeepsUtf16(sqlite3_db_handle(stmt))) {
        const auto* wide = static_cast<const char16_t*>(sqlite3_column_text16(stmt, column));
        const size_t units = size_t(sqlite3_column_bytes16(stmt, column)) / sizeof(char16_t);
        // The bytes of a file name that is not UTF-8 travel escaped (PathFromBytes) in such a store.
        copy = wide ? vireola::PathToBytes(std::u16string_view(wide, units)) : std::string();
        return copy;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? std::string_view(text, size_t(sqlite3_column_bytes(stmt, column))) : std::string_view();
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
    Exec(db, "PRAGMA encoding='UTF-8';");
    if (!ListDbBeginTransaction(db))
        return false;
    bool ok = true;
    for (const ListDbTable& table : tables) {
        if (!ok || TableExists(db, table.name) != 0)
            continue;
        ok = Exec(db, table.create);
        for (const char* row : table.rows)
            ok = ok && Exec(db, row);
    }
    if (ok && ListDbCommitTransaction(db))
        return true;
    ListDbRollbackTransaction(db);
    return false;
}

namespace {

template <class Content>
bool ReplaceRow(sqlite3* db, const char* table, int listType, std::u16string_view name, Content content) {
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
    if (ListDbKeepsUtf16(db))
        return ReplaceRow(db, table, listType, name,
                          std::u16string_view(vireola::PathFromBytes(utf8Content)));
    return ReplaceRow(db, table, listType, name, utf8Content);
}

bool ListDbDamaged(int sqliteResult) {
    const int primary = sqliteResult & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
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
        return ::lstat(name.c_str(), &st) == 0;
    };
    std::string target = from + ".corrupt-" + stamp;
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
