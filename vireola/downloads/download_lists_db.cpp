/*
 * Stores the two download lists and the shown page as rows of XML text in an SQLite table, and
 * reads them back. A load runs through ReadDownloadLists, which sets m_read and reports damage,
 * and Read then moves a damaged file aside. m_read ties loading to saving: while it is Failed,
 * Save writes nothing, so rows that could not be read are not overwritten. The free functions
 * build and parse the XML with pugixml, converting between UTF-16 outside and UTF-8 inside.
 */
#include "vireola/downloads/download_lists_db.h"

#include <sys/stat.h>

#include <charconv>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <sstream>

#include "platform/base/utf.h"

namespace {

constexpr const char* kVersionRows[] = {"insert into db_version(version_str) values('1.0');"};
constexpr const char* kTypeRows[] = {
    "insert into download_list_type(list_type_id, list_type_name) values('1', 'DownloadManage');",
    "insert into download_list_type(list_type_id, list_type_name) values('2', 'Downloading');",
    "insert into download_list_type(list_type_id, list_type_name) values('3', 'Downloaded');",
};
// Each statement says "if not exists", so running it against a database that has the table leaves
// that table and its rows alone. Rows of download_lists are read in list_id order, which decides
// between rows of the same name.
constexpr ListDbTable kTables[] = {
    {"db_version", "CREATE TABLE if not exists db_version (version_str text);", kVersionRows},
    {"download_list_type",
     "CREATE TABLE if not exists download_list_type (list_type_id int, list_type_name text);", kTypeRows},
    {"download_lists",
     "CREATE TABLE if not exists download_lists (list_id INTEGER PRIMARY KEY AUTOINCREMENT, list_type int, "
     "list_name text, list_content text);",
     {}},
};

// The save writes these as list_name and the load looks the rows up by them, not by list_type.
// Changing one makes rows stored under the old name invisible to the load.
constexpr char16_t kPageName[] = u"DownloadManage";
constexpr char16_t kDownloadingName[] = u"Downloading";
constexpr char16_t kDownloadedName[] = u"Downloaded";

// An empty text counts as unreadable, so a null list_content, which the load turns into an empty
// string, fails here as well.
bool Parse(const std::u16string& xml, pugi::xml_document* doc) {
    return !xml.empty() && doc->load_string(vireola::Utf16ToUtf8(xml).c_str());
}

std::u16string PrintIndented(const pugi::xml_node& node) {
    std::ostringstream out;
    node.print(out, "\t", pugi::format_indent);
    return vireola::Utf8ToUtf16(out.str());
}

// The text of the element (its CDATA sections and text joined); nothing when the element is missing.
std::optional<std::string> ValueAt(const pugi::xml_document& doc, const char* path) {
    // Takes the first element that matches the XPath; without a match the node is empty and tests
    // false.
    pugi::xml_node node = doc.select_node(path).node();
    if (!node)
        return std::nullopt;
    // An element that is there but holds no text gives an empty string, not nullopt. ReadNumber
    // treats both as missing, while ReadDownloadedItemXml takes the empty text over.
    std::string text;
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
    return text;
}

// Writes *value only after a successful conversion, so whatever default the caller put there
// survives a missing or unreadable number.
template <class T>
bool ReadNumber(const pugi::xml_document& doc, const char* path, T* value) {
    std::optional<std::string> text = ValueAt(doc, path);
    if (!text || text->empty())
        return false;
    T parsed{};
    // Conversion stops at the first character that does not belong to the number: "12x" gives 12.
    // A leading blank or a value too large for T is an error, and so is a minus sign when T is
    // unsigned.
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), parsed);
    if (error != std::errc())
        return false;
    *value = parsed;
    return true;
}

std::u16string Number(long long value) {
    return vireola::Utf8ToUtf16(std::to_string(value));
}

// CDATA content with any "]]>" split across two sections.
std::u16string Cdata(const std::u16string& text) {
    std::u16string out = u"<![CDATA[";
    for (size_t at = 0;;) {
        size_t end = text.find(u"]]>", at);
        if (end == std::u16string::npos)
            return out + text.substr(at) + u"]]>";
        // "a]]>b" becomes "<![CDATA[a]]]]><![CDATA[>b]]>": the first section holds "a]]", the
        // second ">b". ValueAt joins the sections, which gives the original text back.
        out += text.substr(at, end - at) + u"]]]]><![CDATA[>";
        at = end + 3;
    }
}

}  // namespace

bool EnsureDownloadListsDb(const std::u16string& path) {
    CListDb db(path);
    return EnsureListDbTables(db.Handle(), kTables);
}

void CDownloadListsDb::LoadDownloadLists(DownloadLists* lists) {
    // Set by this load alone; ReadAgain leaves the value as it is.
    m_unsavedBefore = TakeListDbUnsavedMark(m_path);
    m_movedAside.clear();
    Read(lists);
}

