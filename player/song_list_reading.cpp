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

// The list's text in the form SaveToXML writes: its name, then its songs' texts as they stand (each
// field indented by a tab). Nothing for any other text, which the parser then reads.
struct OwnListText {
    std::string_view name;
    std::vector<std::string_view> songs;
};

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

}  // namespace vireola::player
