#include "vireola/song_list_db.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/atl/atlbase.h"
#include "platform/atl/atlsafe.h"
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

// A statement finalised when the holder goes.
struct CStatementHolder {
    sqlite3_stmt* stmt = nullptr;
    CStatementHolder() = default;
    CStatementHolder(const CStatementHolder&) = delete;
    CStatementHolder& operator=(const CStatementHolder&) = delete;
    ~CStatementHolder() { sqlite3_finalize(stmt); }
};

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
    if (ListDbNotAFile(m_path)) {
        m_damaged = true;
        return nullptr;
    }
    CListDb db(m_path);
    // A failure of the file itself (not of a lock or of the folder) marks it damaged.
    auto failed = [&] {
        m_damaged = db.IsOpen() && ListDbDamaged(sqlite3_extended_errcode(db.Handle()));
        return nullptr;
    };
    if (!EnsureListDbTables(db.Handle(), kTables))
        return failed();
    // A table of another shape is never the program's store: it could neither be read nor written.
    switch (ListDbTableFits(db.Handle(), "song_lists")) {
        case ListDbSchema::Fits:
            break;
        case ListDbSchema::Foreign:
            m_damaged = true;
            return nullptr;
        case ListDbSchema::Unknown:
            return failed();
    }
    // The row is found without reading its text (typeof does not load the value).
    CStatementHolder found;
    if (sqlite3_prepare_v2(db.Handle(),
                           "select rowid, typeof(list_content) from song_lists where list_type=? and "
                           "list_name=? order by list_id;",
                           -1, &found.stmt, nullptr) != SQLITE_OK)
        return failed();
    int step = SQLITE_ERROR;
    if (sqlite3_bind_int(found.stmt, 1, kDefaultListType) == SQLITE_OK &&
        sqlite3_bind_text16(found.stmt, 2, kDefaultListKey, -1, SQLITE_STATIC) == SQLITE_OK)
        step = sqlite3_step(found.stmt);
    if (step == SQLITE_DONE) {
        m_read = ListDbRead::NothingYet;
        return nullptr;
    }
    if (step != SQLITE_ROW)
        return failed();
    const sqlite3_int64 row = sqlite3_column_int64(found.stmt, 0);
    const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(found.stmt, 1));
    const bool isText = type && std::string_view(type) == "text";
    // A text of a UTF-8 store in the list's own form is read in pieces: a list of a hundred thousand
    // songs is a hundred megabytes, never held whole. Anything the pieces do not give (another form, a
    // read that failed) is read whole below, which also tells what failed.
    if (isText) {
        CComPtr<ISongList> list;
        CComQIPtr<IPersistXMLPiecesUtf8> pieces;
        if (SUCCEEDED(manager->CreateAloneSongList(&list)))
            pieces = list.p;
        bool first = true;
        auto take = [&](std::string_view text, bool last, size_t* used) {
            ULONG taken = 0;
            const HRESULT hr =
                pieces->LoadPieceFromXMLUtf8(text.data(), ULONG(text.size()), first, last, &taken);
            first = false;
            *used = taken;
            return hr == S_OK;
        };
        if (pieces && ListDbReadTextPieces(db.Handle(), "song_lists", "list_content", row, take) ==
                          ListDbPieces::Read) {
            m_read = ListDbRead::Read;
            if (ListKey(list) == kDefaultListKey)
                return list;
            m_damaged = true;  // another list's text
            return nullptr;
        }
    }
    // A text of a UTF-8 store is read straight into memory of its own; anything else (a store in UTF-16,
    // a value of another type, a read that failed) through a statement, which also tells what failed.
    CListDbText whole;
    CStatementHolder content;
    std::string converted;
    std::string_view xml;
    if (isText && ListDbReadText(db.Handle(), "song_lists", "list_content", row, &whole)) {
        xml = whole.View();
    } else {
        if (sqlite3_prepare_v2(db.Handle(), "select list_content from song_lists where rowid=?;", -1,
                               &content.stmt, nullptr) != SQLITE_OK ||
            sqlite3_bind_int64(content.stmt, 1, row) != SQLITE_OK || sqlite3_step(content.stmt) != SQLITE_ROW)
            return failed();
        // The text stays SQLite's until the statement goes: the list reads it in place.
        xml = ListDbColumnUtf8(content.stmt, 0, converted);
    }
    m_read = ListDbRead::Read;
    CComPtr<ISongList> list;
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
    return list;
}

