#include "vireola/song_list_db.h"

#include <memory>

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
    if (!EnsureListDbTables(db.Handle(), kTables) ||
        sqlite3_prepare_v2(
            db.Handle(),
            "select list_content from song_lists where list_type=? and list_name=? order by list_id;", -1,
            &stmt, nullptr) != SQLITE_OK)
        return nullptr;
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
        if (!xml.empty() && SUCCEEDED(manager->CreateAloneSongList(&list)))
            persist = list.p;
        if (!persist || FAILED(persist->LoadFromXMLUtf8(xml.data(), static_cast<ULONG>(xml.size()))) ||
            ListKey(list) != kDefaultListKey)
            list.Release();
    } else if (step == SQLITE_DONE) {
        m_read = ListDbRead::NothingYet;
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
    CComPtr<ISongList> stored = ReadStoredList(manager);
    if (m_read == ListDbRead::Read) {
        if (stored && SUCCEEDED(manager->AddSongList(stored))) {
            *list = stored.Detach();
            return S_OK;
        }
        m_read = ListDbRead::Failed;  // kept in the file, never written over
    }
    return manager->CreateSongList(kDefaultListKey, list);
}

HRESULT CSongListStore::SaveDefaultList(ISongList* list) {
    if (!list)
        return E_INVALIDARG;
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

namespace {

// Without a data folder nothing is stored (the path stays empty).
CSongListStore& ProgramStore() {
    static const std::u16string folder = GetDataFolder();
    static CSongListStore store(folder.empty() ? folder : folder + u"userdata.db");
    return store;
}

}  // namespace

HRESULT LoadDefaultList(IListManager* manager, ISongList** list) {
    return ProgramStore().LoadDefaultList(manager, list);
}

HRESULT SaveDefaultList(ISongList* list) {
    return ProgramStore().SaveDefaultList(list);
}
