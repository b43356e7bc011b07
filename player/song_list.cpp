#include "player/song_list.h"

#include <pugixml.hpp>

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/base/utf.h"
#include "player/com_text.h"
#include "player/play_mode.h"

namespace vireola::player {
namespace {

// Song keys are unique among the songs alive in the process. Addresses do not fit in 32 bits here,
// so keys come from a counter that skips 0, -1 and keys still in use.
class KeyPool {
public:
    LONG Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (;;) {
            next_ = next_ == 0x7FFFFFFF ? 1 : next_ + 1;
            if (live_.insert(next_).second)
                return next_;
        }
    }
    void Give(LONG key) {
        std::lock_guard<std::mutex> lock(mutex_);
        live_.erase(key);
    }

private:
    std::mutex mutex_;
    LONG next_ = 0;
    std::unordered_set<LONG> live_;
};

KeyPool& Keys() {
    static KeyPool* pool = new KeyPool;  // outlives every list, also at process exit
    return *pool;
}

bool IsSameSong(ISongInfo* a, ISongInfo* b) {
    SongFileSourceEnum sa = FILE_SOURCE_UNKNOWN, sb = FILE_SOURCE_UNKNOWN;
    a->get_SongFileSource(&sa);
    b->get_SongFileSource(&sb);
    if (sa != sb)
        return false;
    LPWSTR ta = nullptr, tb = nullptr;
    if (sa == FILE_SOURCE_LOCAL) {
        a->get_LocalFilePath(&ta);
        b->get_LocalFilePath(&tb);
    } else if (sa == FILE_SOURCE_HTTP) {
        a->get_SongID(&ta);
        b->get_SongID(&tb);
    } else {
        return false;
    }
    return TakeTaskText(ta) == TakeTaskText(tb);
}

// A CDATA section holding `text`; a "]]>" inside is split over two sections so the document stays
// well-formed.
std::u16string Cdata(std::u16string_view text) {
    std::u16string out = u"<![CDATA[";
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, 3) == u"]]>") {
            out += u"]]]]><![CDATA[>";
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out + u"]]>";
}

// All text and CDATA children joined, so a split section reads back whole.
std::string NodeText(const pugi::xml_node& node) {
    std::string text;
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
    return text;
}

// Text in task memory, grown by doubling: a large block is moved by remapping, not copied. It has the
// few members of a string that the list's writers use.
template <class Char>
class TaskBuffer {
public:
    TaskBuffer() = default;
    TaskBuffer(const TaskBuffer&) = delete;
    TaskBuffer& operator=(const TaskBuffer&) = delete;
    ~TaskBuffer() { CoTaskMemFree(text_); }

    size_t size() const { return size_; }
    TaskBuffer& operator+=(std::basic_string_view<Char> part) {
        if (Char* room = Extend(part.size()))
            std::copy(part.begin(), part.end(), room);
        return *this;
    }
    // Room for `count` more characters at the end, which the caller fills; null when memory is short.
    Char* Extend(size_t count) {
        if (!Reserve(count))
            return nullptr;
        size_ += count;
        return text_ + size_ - count;
    }
    TaskBuffer& operator+=(Char c) { return *this += std::basic_string_view<Char>(&c, 1); }
    // Only ever shortens: takes back what was appended since `size`.
    void resize(size_t size) { size_ = std::min(size, size_); }
    // The terminated text, or null after a failed allocation.
    Char* Detach(size_t* length = nullptr) {
        if (failed_ || !Reserve(0)) {
            CoTaskMemFree(text_);
            text_ = nullptr;
            return nullptr;
        }
        text_[size_] = 0;
        if (length)
            *length = size_;
        return std::exchange(text_, nullptr);
    }

private:
    // Room for `more` characters and the terminator.
    bool Reserve(size_t more) {
        if (failed_)
            return false;
        if (size_ + more + 1 <= capacity_)
            return true;
        size_t capacity = capacity_ ? capacity_ : 4096;
        while (capacity < size_ + more + 1)
            capacity *= 2;
        auto* grown = static_cast<Char*>(CoTaskMemRealloc(text_, capacity * sizeof(Char)));
        if (!grown) {
            failed_ = true;
            return false;
        }
        text_ = grown;
        capacity_ = capacity;
        return true;
    }