HRESULT CSongListStore::LoadDefaultList(IListManager* manager, ISongList** list) {
    if (!list)
        return E_POINTER;
    *list = nullptr;
    if (!manager)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unsavedBefore = TakeListDbUnsavedMark(m_path);
    m_movedAside.clear();
    CComPtr<ISongList> stored = Read(manager);
    if (stored && SUCCEEDED(manager->AddSongList(stored))) {
        *list = stored.Detach();
        return S_OK;
    }
    if (m_read == ListDbRead::Read)
        m_read = ListDbRead::Failed;  // kept in the file, never written over
    return manager->CreateSongList(kDefaultListKey, list);
}

CComPtr<ISongList> CSongListStore::Read(IListManager* manager) {
    m_damaged = false;
    CComPtr<ISongList> stored = ReadStoredList(manager);
    if (m_read == ListDbRead::Read && stored)
        return stored;
    if (m_read == ListDbRead::Read)
        m_read = ListDbRead::Failed;
    if (m_damaged) {
        // Kept aside where the user can find it; the lists of this run are stored anew.
        m_movedAside = MoveListDbAside(m_path);
        m_read = m_movedAside.empty() ? ListDbRead::Failed : ListDbRead::NothingYet;
    }
    return nullptr;
}

HRESULT CSongListStore::SaveDefaultList(ISongList* list) {
    if (!list)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_mutex);
    const HRESULT hr = Save(list);
    // A list that was never read and holds nothing of this run loses nothing.
    LONG count = 0;
    const bool nothingLost = hr == S_FALSE && SUCCEEDED(list->GetCount(&count)) && count == 0;
    if (!nothingLost)
        MarkListDbUnsaved(m_path, hr != S_OK);
    return hr;
}

HRESULT CSongListStore::Save(ISongList* list) {
    if (m_read == ListDbRead::Failed) {
        // The store could not be read at the start (a lock held elsewhere, a damaged file that could not
        // be moved): read again now, and the stored songs go before those of this run, which could only
        // be added to the empty list shown.
        CComPtr<IListManager> manager;
        if (FAILED(manager.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER)))
            return S_FALSE;
        CComPtr<ISongList> stored = Read(manager);
        if (m_read == ListDbRead::Failed)
            return S_FALSE;
        if (stored && FAILED(PutSongsFirst(list, stored))) {
            m_read = ListDbRead::Failed;  // kept in the file until the songs are in the list
            return E_FAIL;
        }
    }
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

bool CSongListStore::UnsavedBefore() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_unsavedBefore;
}

HRESULT PutSongsFirst(ISongList* list, ISongList* from) {
    if (!list || !from)
        return E_INVALIDARG;
    SAFEARRAY* all = nullptr;
    if (FAILED(from->GetAllSongs(&all, nullptr)))
        return E_FAIL;
    if (!all)
        return S_OK;  // no songs
    CComSafeArray<LPUNKNOWN> songs;
    songs.Attach(all);
    HRESULT hr = S_OK;
    for (LONG end = static_cast<LONG>(songs.GetCount()); end > 0 && SUCCEEDED(hr);) {
        const LONG begin = std::max<LONG>(0, end - kSongsPerPart);
        CComSafeArray<LPUNKNOWN> part(static_cast<ULONG>(end - begin));
        for (LONG i = begin; i < end; ++i)
            part.SetAt(i - begin, songs.GetAt(i));
        hr = list->AddSongsToIndex(part, 0, nullptr);
        end = begin;
    }
    return hr;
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