void CDownloadListsDb::Read(DownloadLists* lists) {
    bool damaged = false;
    ReadDownloadLists(lists, &damaged);
    if (!damaged)
        return;
    // Kept aside where the user can find it; the lists of this run are stored anew.
    *lists = DownloadLists{};
    m_movedAside = MoveListDbAside(m_path);
    // Once the file has been moved, nothing of it stands in the way and the next save may create a
    // new store. If the move failed, Failed keeps Save from writing into the damaged file.
    m_read = m_movedAside.empty() ? ListDbRead::Failed : ListDbRead::NothingYet;
}

HRESULT CDownloadListsDb::ReadAgain(DownloadLists* lists) {
    *lists = DownloadLists{};
    // Before the first load m_read is NotRead, so this gives S_FALSE then too. *lists has been
    // emptied in either case.
    if (m_read != ListDbRead::Failed)
        return S_FALSE;
    m_movedAside.clear();
    Read(lists);
    return m_read == ListDbRead::Failed ? E_FAIL : S_OK;
}

void CDownloadListsDb::ReadDownloadLists(DownloadLists* lists, bool* damaged) {
    *lists = DownloadLists{};
    // m_read is set ahead of each stage to what an early return there should mean: NothingYet
    // until something is found at the path, Failed from then until the rows are in.
    m_read = ListDbRead::NothingYet;
    struct stat info;
    if (::stat(vireola::Utf16ToUtf8(m_path).c_str(), &info) != 0)
        return;
    m_read = ListDbRead::Failed;
    if (!S_ISREG(info.st_mode)) {
        *damaged = true;  // never a store
        return;
    }
    CListDb db(m_path);
    // Asks the connection for its latest error, so it has to run before another call on the handle
    // replaces that error. An error that ListDbDamaged does not count as damage leaves *damaged
    // false: the file stays where it is and ReadAgain can try once more.
    auto failed = [&] { *damaged = db.IsOpen() && ListDbDamaged(sqlite3_extended_errcode(db.Handle())); };
    sqlite3_stmt* stmt = nullptr;
    if (!db.IsOpen() ||
        sqlite3_prepare_v2(db.Handle(),
                           "select count(*) from sqlite_master where type='table' and name='download_lists';",
                           -1, &stmt, nullptr) != SQLITE_OK)
        return failed();
    // A count gives exactly one row even when it is 0, so anything but SQLITE_ROW is an error and
    // not an absent table.
    const int catalogue = sqlite3_step(stmt);
    const bool hasTable = catalogue == SQLITE_ROW && sqlite3_column_int(stmt, 0) > 0;
    // Finalizing a statement whose step failed keeps that step's error on the connection, so
    // failed() below still sees it.
    sqlite3_finalize(stmt);
    if (catalogue != SQLITE_ROW)
        return failed();
    if (!hasTable) {
        m_read = ListDbRead::NothingYet;  // made again by the next save
        return;
    }
    // A table of another shape is never the program's store: it could neither be read nor written.
    switch (ListDbTableFits(db.Handle(), "download_lists")) {
        case ListDbSchema::Fits:
            break;
        case ListDbSchema::Foreign:
            *damaged = true;
            return;
        case ListDbSchema::Unknown:
            return failed();
    }
    if (sqlite3_prepare_v2(db.Handle(),
                           "select list_name, list_content from download_lists order by list_id;", -1, &stmt,
                           nullptr) != SQLITE_OK)
        return failed();
    // Rows arrive in list_id order and assignment overwrites: with "Downloading" stored under ids
    // 2 and 5, the text of id 5 is kept.
    std::map<std::u16string, std::u16string> texts;
    int step;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
        // SQLite owns these buffers and may reuse them at the next step, so the texts are copied
        // into the map within the same round.
        auto* name = static_cast<const char16_t*>(sqlite3_column_text16(stmt, 0));
        auto* content = static_cast<const char16_t*>(sqlite3_column_text16(stmt, 1));
        if (name)
            texts[name] = content ? content : u"";
    }
    sqlite3_finalize(stmt);
    // An error in the middle of the scan drops the rows gathered so far; *lists is still empty
    // here, so no partial result gets out.
    if (step != SQLITE_DONE)
        return failed();

    m_read = texts.empty() ? ListDbRead::NothingYet : ListDbRead::Read;
    // A list without a row stays empty and is no damage; a row whose text does not parse is. Read
    // then empties both lists, even if the other one was read well.
    for (auto [name, list] :
         {std::pair{kDownloadingName, &lists->downloading}, std::pair{kDownloadedName, &lists->downloaded}}) {
        auto found = texts.find(name);
        if (found != texts.end() && !ReadDownloadListXml(found->second, list)) {
            m_read = ListDbRead::Failed;  // a list text that does not read
            *damaged = true;
        }
    }
    // An unreadable page text gives page 0 and does not count as damage, since no list is lost
    // with it.
    auto page = texts.find(kPageName);
    if (page != texts.end())
        lists->pageIndex = ReadSelectRowXml(page->second);
}