    Char* text_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool failed_ = false;
};

// Runs of ASCII are widened in place; others go through the converter (they hold no ASCII byte, so a
// run never splits a character).
void AppendWidened(TaskBuffer<WCHAR>& out, std::string_view utf8) {
    std::u16string part;
    for (size_t i = 0; i < utf8.size();) {
        size_t end = i;
        const bool ascii = static_cast<unsigned char>(utf8[i]) < 0x80;
        while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) < 0x80) == ascii)
            ++end;
        if (ascii) {
            if (WCHAR* room = out.Extend(end - i))
                std::copy(utf8.begin() + i, utf8.begin() + end, room);
        } else {
            part.clear();
            AppendUtf8AsUtf16(part, utf8.substr(i, end - i));
            out += part;
        }
        i = end;
    }
}

// Appends what the XML printer writes straight to the text the caller keeps: a stream per song costs
// more than the printing itself.
template <class Text>
struct AppendWriter : pugi::xml_writer {
    Text& text;
    explicit AppendWriter(Text& out) : text(out) {}
    void write(const void* data, size_t size) override {
        text += std::string_view(static_cast<const char*>(data), size);
    }
};

constexpr std::string_view kSongOpen = "<song_info version=\"2.0\">\n", kSongClose = "</song_info>\n";
constexpr std::string_view kCdata = "<![CDATA[";

// The length of the field lines at the start of `rest` in the form song records write, each
// `<name><![CDATA[value]]></name>` and a line feed, maybe after `indent`: a value in one section,
// holding no character the parser would change (a carriage return) or stop at (a null). Nothing
// when anything else comes before the end mark `close`; `lines` gets each line without its indent.
template <class Line>
std::optional<size_t> FieldLines(std::string_view rest, std::string_view indent, std::string_view close,
                                 Line line) {
    size_t at = 0;
    // True when `part` stands at `at + offset`.
    auto has = [&](size_t offset, std::string_view part) {
        return at + offset <= rest.size() && rest.substr(at + offset, part.size()) == part;
    };
    while (!has(0, close)) {
        if (!has(0, indent) || at + indent.size() >= rest.size())
            return std::nullopt;
        at += indent.size();
        size_t nameEnd = 1;
        while (at + nameEnd < rest.size() &&
               ((rest[at + nameEnd] >= 'a' && rest[at + nameEnd] <= 'z') || rest[at + nameEnd] == '_'))
            ++nameEnd;
        const std::string_view name = rest.substr(at + 1, nameEnd - 1);
        if (!has(0, "<") || name.empty() || !has(nameEnd, ">") || !has(nameEnd + 1, kCdata))
            return std::nullopt;
        const size_t valueStart = at + nameEnd + 1 + kCdata.size();
        const size_t valueEnd = rest.find("]]>", valueStart);
        if (valueEnd == std::string_view::npos)
            return std::nullopt;
        const std::string_view value = rest.substr(valueStart, valueEnd - valueStart);
        const size_t nameAgain = valueEnd + 5 - at;
        if (value.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos ||
            !has(valueEnd + 3 - at, "</") || !has(nameAgain, name) || !has(nameAgain + name.size(), ">\n"))
            return std::nullopt;
        const size_t lineEnd = at + nameAgain + name.size() + 2;
        line(rest.substr(at, lineEnd - at));
        at = lineEnd;
    }
    return at;
}

// Appends a song text in the form song records write as the printer would give it: each field
// indented by a tab. False, with nothing appended, for any other text, which is then printed.
template <class Text>
bool AppendIndentedSong(std::string_view song, Text& out) {
    if (!song.starts_with(kSongOpen))
        return false;
    const size_t mark = out.size();
    out += kSongOpen;
    const auto fields =
        FieldLines(song.substr(kSongOpen.size()), "", kSongClose, [&out](std::string_view line) {
            out += '\t';
            out += line;
        });
    if (!fields || kSongOpen.size() + *fields + kSongClose.size() != song.size()) {
        out.resize(mark);
        return false;
    }
    out += kSongClose;
    return true;
}

