// The text form of a play list, shared by its writer (song_list_text.cpp) and its reader
// (song_list_reading.cpp): the marks of the form lists and song records write, the scanner of their
// field lines, and the printer's sink that appends to a text.
#pragma once

#include <pugixml.hpp>

#include <optional>
#include <string_view>

namespace vireola::player::list_text {

inline constexpr std::string_view kSongOpen = "<song_info version=\"2.0\">\n", kSongClose = "</song_info>\n";
inline constexpr std::string_view kCdata = "<![CDATA[";
inline constexpr std::string_view kListOpen = "<?xml version='1.0'?><songlist version='1.0'><name>",
                                  kListClose = "</songlist>";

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

}  // namespace vireola::player::list_text
