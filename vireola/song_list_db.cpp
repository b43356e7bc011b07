#include "vireola/song_list_db.h"

#include <memory>
#include <mutex>

#include "platform/atl/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/task_text.h"
#include "vireola/program_folders.h"

namespace {

constexpr const char* kVersionRows[] = {"insert into db_version(version_str) values('1.0');"};
constexpr const char* kTypeRows[] = {
    "insert into song_list_type(list_type_id, list_type_name) values('1', 'DefaultList');",
    "insert into song_list_type(list_type_id, list_type_name) values('2', 'FavoriteList');",
    "insert into song_list_type(list_type_id, list_type_name) values('3', 'RadioList');",
};
constexpr ListDbTable kTables[] = {
    {"db_version", "CREATE TABLE if not exists db_version (version_str text);", kVersionRows},
    {"song_list_type", "CREATE TABLE if not exists song_list_type (list_type_id int, list_type_name text);",
     kTypeRows},
    {"song_lists",
     "CREATE TABLE if not exists song_lists (list_id INTEGER PRIMARY KEY AUTOINCREMENT, list_type int, "
     "list_name "
     "text, list_content text);",
     {}},
};

constexpr int kDefaultListType = 1;

std::u16string ListKey(ISongList* list) {
    LPWSTR key = nullptr;
    return SUCCEEDED(list->GetListKey(&key)) ? vireola::TakeTaskText(key) : std::u16string();
}

}  // namespace

bool EnsureSongListsDb(const std::u16string& path) {
    CListDb db(path);
    return EnsureListDbTables(db.Handle(), kTables);
}

CComPtr<ISongList> CSongListStore::ReadStoredList(IListManager* manager) {
    m_read = ListDbRead::Failed;
    CListDb db(m_path);
    sqlite3_stmt* stmt = nullptr;
    // A failure of the file itself (not of a lock or of the folder) marks it damaged.
    auto failed = [&] {
        m_damaged = db.IsOpen() && ListDbDamaged(sqlite3_extended_errcode(db.Handle()));
        return nullptr;
    };
    if (!EnsureListDbTables(db.Handle(), kTables) ||
        sqlite3_prepare_v2(
            db.Handle(),
            "select list_content from song_lists where list_type=? and list_name=? order by list_id;", -1,
            &stmt, nullptr) != SQLITE_OK)
        return failed();
    int step = SQLITE_ERROR;
    if (sqlite3_bind_int(stmt, 1, kDefaultListType) == SQLITE_OK &&
        sqlite3_bind_text16(stmt, 2, kDefaultListKey, -1, SQLITE_STATIC) == SQLITE_OK)
        step = sqlite3_step(stmt);
    CComPtr<ISongList> list;
    if (step == SQLITE_ROW) {
        m_read = ListDbRead::Read;
        // The text stays SQLite's until the statement goes: the list reads it in place.
        std::string converted;
        const std::string_view xml = ListDbColumnUtf8(stmt, 0, converted);
        CComQIPtr<IPersistXMLUtf8> persist;
        if (SUCCEEDED(manager->CreateAloneSongList(&list)))
            persist = list.p;
        // A text the list does not take (none, foreign, cut, another list's) is damage too.
        if (!persist || xml.empty() ||
            FAILED(persist->LoadFromXMLUtf8(xml.data(), static_cast<ULONG>(xml.size()))) ||
            ListKey(list) != kDefaultListKey) {
            m_damaged = persist != nullptr;
            list.Release();
        }
    } else if (step == SQLITE_DONE) {
        m_read = ListDbRead::NothingYet;
    } else {
        m_damaged = ListDbDamaged(sqlite3_extended_errcode(db.Handle()));
    }
    sqlite3_finalize(stmt);
    return list;
}

HRESULT CSongListStore::LoadDefaultList(IListManager* manager, ISongList** list) {
    if (!list)
        return E_POINTER;
    *list = nullptr;
    if (!manager)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_damaged = false;
    m_movedAside.clear();
    CComPtr<ISongList> stored = ReadStoredList(manager);
    if (m_read == ListDbRead::Read) {
        if (stored && SUCCEEDED(manager->AddSongList(stored))) {
            *list = stored.Detach();
            return S_OK;
        }
        m_read = ListDbRead::Failed;  // kept in the file, never written over
    }
    if (m_damaged) {
        // Kept aside where the user can find it; the lists of this run are stored anew.
        m_movedAside = MoveListDbAside(m_path);
        m_read = m_movedAside.empty() ? ListDbRead::Failed : ListDbRead::NothingYet;
    }
    return manager->CreateSongList(kDefaultListKey, list);
}

HRESULT CSongListStore::SaveDefaultList(ISongList* list) {
    if (!list)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_read == ListDbRead::Failed)
        return S_FALSE;
    CComQIPtr<IPersistXMLUtf8> persist(list);
    char* text = nullptr;
    ULONG length = 0;
    if (!persist || FAILED(persist->SaveToXMLUtf8(&text, &length)) || !text)
        return E_FAIL;
    // The text is large (a whole list): it goes to SQLite from where the list put it.
    std::unique_ptr<char, decltype(&CoTaskMemFree)> xml(text, &CoTaskMemFree);
    const std::u16string key = ListKey(list);
    CListDb db(m_path);
    if (!EnsureListDbTables(db.Handle(), kTables) || !ListDbBeginTransaction(db.Handle()))
        return E_FAIL;
    if (ReplaceListRow(db.Handle(), "song_lists", kDefaultListType, key,
                       std::string_view(xml.get(), length)) &&
        ListDbCommitTransaction(db.Handle()))
        return S_OK;
    ListDbRollbackTransaction(db.Handle());
    return E_FAIL;
}

ListDbRead CSongListStore::LastRead() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_read;
}

std::u16string CSongListStore::MovedAside() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_movedAside;
}

// Without a data folder nothing is stored (the path stays empty).
CSongListStore& ProgramSongListStore() {
    static const std::u16string folder = GetDataFolder();
    static CSongListStore store(folder.empty() ? folder : folder + u"userdata.db");
    return store;
}

HRESULT LoadDefaultList(IListManager* manager, ISongList** list) {
    return ProgramSongListStore().LoadDefaultList(manager, list);
}

HRESULT SaveDefaultList(ISongList* list) {
    return ProgramSongListStore().SaveDefaultList(list);
}