// The list's text in the form SaveToXML writes: its name, then its songs' texts as they stand (each
// field indented by a tab). Nothing for any other text, which the parser then reads.
struct OwnListText {
    std::string_view name;
    std::vector<std::string_view> songs;
};

constexpr std::string_view kListOpen = "<?xml version='1.0'?><songlist version='1.0'><name>",
                           kListClose = "</songlist>";

std::optional<OwnListText> ReadOwnListText(std::string_view text) {
    if (!text.starts_with(kListOpen))
        return std::nullopt;
    text.remove_prefix(kListOpen.size());
    OwnListText list;
    if (!text.starts_with("</name>")) {
        // One CDATA section, as the list writes a name without "]]>".
        const size_t end = text.find("]]></name>");
        if (!text.starts_with(kCdata) || end == std::string_view::npos)
            return std::nullopt;
        list.name = text.substr(kCdata.size(), end - kCdata.size());
        if (list.name.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos ||
            list.name.find("]]>") != std::string_view::npos)
            return std::nullopt;
        text.remove_prefix(end + 3);
    }
    text.remove_prefix(std::string_view("</name>").size());
    while (text.starts_with(kSongOpen)) {
        const auto fields =
            FieldLines(text.substr(kSongOpen.size()), "\t", kSongClose, [](std::string_view) {});
        if (!fields)
            return std::nullopt;
        const size_t length = kSongOpen.size() + *fields + kSongClose.size();
        list.songs.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text != kListClose)
        return std::nullopt;
    return list;
}

}  // namespace

CSongList::~CSongList() {
    for (auto& entry : table_)
        Keys().Give(entry.first);
}

void CSongList::FireCountChange(LISTACTIOMTYPE action) {
    FireEach<ISongListEvents>([action](ISongListEvents* sink) { sink->OnSongCountChange(action); });
}

LONG CSongList::IndexOf(LONG key) const {
    LONG index = 0;
    for (LONG k : order_) {
        if (k == key)
            return index;
        ++index;
    }
    return -1;
}

LONG CSongList::FindSameSong(ISongInfo* song) const {
    for (const auto& entry : table_)
        if (IsSameSong(song, entry.second))
            return entry.first;
    return -1;
}

bool CSongList::Insert(ISongInfo* song, LONG index, Dup dup, Event event, LONG* songKey,
                       ISongInfo** outSong) {
    if (dup == Dup::Skip && song && FindSameSong(song) != -1)
        return false;
    LONG count = static_cast<LONG>(order_.size());
    if (!song || index < 0 || index > count)
        return false;
    CComPtr<ISongInfo> copy;
    if (FAILED(song->GetClone(&copy)) || !copy)
        return false;
    Place(copy, index, event, songKey, outSong);
    return true;
}

void CSongList::Place(CComPtr<ISongInfo> copy, LONG index, Event event, LONG* songKey, ISongInfo** outSong) {
    const LONG count = static_cast<LONG>(order_.size());
    LONG key = Keys().Take();
    bool tail = index == count && index != 0;
    if (index == count)
        order_.push_back(key);
    else
        order_.insert(std::next(order_.begin(), index), key);
    table_[key] = copy;
    if (songKey)
        *songKey = key;
    if (outSong)
        *outSong = copy.Detach();
    if (event == Event::Fire)
        FireCountChange(tail ? LIST_ADD_TAIL_ACTION : LIST_ADD_NOTTAIL_ACTION);
}

void CSongList::Erase(LONG key) {
    order_.remove(key);
    table_.erase(key);
    Keys().Give(key);
}

HRESULT CSongList::_InitListKey(LPCWSTR listKey) {
    ObjectLock lock(this);
    key_ = listKey ? listKey : u"";
    return S_OK;
}

HRESULT CSongList::GetListKey(LPWSTR* listKey) {
    ObjectLock lock(this);
    if (!listKey)
        return E_POINTER;
    *listKey = TaskCopy(key_);
    return S_OK;
}

