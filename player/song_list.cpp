#include "player/song_list.h"

#include <pugixml.hpp>

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_set>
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

// Appends straight to a string the caller keeps: a stream per song costs more than the printing
// itself.
struct AppendWriter : pugi::xml_writer {
    std::string& text;
    explicit AppendWriter(std::string& out) : text(out) {}
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

// Appends a song text in the form song records write, one field a line in a single CDATA section,
// as the printer would give it: each field indented by a tab. False, with nothing appended, for any
// other text (a field the parser would change or split, another layout), which is then printed.
bool AppendIndentedSong(std::string_view song, std::string& out) {
    constexpr std::string_view kOpen = "<song_info version=\"2.0\">\n", kClose = "</song_info>\n";
    constexpr std::string_view kCdata = "<![CDATA[", kCdataEnd = "]]></";
    if (!song.starts_with(kOpen) || !song.ends_with(kClose) || song.size() < kOpen.size() + kClose.size())
        return false;
    const size_t mark = out.size();
    out += kOpen;
    std::string_view rest = song.substr(kOpen.size(), song.size() - kOpen.size() - kClose.size());
    // True when `part` stands at `at` in the rest.
    auto has = [&rest](size_t at, std::string_view part) {
        return at <= rest.size() && rest.substr(at, part.size()) == part;
    };
    while (!rest.empty()) {
        size_t nameEnd = 1;
        while (nameEnd < rest.size() &&
               ((rest[nameEnd] >= 'a' && rest[nameEnd] <= 'z') || rest[nameEnd] == '_'))
            ++nameEnd;
        const std::string_view name = rest.substr(1, nameEnd - 1);
        const size_t valueStart = nameEnd + 1 + kCdata.size();
        if (rest[0] != '<' || name.empty() || !has(nameEnd, ">") || !has(nameEnd + 1, kCdata)) {
            out.resize(mark);
            return false;
        }
        const size_t valueEnd = rest.find("]]>", valueStart);
        const size_t nameAgain = valueEnd + kCdataEnd.size();
        // A carriage return would be made a line feed by the parser; "]]>" in a value splits it.
        if (valueEnd == std::string_view::npos ||
            rest.substr(valueStart, valueEnd - valueStart).find('\r') != std::string_view::npos ||
            !has(valueEnd, kCdataEnd) || !has(nameAgain, name) || !has(nameAgain + name.size(), ">\n")) {
            out.resize(mark);
            return false;
        }
        const size_t lineEnd = nameAgain + name.size() + 2;
        out += '\t';
        out += rest.substr(0, lineEnd);
        rest.remove_prefix(lineEnd);
    }
    out += kClose;
    return true;
}

// Wide text in task memory, grown by doubling: a large block is moved by remapping, not copied.
class TaskText {
public:
    ~TaskText() { CoTaskMemFree(text_); }
    void Append(std::u16string_view part) {
        if (!Reserve(part.size()))
            return;
        std::copy(part.begin(), part.end(), text_ + size_);
        size_ += part.size();
    }
    // Runs of ASCII are widened in place; others go through the converter (they hold no ASCII byte,
    // so a run never splits a character).
    void AppendUtf8(std::string_view utf8) {
        if (!Reserve(utf8.size()))
            return;
        for (size_t i = 0; i < utf8.size();) {
            size_t end = i;
            while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) < 0x80)
                ++end;
            if (end > i) {
                std::copy(utf8.begin() + i, utf8.begin() + end, text_ + size_);
                size_ += end - i;
                i = end;
                continue;
            }
            while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) >= 0x80)
                ++end;
            Append(Utf8ToUtf16(utf8.substr(i, end - i)));  // never longer than its bytes: no move
            i = end;
        }
    }
    // The terminated text, or null after a failed allocation.
    LPWSTR Detach() {
        if (failed_ || !Reserve(0)) {
            CoTaskMemFree(text_);
            text_ = nullptr;
            return nullptr;
        }
        text_[size_] = 0;
        LPWSTR text = text_;
        text_ = nullptr;
        return text;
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
        auto* grown = static_cast<LPWSTR>(CoTaskMemRealloc(text_, capacity * sizeof(WCHAR)));
        if (!grown) {
            failed_ = true;
            return false;
        }
        text_ = grown;
        capacity_ = capacity;
        return true;
    }

    LPWSTR text_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool failed_ = false;
};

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
    return true;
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
    bool removed = false;
    for (LONG key : keys) {
        if (table_.count(key)) {
            Erase(key);
            removed = true;
        }
    }
    if (removed)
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
    LONG anchorKey = keyDes;
    bool moved = false;
    for (LONG key : keys) {
        if (key == anchorKey || !table_.count(key))
            continue;
        order_.remove(key);
        auto anchor = std::find(order_.begin(), order_.end(), anchorKey);
        order_.insert(after ? std::next(anchor) : anchor, key);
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

HRESULT CSongList::SaveToXML(LPWSTR* xml) {
    ObjectLock lock(this);
    if (!xml)
        return E_FAIL;
    // A whole list is megabytes: it is printed in parts into one reused narrow buffer, each part
    // widened straight into the result, which grows in place. A song text in the form song records
    // write needs only the indent of its fields; any other is parsed in place and printed.
    constexpr size_t kPart = 256 * 1024;
    TaskText out;
    std::string printed =
        "<?xml version='1.0'?><songlist version='1.0'><name>" + Utf16ToUtf8(Cdata(key_)) + "</name>";
    printed.reserve(kPart + 4096);
    std::string song;
    AppendWriter writer(printed);
    pugi::xml_document doc;
    for (LONG key : order_) {
        CComQIPtr<IPersistXML> persist(table_[key]);
        LPWSTR text = nullptr;
        if (!persist || FAILED(persist->SaveToXML(&text)))
            continue;
        std::unique_ptr<WCHAR, decltype(&CoTaskMemFree)> owned(text, &CoTaskMemFree);
        song = Utf16ToUtf8(text);
        if (!AppendIndentedSong(song, printed) &&
            doc.load_buffer_inplace(song.data(), song.size(), pugi::parse_default, pugi::encoding_utf8))
            doc.first_child().print(writer, "\t", pugi::format_indent);
        if (printed.size() >= kPart) {
            out.AppendUtf8(printed);
            printed.clear();
        }
    }
    printed += "</songlist>";
    out.AppendUtf8(printed);
    *xml = out.Detach();
    return *xml ? S_OK : E_OUTOFMEMORY;
}

HRESULT CSongList::LoadFromXML(LPCWSTR xml) {
    if (!xml || !*xml)
        return E_INVALIDARG;
    // Parsed before anything is cleared, so a bad text leaves the list as it was; in place, from the
    // one narrow copy.
    std::string utf8 = Utf16ToUtf8(xml);
    pugi::xml_document doc;
    if (!doc.load_buffer_inplace(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8))
        return E_INVALIDARG;
    pugi::xml_node name;
    std::vector<pugi::xml_node> nodes;
    for (pugi::xml_node list : doc.children("songlist")) {
        if (!name)
            name = list.child("name");
        for (pugi::xml_node node : list.children("song_info"))
            nodes.push_back(node);
    }

    ObjectLock lock(this);
    key_.clear();
    RemoveAll();
    std::string printed;
    AppendWriter writer(printed);
    for (size_t i = 0; i < nodes.size(); ++i) {
        CComPtr<ISongInfo> song;
        if (FAILED(CoCreateInstance(CLSID_SongInfo, nullptr, CLSCTX_INPROC_SERVER, IID_ISongInfo,
                                    reinterpret_cast<void**>(&song))))
            continue;
        CComQIPtr<IPersistXML> persist(song);
        printed.clear();
        nodes[i].print(writer, "\t", pugi::format_indent);
        std::u16string text = Utf8ToUtf16(printed);
        if (!persist || FAILED(persist->LoadFromXML(text.c_str())))
            continue;
        bool last = i + 1 == nodes.size();
        Insert(song, static_cast<LONG>(order_.size()), Dup::Allow, last ? Event::Fire : Event::Quiet, nullptr,
               nullptr);
    }
    key_ = name ? Utf8ToUtf16(NodeText(name)) : u"";
    return S_OK;
}

OBJECT_ENTRY_AUTO(CLSID_SongList, CSongList)

}  // namespace vireola::player
