// The text a play list gives of itself: its name, then each song record's text with its fields
// indented, in UTF-8 or widened to UTF-16.
#include <pugixml.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/utf.h"
#include "player/com_text.h"
#include "player/song_list.h"
#include "player/song_list_text.h"

namespace vireola::player {
namespace {

using namespace list_text;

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

}  // namespace

template <class Text>
void CSongList::WriteXml(Text& out) {
    // The songs are taken under the lock and written without it, so that a long list is saved while
    // others (the window) go on reading it.
    std::u16string name;
    std::vector<CComPtr<ISongInfo>> songs;
    {
        ObjectLock lock(this);
        name = key_;
        songs.reserve(order_.size());
        for (LONG key : order_)
            songs.push_back(table_.at(key));
    }
    out += "<?xml version='1.0'?><songlist version='1.0'><name>";
    out += Utf16ToUtf8(Cdata(name));
    out += "</name>";
    AppendWriter<Text> writer(out);
    pugi::xml_document doc;
    std::string printed;
    for (const CComPtr<ISongInfo>& song : songs) {
        // A song text in the form song records write needs only the indent of its fields; any other
        // is parsed in place and printed.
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
    WriteXml(narrow);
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
    WriteXml(text);
    if (text.size() > 0xFFFFFFFEu)
        return E_OUTOFMEMORY;
    size_t size = 0;
    *xml = text.Detach(&size);
    *length = static_cast<ULONG>(size);
    return *xml ? S_OK : E_OUTOFMEMORY;
}

}  // namespace vireola::player