HRESULT CSongList::AddSong(ISongInfo* newSong, LONG* songKey, ISongInfo** outNewSong) {
    ObjectLock lock(this);
    return Insert(newSong, static_cast<LONG>(order_.size()), Dup::Allow, Event::Fire, songKey, outNewSong)
               ? S_OK
               : E_FAIL;
}

HRESULT CSongList::AddSongToIndex(ISongInfo* newSong, LONG indexDes, LONG* songKey, ISongInfo** outNewSong) {
    ObjectLock lock(this);
    return Insert(newSong, indexDes, Dup::Allow, Event::Fire, songKey, outNewSong) ? S_OK : E_FAIL;
}

HRESULT CSongList::InsertArray(SAFEARRAY* infos, LONG indexDes, bool atEnd, Dup dup, LONG* songKey) {
    std::vector<CComPtr<IUnknown>> items;
    if (!ReadUnknowns(infos, &items))
        return E_INVALIDARG;
    ObjectLock lock(this);
    LONG countBefore = static_cast<LONG>(order_.size());
    for (size_t i = 0; i < items.size(); ++i) {
        CComQIPtr<ISongInfo> song(items[i]);
        bool last = i + 1 == items.size();
        // The no-duplicate tail form raises one event for the whole call, after it.
        Event event = last && !(dup == Dup::Skip && atEnd) ? Event::Fire : Event::Quiet;
        LONG index = atEnd ? static_cast<LONG>(order_.size()) : indexDes + static_cast<LONG>(i);
        LONG key = -1;
        bool inserted = Insert(song, index, dup, event, &key, nullptr);
        if (i == 0 && songKey)
            *songKey = inserted ? key : -1;
    }
    if (dup == Dup::Skip && atEnd && static_cast<LONG>(order_.size()) != countBefore)
        FireCountChange(LIST_ADD_TAIL_ACTION);
    return S_OK;
}

HRESULT CSongList::AddSongs(SAFEARRAY* infos, LONG* songKey) {
    return InsertArray(infos, 0, true, Dup::Allow, songKey);
}

HRESULT CSongList::AddSongsToIndex(SAFEARRAY* infos, LONG indexDes, LONG* songKey) {
    return InsertArray(infos, indexDes, false, Dup::Allow, songKey);
}

HRESULT CSongList::AddNoDuplicateSongs(SAFEARRAY* infos, LONG* songKey) {
    return InsertArray(infos, 0, true, Dup::Skip, songKey);
}

HRESULT CSongList::AddNoDuplicateSongsToIndex(SAFEARRAY* infos, LONG indexDes, LONG* songKey) {
    return InsertArray(infos, indexDes, false, Dup::Skip, songKey);
}

HRESULT CSongList::RemoveSongByKey(LONG songKey, ISongInfo** outOldSong) {
    ObjectLock lock(this);
    auto found = table_.find(songKey);
    if (found == table_.end())
        return E_INVALIDARG;
    if (outOldSong)
        *outOldSong = CComPtr<ISongInfo>(found->second).Detach();
    Erase(songKey);
    FireCountChange(LIST_REMOVE_ACTION);
    return S_OK;
}

HRESULT CSongList::RemoveSongByIndex(LONG songIndex, ISongInfo** outOldSong) {
    ObjectLock lock(this);
    if (songIndex < 0 || songIndex >= static_cast<LONG>(order_.size()))
        return E_INVALIDARG;
    return RemoveSongByKey(*std::next(order_.begin(), songIndex), outOldSong);
}

HRESULT CSongList::RemoveSongsByKey(SAFEARRAY* songKeys) {
    std::vector<LONG> keys;
    if (!ReadLongs(songKeys, &keys))
        return E_INVALIDARG;
    ObjectLock lock(this);
    // One pass over the order, however many keys: a removal can take every song of a long list.
    std::unordered_set<LONG> gone;
    for (LONG key : keys) {
        if (table_.erase(key)) {
            gone.insert(key);
            Keys().Give(key);
        }
    }
    if (gone.empty())
        return S_OK;
    order_.remove_if([&gone](LONG key) { return gone.count(key) != 0; });
    FireCountChange(LIST_REMOVE_ACTION);
    return S_OK;
}

