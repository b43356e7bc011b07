// The download page's lists in "DownloadLists.db" of the data folder: the downloading and the
// downloaded list, each one row of XML text in the table download_lists, and the page last shown.
// Also the XML texts of the lists and of their items.
#pragma once

#include <string>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"
#include "vireola/list_db.h"

// What the download view keeps: the item texts of both lists in order, and the page shown (0 the
// downloaded list, 1 the downloading list).
struct DownloadLists {
    int pageIndex = 0;
    std::vector<std::u16string> downloading;
    std::vector<std::u16string> downloaded;
    bool operator==(const DownloadLists&) const = default;
};

// Creates the missing tables of the database at path (the file too), never dropping one; false
// when the database cannot be read or written.
bool EnsureDownloadListsDb(const std::u16string& path);

class CDownloadListsDb {
public:
    explicit CDownloadListsDb(std::u16string path) : m_path(std::move(path)) {}

    // Empty lists and page 0 when there is no file or nothing stored, or what cannot be read. A later
    // row of a list replaces an earlier one; an item that does not parse is left out. A damaged file
    // (no database, a damaged page, a list text that does not parse, a table of another shape,
    // something other than a file in its place) is moved aside (MovedAside()) and the lists are
    // stored anew from then on.
    void LoadDownloadLists(DownloadLists* lists);
    // After a load that could not reach what is stored (LastRead() Failed): reads it again as the load
    // does. S_OK when it was read now (*lists what is stored, empty when the file was damaged and moved
    // aside), E_FAIL when it still cannot be read, S_FALSE when it needs no reading again.
    HRESULT ReadAgain(DownloadLists* lists);
    // Writes the three rows in one transaction, waiting up to kListDbBusyMs for a lock. S_FALSE,
    // with nothing written, while what is stored could not be read; E_FAIL when a step fails (the
    // stored rows then stay as they were). A save that does not store the lists leaves the mark that
    // the next load reports (UnsavedBefore); one that stores them clears it.
    HRESULT SaveDownloadLists(const DownloadLists& lists);

    ListDbRead LastRead() const { return m_read; }
    // Where the last load (or ReadAgain) put a damaged file; empty when it put none aside.
    const std::u16string& MovedAside() const { return m_movedAside; }
    // Whether the last load found that changes of an earlier run could not be stored.
    bool UnsavedBefore() const { return m_unsavedBefore; }

private:
    void ReadDownloadLists(DownloadLists* lists, bool* damaged);
    // ReadDownloadLists, with a damaged file moved aside.
    void Read(DownloadLists* lists);
    HRESULT Save(const DownloadLists& lists);

    std::u16string m_path;
    ListDbRead m_read = ListDbRead::NotRead;
    std::u16string m_movedAside;
    bool m_unsavedBefore = false;
};

// The page-index text; reading gives 0 or 1 (0 for anything else).
std::u16string MakeSelectRowXml(int pageIndex);
int ReadSelectRowXml(const std::u16string& xml);

// A list text of the item texts in order (each item's element written again, indented with tabs);
// an item that does not parse is left out.
std::u16string MakeDownloadListXml(const std::vector<std::u16string>& items);
// The item texts of a list text; false, with no items, when the text does not parse.
bool ReadDownloadListXml(const std::u16string& xml, std::vector<std::u16string>* items);

// Item texts; songXml is a song record's XML (its song_info element becomes a child of item).
std::u16string MakeDownloadingItemXml(LONG state, ULONG percentage, LONG lyricState,
                                      const std::u16string& songXml);
std::u16string MakeDownloadedItemXml(const std::u16string& downloadTime, const std::u16string& songXml);

// Reads the fields of a downloading item into the given ones: a state other than 5 (completed)
// becomes 1 (stopped), a lyric state other than 4 becomes 0; a missing or unreadable value leaves its
// field as it was. False when the text does not parse.
bool ReadDownloadingItemXml(const std::u16string& xml, LONG* state, ULONG* percentage, LONG* lyricState);
// The date of a downloaded item replaces *downloadTime when the element is there.
bool ReadDownloadedItemXml(const std::u16string& xml, std::u16string* downloadTime);
