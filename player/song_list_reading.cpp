// Reading a play list's text: a text in the list's own form is read where it stands, song by song;
// any other goes through the XML parser.
#include <pugixml.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/utf.h"
#include "player/song_list.h"
#include "player/song_list_text.h"

namespace vireola::player {
namespace {

using namespace list_text;

// All text and CDATA children joined, so a split section reads back whole.
std::string NodeText(const pugi::xml_node& node) {
    std::string text;
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
    return text;
}

// The start of a list's text in the form SaveToXML writes: its name, and the rest of the text (its
// songs' texts as they stand, then the end). Nothing for any other text, which the parser then reads.
struct OwnListHead {
    std::string_view name;
    std::string_view songs;
};

std::optional<OwnListHead> ReadOwnListHead(std::string_view text) {
    if (!text.starts_with(kListOpen))
        return std::nullopt;
    text.remove_prefix(kListOpen.size());
    OwnListHead head;
    if (!text.starts_with("</name>")) {
        // One CDATA section, as the list writes a name without "]]>".
        const size_t end = text.find("]]></name>");
        if (!text.starts_with(kCdata) || end == std::string_view::npos)
            return std::nullopt;
        head.name = text.substr(kCdata.size(), end - kCdata.size());
        if (HasCrOrNul(head.name) || head.name.find("]]>") != std::string_view::npos)
            return std::nullopt;
        text.remove_prefix(end + 3);
    }
    head.songs = text.substr(std::string_view("</name>").size());
    return head;
}

// Makes song records from one class object: a lookup per song would cost more than reading it.
class SongMaker {
public:
    SongMaker() {
        CoGetClassObject(CLSID_SongInfo, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                         reinterpret_cast<void**>(&factory_));
    }
    CComPtr<ISongInfo> operator()() const {
        CComPtr<ISongInfo> made;
        if (factory_)
            factory_->CreateInstance(nullptr, IID_ISongInfo, reinterpret_cast<void**>(&made));
        return made;
    }

private:
    CComPtr<IClassFactory> factory_;
};

// Reads the songs at the start of `rest` that read as records where they stand (each tells where it
// ends), moving `rest` past them; false when one does not (a record in another form, or cut short).
bool TakeOwnSongs(std::string_view& rest, const SongMaker& make, std::vector<CComPtr<ISongInfo>>& songs) {
    while (rest.starts_with(kSongOpen)) {
        CComPtr<ISongInfo> song = make();
        CComQIPtr<ISongRecordUtf8> record(song);
        ULONG used = 0;
        if (!record || record->LoadRecordFromXMLUtf8(rest.data(), ULONG(rest.size()), &used) != S_OK ||
            used > rest.size())
            return false;
        songs.push_back(std::move(song));
        rest.remove_prefix(used);
    }
    return true;
}

// Whether what follows the songs is the list's end, maybe after blanks.
bool IsOwnListEnd(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text == kListClose;
}

}  // namespace

HRESULT CSongList::LoadFromXML(LPCWSTR xml) {
    if (!xml || !*xml)
        return E_INVALIDARG;
    const std::string utf8 = Utf16ToUtf8(xml);
    return LoadFromXMLUtf8(utf8.data(), static_cast<ULONG>(utf8.size()));
}

HRESULT CSongList::LoadFromXMLUtf8(const char* xml, ULONG length) {
    if (!xml || !length)
        return E_INVALIDARG;
    const std::string_view text(xml, length);
    const SongMaker make;
    auto read = [&make](std::string_view song) -> CComPtr<ISongInfo> {
        CComPtr<ISongInfo> made = make();
        HRESULT hr = E_NOINTERFACE;
        if (!made)
            return nullptr;
        if (CComQIPtr<IPersistXMLUtf8> narrow = made)
            hr = narrow->LoadFromXMLUtf8(song.data(), static_cast<ULONG>(song.size()));
        else if (CComQIPtr<IPersistXML> wide = made)
            hr = wide->LoadFromXML(Utf8ToUtf16(song).c_str());
        return SUCCEEDED(hr) ? made : nullptr;
    };

    // Everything is read before the list is cleared, so a bad text leaves it as it was. A text in the
    // list's own form is read where it stands, each song reading its own record and telling where it
    // ends; any other text, or one with a song that does not read that way, goes through the parser.
    std::vector<CComPtr<ISongInfo>> songs;
    std::string name;
    std::optional<OwnListHead> own = ReadOwnListHead(text);
    if (own) {
        name = own->name;
        std::string_view rest = own->songs;
        if (!TakeOwnSongs(rest, make, songs) || !IsOwnListEnd(rest)) {
            songs.clear();
            own.reset();
        }
    }
    if (!own) {
        std::string copy(text);
        pugi::xml_document doc;
        if (!doc.load_buffer_inplace(copy.data(), copy.size(), pugi::parse_default, pugi::encoding_utf8))
            return E_INVALIDARG;
        pugi::xml_node nameNode;
        std::string printed;
        AppendWriter<std::string> writer(printed);
        for (pugi::xml_node list : doc.children("songlist")) {
            if (!nameNode)
                nameNode = list.child("name");
            for (pugi::xml_node node : list.children("song_info")) {
                printed.clear();
                node.print(writer, "\t", pugi::format_indent);
                if (CComPtr<ISongInfo> song = read(printed))
                    songs.push_back(song);
            }
        }
        name = nameNode ? NodeText(nameNode) : std::string();
    }

    TakeReadSongs(songs, name);
    return S_OK;
}

HRESULT CSongList::LoadPieceFromXMLUtf8(const char* xml, ULONG length, BOOL first, BOOL last, ULONG* used) {
    if ((!xml && length) || !used)
        return E_INVALIDARG;
    *used = 0;
    std::unique_ptr<PieceReading> reading;
    {
        ObjectLock lock(this);
        reading = std::move(pieces_);
    }
    if (first || !reading)
        reading = std::make_unique<PieceReading>();
    std::string_view text(xml ? xml : "", length);
    const std::string_view piece = text;
    if (!reading->headRead) {
        std::optional<OwnListHead> head = ReadOwnListHead(text);
        if (!head) {
            // Too little yet to tell, or not the list's own form.
            const bool cutShort =
                text.size() < kListOpen.size()
                    ? kListOpen.starts_with(text)
                    : text.starts_with(kListOpen) && text.find("</name>") == std::string_view::npos;
            if (last || !cutShort)
                return S_FALSE;
            ObjectLock lock(this);
            pieces_ = std::move(reading);
            return S_OK;
        }
        reading->headRead = true;
        reading->name = head->name;
        text = head->songs;
    }
    const SongMaker make;
    if (!TakeOwnSongs(text, make, reading->songs)) {
        // A record cut by the piece's end comes whole in the next; one that ended here and did not read
        // is in another form.
        if (last || text.find(kSongClose) != std::string_view::npos)
            return S_FALSE;
    } else if (last) {
        if (!IsOwnListEnd(text))
            return S_FALSE;
        TakeReadSongs(reading->songs, reading->name);
        *used = length;
        return S_OK;
    } else if (!kSongOpen.starts_with(text.substr(0, kSongOpen.size())) &&
               !kListClose.starts_with(text.substr(0, kListClose.size()))) {
        return S_FALSE;  // neither a song nor the list's end follows
    }
    *used = ULONG(piece.size() - text.size());
    ObjectLock lock(this);
    pieces_ = std::move(reading);
    return S_OK;
}

void CSongList::TakeReadSongs(std::vector<CComPtr<ISongInfo>>& songs, const std::string& name) {
    ObjectLock lock(this);
    key_.clear();
    RemoveAll();
    // Room for every song at once, and each handed over without touching it again (a count taken and
    // given back is a cache miss per song of a long list).
    table_.reserve(songs.size());
    for (size_t i = 0; i < songs.size(); ++i) {
        const bool last = i + 1 == songs.size();
        Place(std::move(songs[i]), static_cast<LONG>(order_.size()), last ? Event::Fire : Event::Quiet,
              nullptr, nullptr);
    }
    songs.clear();
    key_ = Utf8ToUtf16(name);
}

}  // namespace vireola::player