HRESULT CSongList::RemoveAll() {
    ObjectLock lock(this);
    for (auto& entry : table_)
        Keys().Give(entry.first);
    table_.clear();
    order_.clear();
    FireCountChange(LIST_REMOVE_ACTION);
    return S_OK;
}

HRESULT CSongList::RemoveErrorSongs() {
    ObjectLock lock(this);
    std::vector<LONG> bad;
    for (LONG key : order_) {
        SongFileStatusEnum status = FILE_STATUS_OK;
        table_[key]->get_SongFileStatus(&status);
        if (status != FILE_STATUS_OK)
            bad.push_back(key);
    }
    for (LONG key : bad)
        Erase(key);
    if (!bad.empty())
        FireCountChange(LIST_REMOVE_ACTION);
    return S_OK;
}

HRESULT CSongList::RemoveDuplicateSongs() {
    ObjectLock lock(this);
    // Keeps the first of each group in list order.
    std::vector<LONG> kept, doomed;
    for (LONG key : order_) {
        bool dup = false;
        for (LONG k : kept)
            if (IsSameSong(table_[key], table_[k])) {
                dup = true;
                break;
            }
        (dup ? doomed : kept).push_back(key);
    }
    for (LONG key : doomed)
        Erase(key);
    if (!doomed.empty())
        FireCountChange(LIST_REMOVE_ACTION);
    return S_OK;
}

HRESULT CSongList::GetCount(LONG* count) {
    ObjectLock lock(this);
    if (!count || order_.size() != table_.size())
        return E_FAIL;
    *count = static_cast<LONG>(order_.size());
    return S_OK;
}

HRESULT CSongList::GetSongByKey(LONG songKey, LONG* songIndex, ISongInfo** outSong) {
    ObjectLock lock(this);
    auto found = table_.find(songKey);
    if (found == table_.end() || !songIndex)
        return E_INVALIDARG;
    *songIndex = IndexOf(songKey);
    if (outSong)
        *outSong = CComPtr<ISongInfo>(found->second).Detach();
    return S_OK;
}

HRESULT CSongList::GetSongByIndex(LONG songIndex, LONG* songKey, ISongInfo** outSong) {
    ObjectLock lock(this);
    if (songIndex < 0 || songIndex >= static_cast<LONG>(order_.size()))
        return E_INVALIDARG;
    LONG key = *std::next(order_.begin(), songIndex);
    if (songKey)
        *songKey = key;
    if (outSong)
        *outSong = CComPtr<ISongInfo>(table_[key]).Detach();
    return S_OK;
}

HRESULT CSongList::GetAllSongs(SAFEARRAY** songInfos, SAFEARRAY** keys) {
    ObjectLock lock(this);
    // Null arrays for an empty list, so callers never read unwritten out-parameters.
    if (songInfos)
        *songInfos = nullptr;
    if (keys)
        *keys = nullptr;
    if (order_.empty())
        return S_OK;
    SAFEARRAY* songs = SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(order_.size()));
    SAFEARRAY* keyArray = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(order_.size()));
    if (!songs || !keyArray) {
        SafeArrayDestroy(songs);
        SafeArrayDestroy(keyArray);
        return E_OUTOFMEMORY;
    }
    LONG i = 0;
    for (LONG key : order_) {
        IUnknown* unk = table_[key];
        SafeArrayPutElement(songs, &i, unk);
        SafeArrayPutElement(keyArray, &i, &key);
        ++i;
    }
    if (songInfos)
        *songInfos = songs;
    else
        SafeArrayDestroy(songs);
    if (keys)
        *keys = keyArray;
    else
        SafeArrayDestroy(keyArray);
    return S_OK;
}

HRESULT CSongList::MoveSong(LONG keySrc, LONG keyDes, bool after) {
    ObjectLock lock(this);
    if (keySrc == keyDes || !table_.count(keySrc) || !table_.count(keyDes))
        return E_INVALIDARG;
    order_.remove(keySrc);
    auto anchor = std::find(order_.begin(), order_.end(), keyDes);
    order_.insert(after ? std::next(anchor) : anchor, keySrc);
    FireCountChange(LIST_SWAP_ACTION);
    return S_OK;
}