HRESULT CDownloadListsDb::SaveDownloadLists(const DownloadLists& lists) {
    // S_OK clears the mark and E_FAIL sets it. S_FALSE sets it when either list has items; with
    // both empty the mark stays as it was, and a changed pageIndex alone does not set it.
    const HRESULT hr = Save(lists);
    // Lists that were never read and hold nothing of this run lose nothing.
    if (hr != S_FALSE || !lists.downloading.empty() || !lists.downloaded.empty())
        MarkListDbUnsaved(m_path, hr != S_OK);
    return hr;
}

HRESULT CDownloadListsDb::Save(const DownloadLists& lists) {
    if (m_read == ListDbRead::Failed)
        return S_FALSE;
    // Needed on each save, because a load that found no file or no table, or moved the file aside,
    // leaves the tables to be created here.
    if (!EnsureDownloadListsDb(m_path))
        return E_FAIL;
    CListDb db(m_path);
    if (!db.IsOpen() || !ListDbBeginTransaction(db.Handle()))
        return E_FAIL;
    // The numbers 1 to 3 and their names match the rows in kTypeRows. The chain stops at the first
    // failure and commits last, so a failed step leads to the rollback, which also undoes rows
    // already replaced.
    if (ReplaceListRow(db.Handle(), "download_lists", 1, kPageName, MakeSelectRowXml(lists.pageIndex)) &&
        ReplaceListRow(db.Handle(), "download_lists", 2, kDownloadingName,
                       MakeDownloadListXml(lists.downloading)) &&
        ReplaceListRow(db.Handle(), "download_lists", 3, kDownloadedName,
                       MakeDownloadListXml(lists.downloaded)) &&
        ListDbCommitTransaction(db.Handle()))
        return S_OK;
    ListDbRollbackTransaction(db.Handle());
    return E_FAIL;
}

std::u16string MakeSelectRowXml(int pageIndex) {
    return u"<?xml version='1.0'?><select_row version='1.0'><![CDATA[" + Number(pageIndex) +
           u"]]></select_row>";
}

int ReadSelectRowXml(const std::u16string& xml) {
    pugi::xml_document doc;
    int page = 0;
    if (!Parse(xml, &doc) || !ReadNumber(doc, "/select_row", &page) || (page != 0 && page != 1))
        return 0;
    return page;
}

std::u16string MakeDownloadListXml(const std::vector<std::u16string>& items) {
    std::u16string body;
    for (const std::u16string& item : items) {
        pugi::xml_document doc;
        // An item text starts with its own XML declaration, which must not stand inside the list.
        // Writing just the document element leaves it out.
        if (Parse(item, &doc) && doc.document_element())
            body += PrintIndented(doc.document_element());
    }
    return u"<?xml version='1.0'?><list version='1.0'>" + body + u"</list>";
}

bool ReadDownloadListXml(const std::u16string& xml, std::vector<std::u16string>* items) {
    items->clear();
    pugi::xml_document doc;
    if (!Parse(xml, &doc))
        return false;
    // A text that parses but has another root element matches nothing and gives true with no
    // items. The texts returned carry no XML declaration; Parse accepts them with or without one.
    for (const pugi::xpath_node& item : doc.select_nodes("/list/item"))
        items->push_back(PrintIndented(item.node()));
    return true;
}

std::u16string MakeDownloadingItemXml(LONG state, ULONG percentage, LONG lyricState,
                                      const std::u16string& songXml) {
    // songXml goes in as markup, not escaped. Song text that is not well formed can make the whole
    // item unparseable, and MakeDownloadListXml would then leave it out.
    return u"<?xml version='1.0'?><item version='1.0'><state><![CDATA[" + Number(state) +
           u"]]></state><percentage><![CDATA[" + Number(percentage) +
           u"]]></percentage><lyric_state><![CDATA[" + Number(lyricState) + u"]]></lyric_state>" + songXml +
           u"</item> ";
}

std::u16string MakeDownloadedItemXml(const std::u16string& downloadTime, const std::u16string& songXml) {
    // The time is free text and may hold "]]>", hence Cdata; the numbers of a downloading item
    // cannot, so they are wrapped directly.
    return u"<?xml version='1.0'?><item version='1.0'><download_time>" + Cdata(downloadTime) +
           u"</download_time>" + songXml + u"</item> ";
}

bool ReadDownloadingItemXml(const std::u16string& xml, LONG* state, ULONG* percentage, LONG* lyricState) {
    pugi::xml_document doc;
    if (!Parse(xml, &doc))
        return false;
    // A stored 3 ends as 1 and a stored 5 stays 5. When the element is missing, the test stops at
    // ReadNumber and the caller's own state is not forced to 1.
    if (ReadNumber(doc, "/item/state", state) && *state != 5)
        *state = 1;
    ReadNumber(doc, "/item/percentage", percentage);
    if (ReadNumber(doc, "/item/lyric_state", lyricState) && *lyricState != 4)
        *lyricState = 0;
    return true;
}

bool ReadDownloadedItemXml(const std::u16string& xml, std::u16string* downloadTime) {
    pugi::xml_document doc;
    if (!Parse(xml, &doc))
        return false;
    if (std::optional<std::string> date = ValueAt(doc, "/item/download_time"))
        *downloadTime = vireola::Utf8ToUtf16(*date);
    return true;
}
