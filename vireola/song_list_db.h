// The default play list kept in "userdata.db" of the data folder, in the table song_lists: loaded
// into the list manager when the default page starts, written back when it goes.
#pragma once

#include <mutex>
#include <string>

#include "interfaces/player.h"
#include "platform/atl/atlbase.h"
#include "vireola/list_db.h"

// The key of the default play list.
inline constexpr char16_t kDefaultListKey[] = u"3C37D126-2F68-4C6D-9135-CF65A837CAFC";

// Creates the missing tables of the database at path (the file too), never dropping one; false
// when the database cannot be read or written.
bool EnsureSongListsDb(const std::u16string& path);

// The stored default list of one database file.
class CSongListStore {
public:
    explicit CSongListStore(std::u16string path) : m_path(std::move(path)) {}

    // Registers the stored default list with the manager and hands it out; without one (none
    // stored, or one that cannot be read or has another key) a new empty list under the default key
    // is created in the manager, and that creation's result is returned. A damaged file (no
    // database, a damaged page, a list text that does not read, a table of another shape, something
    // other than a file in its place) is moved aside first (MovedAside()), and the store is written
    // anew from then on. E_POINTER for a null out.
    HRESULT LoadDefaultList(IListManager* manager, ISongList** list);
    // Replaces the stored default list by this one in one transaction, waiting up to kListDbBusyMs
    // for a lock. After a load that could not reach what is stored, the store is read again first:
    // its songs are put before the list's (PutSongsFirst), or, damaged, it is moved aside; S_FALSE,
    // with nothing written, while it still cannot be read (so it is never lost). E_FAIL when a step
    // fails (the stored list then stays as it was); E_INVALIDARG for a null list. A save that does not
    // store the list leaves the mark that the next load reports (UnsavedBefore); one that stores it
    // clears it. Any thread; saves run one at a time.
    HRESULT SaveDefaultList(ISongList* list);

    ListDbRead LastRead() const;
    // Where the last damaged file was put (by the load, or by a save that read the store again);
    // empty when the load put none aside.
    std::u16string MovedAside() const;
    // Whether the last load found that changes of an earlier run could not be stored.
    bool UnsavedBefore() const;

private:
    // The stored default list as a list outside the manager; null when there is none or it cannot be
    // read or is not the default list. m_read tells whether a row was found, m_damaged whether the
    // file is damaged.
    CComPtr<ISongList> ReadStoredList(IListManager* manager);
    // ReadStoredList, with a damaged file moved aside.
    CComPtr<ISongList> Read(IListManager* manager);
    HRESULT Save(ISongList* list);

    const std::u16string m_path;
    mutable std::mutex m_mutex;
    ListDbRead m_read = ListDbRead::NotRead;
    bool m_damaged = false;
    bool m_unsavedBefore = false;
    std::u16string m_movedAside;
};

// Puts the songs of `from` before those of `list`, in parts of kSongsPerPart songs from the last part
// on, so that the list is never held long and its songs keep their order after them.
inline constexpr LONG kSongsPerPart = 1000;
HRESULT PutSongsFirst(ISongList* list, ISongList* from);

// The program's store: GetDataFolder() + "userdata.db".
CSongListStore& ProgramSongListStore();
HRESULT LoadDefaultList(IListManager* manager, ISongList** list);
HRESULT SaveDefaultList(ISongList* list);