HRESULT CSongList::MoveSongToAfterKey(LONG keySrc, LONG keyDes) {
    return MoveSong(keySrc, keyDes, true);
}

HRESULT CSongList::MoveSongToBeforeKey(LONG keySrc, LONG keyDes) {
    return MoveSong(keySrc, keyDes, false);
}

HRESULT CSongList::MoveSongs(SAFEARRAY* songKeys, LONG keyDes, bool after) {
    std::vector<LONG> keys;
    if (!ReadLongs(songKeys, &keys))
        return E_INVALIDARG;
    ObjectLock lock(this);
    if (!table_.count(keyDes))
        return E_INVALIDARG;
    if (!after)
        std::reverse(keys.begin(), keys.end());
    // Each key is moved next to the one moved before it; the places are looked up once, and a
    // splice keeps them valid, so moving every song of a long list is one pass.
    std::unordered_map<LONG, std::list<LONG>::iterator> place;
    place.reserve(order_.size());
    for (auto it = order_.begin(); it != order_.end(); ++it)
        place.emplace(*it, it);
    LONG anchorKey = keyDes;
    bool moved = false;
    for (LONG key : keys) {
        if (key == anchorKey || !table_.count(key))
            continue;
        const auto anchor = place.at(anchorKey);
        order_.splice(after ? std::next(anchor) : anchor, order_, place.at(key));
        anchorKey = key;
        moved = true;
    }
    if (moved)
        FireCountChange(LIST_SWAP_ACTION);
    return S_OK;
}

HRESULT CSongList::MoveSongsToAfterKey(SAFEARRAY* songKeys, LONG keyDes) {
    return MoveSongs(songKeys, keyDes, true);
}

HRESULT CSongList::MoveSongsToBeforeKey(SAFEARRAY* songKeys, LONG keyDes) {
    return MoveSongs(songKeys, keyDes, false);
}

HRESULT CSongList::Step(LONG bAuto, PlayMode mode, LONG songKey, bool next, LONG* outSongKey,
                        ISongInfo** outSong) {
    ObjectLock lock(this);
    LONG index = IndexOf(songKey);
    if (index < 0)
        return E_FAIL;
    CPlayMode rule(index, static_cast<LONG>(order_.size()), mode);
    LONG target = next ? rule.Next(bAuto) : rule.Prev();
    if (target < 0)
        return E_FAIL;
    return GetSongByIndex(target, outSongKey, outSong);
}

HRESULT CSongList::GetNextSong(LONG bAuto, PlayMode mode, LONG songKey, LONG* outSongKey,
                               ISongInfo** outSong) {
    return Step(bAuto, mode, songKey, true, outSongKey, outSong);
}

HRESULT CSongList::GetPrevSong(LONG bAuto, PlayMode mode, LONG songKey, LONG* outSongKey,
                               ISongInfo** outSong) {
    return Step(bAuto, mode, songKey, false, outSongKey, outSong);
}

HRESULT CSongList::IsSongExsit(ISongInfo* song, LONG* outSongKey, LONG* bExsit) {
    ObjectLock lock(this);
    if (!bExsit)
        return E_FAIL;
    LONG key = song ? FindSameSong(song) : -1;
    *bExsit = key != -1 ? 1 : 0;
    if (outSongKey)
        *outSongKey = key;
    return S_OK;
}

HRESULT CSongList::_OnUpdataSong(LONG songKey) {
    ObjectLock lock(this);
    FireEach<ISongListEvents>([songKey](ISongListEvents* sink) { sink->OnSongChange(songKey); });
    return S_OK;
}

template <class Text>
void CSongList::WriteXml(Text& out) {
    out += "<?xml version='1.0'?><songlist version='1.0'><name>";
    out += Utf16ToUtf8(Cdata(key_));
    out += "</name>";
    AppendWriter<Text> writer(out);
    pugi::xml_document doc;
    std::string printed;
    for (LONG key : order_) {
        // A song text in the form song records write needs only the indent of its fields; any other
        // is parsed in place and printed.
        CComPtr<ISongInfo>& song = table_[key];
        std::string_view text;
        std::unique_ptr<char, decltype(&CoTaskMemFree)> narrow(nullptr, &CoTaskMemFree);
        if (CComQIPtr<IPersistXMLUtf8> persist = song) {
            char* saved = nullptr;
            ULONG length = 0;
            if (FAILED(persist->SaveToXMLUtf8(&saved, &length)) || !saved)
                continue;
            narrow.reset(saved);
            text = std::string_view(saved, length);
        } else if (CComQIPtr<IPersistXML> wide = song) {
            LPWSTR saved = nullptr;
            if (FAILED(wide->SaveToXML(&saved)) || !saved)
                continue;
            printed = Utf16ToUtf8(TakeTaskText(saved));
            text = printed;
        } else {
            continue;
        }
        if (!AppendIndentedSong(text, out) &&
            doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8))
            doc.first_child().print(writer, "\t", pugi::format_indent);
    }
    out += "</songlist>";
}

HRESULT CSongList::SaveToXML(LPWSTR* xml) {
    if (!xml)
        return E_FAIL;
    TaskBuffer<char> narrow;
    {
        ObjectLock lock(this);
        WriteXml(narrow);
    }
    size_t length = 0;
    std::unique_ptr<char, decltype(&CoTaskMemFree)> text(narrow.Detach(&length), &CoTaskMemFree);
    if (!text)
        return E_OUTOFMEMORY;
    TaskBuffer<WCHAR> wide;
    AppendWidened(wide, std::string_view(text.get(), length));
    *xml = wide.Detach();
    return *xml ? S_OK : E_OUTOFMEMORY;
}

HRESULT CSongList::SaveToXMLUtf8(char** xml, ULONG* length) {
    if (!xml || !length)
        return E_INVALIDARG;
    TaskBuffer<char> text;
    {
        ObjectLock lock(this);
        WriteXml(text);
    }
    if (text.size() > 0xFFFFFFFEu)
        return E_OUTOFMEMORY;
    size_t size = 0;
    *xml = text.Detach(&size);
    *length = static_cast<ULONG>(size);
    return *xml ? S_OK : E_OUTOFMEMORY;
}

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
    // Songs come from one class object: a lookup per song would cost more than reading it.
    CComPtr<IClassFactory> factory;
    CoGetClassObject(CLSID_SongInfo, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                     reinterpret_cast<void**>(&factory));
    auto read = [&factory](std::string_view song) -> CComPtr<ISongInfo> {
        CComPtr<ISongInfo> made;
        if (!factory ||
            FAILED(factory->CreateInstance(nullptr, IID_ISongInfo, reinterpret_cast<void**>(&made))))
            return nullptr;
        HRESULT hr = E_NOINTERFACE;
        if (CComQIPtr<IPersistXMLUtf8> narrow = made)
            hr = narrow->LoadFromXMLUtf8(song.data(), static_cast<ULONG>(song.size()));
        else if (CComQIPtr<IPersistXML> wide = made)
            hr = wide->LoadFromXML(Utf8ToUtf16(song).c_str());
        return SUCCEEDED(hr) ? made : nullptr;
    };

    // Everything is read before the list is cleared, so a bad text leaves it as it was. A text in the
    // list's own form is read where it stands; any other, or one with a song that does not read that
    // way, goes through the parser.
    std::vector<CComPtr<ISongInfo>> songs;
    std::string name;
    std::optional<OwnListText> own = ReadOwnListText(text);
    if (own) {
        name = own->name;
        songs.reserve(own->songs.size());
        for (std::string_view song : own->songs) {
            if (!(songs.emplace_back(read(song)))) {
                songs.clear();
                own.reset();
                break;
            }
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

    ObjectLock lock(this);
    key_.clear();
    RemoveAll();
    for (size_t i = 0; i < songs.size(); ++i) {
        const bool last = i + 1 == songs.size();
        Place(songs[i], static_cast<LONG>(order_.size()), last ? Event::Fire : Event::Quiet, nullptr,
              nullptr);
    }
    key_ = Utf8ToUtf16(name);
    return S_OK;
}

OBJECT_ENTRY_AUTO(CLSID_SongList, CSongList)

}  // namespace vireola::player
