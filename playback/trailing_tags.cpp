/*
 * Reads and writes the metadata blocks stored behind the audio data: APEv2, Lyrics3 v2.00 and
 * ID3v1. Each reader tests for its own block ending at audioEnd, checks its sizes against
 * audioStart, fills the property list and moves audioEnd back, so a caller peels the tags off from
 * the outermost inward. ReadLyrics3Tag looks behind an ID3v1 block by itself and uses it to check
 * its own fields, so it has to run before ReadId3v1Tag takes that block off. The writers build a
 * whole block in memory, write it at the current position and truncate the stream behind it.
 */
#include "playback/trailing_tags.h"

#include <cstring>

#include "platform/base/utf.h"
#include "playback/stream_io.h"
#include "playback/tag_text.h"

namespace {

// The position in the table is the genre byte of an ID3v1 block, so entries must not be moved or
// removed: byte 17 is "Rock". GenreIndex searches the same spellings when writing.
const char* const kGenres[kGenreCount] = {
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz+Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "AlternRock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    "Native American",
    "Cabaret",
    "New Wave",
    "Psychadelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock & Roll",
    "Hard Rock",
    "Folk",
    "Folk-Rock",
    "National Folk",
    "Swing",
    "Fast Fusion",
    "Bebob",
    "Latin",
    "Revival",
    "Celtic",
    "Bluegrass",
    "Avantgarde",
    "Gothic Rock",
    "Progressive Rock",
    "Psychedelic Rock",
    "Symphonic Rock",
    "Slow Rock",
    "Big Band",
    "Chorus",
    "Easy Listening",
    "Acoustic",
    "Humour",
    "Speech",
    "Chanson",
    "Opera",
    "Chamber Music",
    "Sonata",
    "Symphony",
    "Booty Bass",
    "Primus",
    "Porn Groove",
    "Satire",
    "Slow Jam",
    "Club",
    "Tango",
    "Samba",
    "Folklore",
    "Ballad",
    "Power Ballad",
    "Rhythmic Soul",
    "Freestyle",
    "Duet",
    "Punk Rock",
    "Drum Solo",
    "A capella",
    "Euro-House",
    "Dance Hall",
    "Goa",
    "Drum & Bass",
    "Club-House",
    "Hardcore",
    "Terror",
    "Indie",
    "BritPop",
    "Negerpunk",
    "Polsk Punk",
    "Beat",
    "Christian Gangsta Rap",
    "Heavy Metal",
    "Black Metal",
    "Crossover",
    "Contemporary Christian",
    "Christian Rock",
    "Merengue",
    "Salsa",
    "Thrash Metal",
    "Anime",
    "Jpop",
    "Synthpop",
};

// Spelling used for APEv2 keys on writing. A property name that differs only in case takes the
// form given here, so "title" is stored as "Title"; names not listed are written unchanged.
const char* const kApeStandardKeys[] = {
    "Title",
    "Subtitle",
    "Artist",
    "Album",
    "Debut Album",
    "Publisher",
    "Conductor",
    "Composer",
    "Comment",
    "Year",
    "Record_Date",
    "Record_Location",
    "Track",
    "Genre",
    "Cover_Art",
    "Notes",
    "Lyrics",
    "Copyright",
    "Publicationright",
    "File",
    "Media",
    "EAN_UPC",
    "ISRC",
    "Related",
    "Abstract",
    "Language",
    "Bibliography",
    "Buy_URL",
    "Artist_URL",
    "Publisher_URL",
    "File_URL",
    "Copyright_URL",
    "Index",
    "Introplay",
    "Media_Jukebox_Metadata",
    "Dummy",
};
static_assert(std::size(kApeStandardKeys) == 36);

// Keys found here in any letter case become properties under exactly this spelling, and their
// values must be plain ASCII.
const char* const kReplayGainKeys[] = {
    "replaygain_track_gain", "replaygain_track_peak", "replaygain_album_gain", "replaygain_album_peak",
    "mp3gain_minmax",        "mp3gain_album_minmax",  "mp3gain_undo",
};

constexpr size_t kId3v1Size = 128;
constexpr size_t kApeFooterSize = 32;
constexpr uint32_t kApeHasHeader = 0x80000000u;
constexpr uint32_t kApeIsHeader = 0x20000000u;
// An item claiming a longer value ends the parsing of the tag.
constexpr uint32_t kMaxApeValue = 0x1000000;
constexpr size_t kLyricsTrailerSize = 15;  // 6 digits and "LYRICS200"
// The largest length that the five digits of a Lyrics3 field header can express.
constexpr size_t kMaxLyricsField = 99999;

uint32_t ReadLe32(const char* p) {
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    // Reading through uint8_t stops bytes of 0x80 and up from being sign-extended. The last byte
    // is widened to unsigned first because shifting it by 24 could reach the sign bit of an int.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

void AppendLe32(std::string* out, uint32_t v) {
    // Lowest byte first: 2000 is 0x7D0 and goes out as D0 07 00 00.
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Decimal digits only; false for any other byte.
bool ParseDigits(std::string_view s, size_t* value) {
    *value = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        *value = *value * 10 + static_cast<size_t>(c - '0');
    }
    // An empty string also gets here, with the value 0. Callers pass five or six characters, so
    // the sum cannot overflow.
    return true;
}

// A field of an ID3v1 block: up to its first 0 byte, trailing blanks removed.
std::string Id3v1Field(std::string_view block, size_t offset, size_t length) {
    std::string_view f = block.substr(offset, length);
    // When the field is full and has no 0 byte, find gives npos and substr keeps the whole field.
    f = f.substr(0, f.find('\0'));
    while (!f.empty() && f.back() == ' ')
        f.remove_suffix(1);
    return std::string(f);
}

// block must hold all 128 bytes, as the offsets are used unchecked. Empty fields set no property.
void ParseId3v1Block(std::string_view block, CTagProperties* props) {
    static const struct {
        const char* name;
        size_t offset, length;
    } kFields[] = {
        {"Title", 3, 30}, {"Artist", 33, 30}, {"Album", 63, 30}, {"Date", 93, 4}, {"Comment", 97, 30}};
    for (const auto& f : kFields) {
        std::string text = Id3v1Field(block, f.offset, f.length);
        if (!text.empty())
            props->Set(f.name, AnsiToWide(text));
    }
    uint8_t track = static_cast<uint8_t>(block[126]);
    // A 0 in byte 125 followed by a nonzero byte marks a track number. The comment field read
    // above spans bytes 97 to 126, but that same 0 ends its text, so the track byte never shows up
    // in the comment. With a nonzero byte 125, both bytes are comment text.
    if (block[125] == 0 && track != 0) {
        std::string digits = std::to_string(track);
        props->Set("Tracknumber", std::u16string(digits.begin(), digits.end()));
    }
    // Bytes from 148 up, including the 255 written for "no genre", give null and set nothing.
    if (const char* genre = GenreName(static_cast<uint8_t>(block[127])))
        props->Set("Genre", vireola::Utf8ToUtf16(genre));
}

// Each item is a 4-byte value length, 4 bytes of flags, a key ended by a 0 byte, and the value.
// Parsing stops at the first item that does not fit, and the items before it keep their
// properties.
void ParseApeItems(std::string_view items, uint32_t count, uint32_t version, CTagProperties* props,
                   ApeStoredItems* stored) {
    while (count-- > 0 && items.size() >= 8) {
        // Keeps the start of this item while items moves on. Once the value is consumed, the
        // difference of the two sizes is the length of the whole record: 100 bytes left before and
        // 70 after make a record of 30 bytes.
        const std::string_view item = items;
        uint32_t valueLength = ReadLe32(items.data());
        uint32_t flags = ReadLe32(items.data() + 4);
        items.remove_prefix(8);
        size_t keyEnd = items.find('\0');
        if (keyEnd == std::string_view::npos)
            return;
        std::string_view key = items.substr(0, keyEnd);
        items.remove_prefix(keyEnd + 1);
        // Must come before remove_prefix, which has undefined behaviour when asked to drop more
        // than is left.
        if (valueLength > kMaxApeValue || valueLength > items.size())
            return;
        std::string_view value = items.substr(0, valueLength);
        items.remove_prefix(valueLength);
        // A value can hold several texts separated by 0 bytes. Only the first becomes the
        // property; the stored record still has the others.
        value = value.substr(0, value.find('\0'));
        // An item no property shows is written back as it was stored.
        auto keepUnread = [&] {
            // The empty name tells WriteApeTag to put the record back without comparing it to a
            // property. Items with an empty key are not kept.
            if (stored && version == 2000 && !key.empty())
                stored->push_back({std::string(), std::u16string(),
                                   std::string(item.substr(0, item.size() - items.size()))});
        };
        if (key.empty() || value.empty()) {
            keepUnread();
            continue;
        }

        std::string name(key);
        const char* replayGain = nullptr;
        for (const char* k : kReplayGainKeys)
            if (CTagProperties::NamesEqual(key, k))
                replayGain = k;
        // Track and Year take the names that ParseId3v1Block uses too, so both tag kinds fill the
        // same properties. WriteApeTag turns them back.
        if (CTagProperties::NamesEqual(key, "Track"))
            name = "Tracknumber";
        if (CTagProperties::NamesEqual(key, "Year"))
            name = "Date";
        std::u16string text;
        if (replayGain) {
            // The key and value of a ReplayGain item must both be ASCII; otherwise the item is
            // only carried along as stored bytes.
            if (!IsPureAscii(key) || !IsPureAscii(value)) {
                keepUnread();
                continue;
            }
            name = replayGain;
            text = AnsiToWide(value);
        } else if (version == 1000 || (flags & 0x2)) {
            // Here only the key has to be ASCII. The value may hold other bytes and is read in the
            // ANSI code page, while the items of the last branch are read as UTF-8.
            if (!IsPureAscii(key)) {
                keepUnread();
                continue;
            }
            text = AnsiToWide(value);
        } else {
            text = vireola::Utf8ToUtf16(value);
        }
        // The name and text set here must be the same pair that is stored below, because
        // WriteApeTag compares both with the current property to decide whether the old bytes can
        // be reused.
        props->Set(name, text);
        // Text of a version-1000 item is in the ANSI code page, so it cannot go into a version-2000
        // tag as it is.
        if (stored && version == 2000)
            stored->push_back({name, text, std::string(item.substr(0, item.size() - items.size()))});
    }
}

// The APEv2 footer ending at audioEnd: its fields, and the tag's whole length (header included).
struct ApeFooter {
    // size covers the items and the footer but not the header. With 100 bytes of items it is 132,
    // and total is 164 when a header is announced.
    uint32_t version, size, count, flags;
    ULONGLONG total;
};

// The contents of f count only when this returns true; on failure it may be unset or hold rejected
// values.
bool ReadApeFooter(IStream* stream, ULONGLONG audioStart, ULONGLONG audioEnd, ApeFooter* f) {
    // The first test keeps the unsigned subtraction from wrapping when the end lies before the
    // start.
    if (audioEnd < audioStart || audioEnd - audioStart < kApeFooterSize)
        return false;
    std::string footer;
    if (!StreamReadAt(stream, audioEnd - kApeFooterSize, kApeFooterSize, &footer))
        return false;
    f->version = ReadLe32(footer.data() + 8);
    f->size = ReadLe32(footer.data() + 12);
    f->count = ReadLe32(footer.data() + 16);
    f->flags = ReadLe32(footer.data() + 20);
    // With size at least 32, later code can subtract the footer size from it without wrapping.
    if (footer.compare(0, 8, "APETAGEX") != 0 || (f->version != 1000 && f->version != 2000) ||
        f->size < kApeFooterSize)
        return false;
    // Added in 64 bits, so a size near the 32-bit limit cannot wrap to a small total and pass the
    // next check.
    f->total = static_cast<ULONGLONG>(f->size) + ((f->flags & kApeHasHeader) ? kApeFooterSize : 0);
    // A tag reaching before the audio start is corrupt; taking it would cut the audio on saving.
    return f->total <= audioEnd - audioStart;
}

// Walks count items and says whether they end exactly where items ends.
bool ItemsFillExactly(std::string_view items, uint32_t count) {
    for (; count > 0; --count) {
        if (items.size() < 8)
            return false;
        uint32_t valueLength = ReadLe32(items.data());
        // The search starts behind the length and flags, which usually contain 0 bytes themselves.
        size_t keyEnd = items.find('\0', 8);
        // keyEnd is below items.size(), so the subtraction cannot wrap, and a value that passes is
        // fully inside the items.
        if (keyEnd == std::string_view::npos || valueLength > items.size() - keyEnd - 1)
            return false;
        items.remove_prefix(keyEnd + 1 + valueLength);
    }
    // Leftover bytes mean that count and size disagree. A count of 0 is accepted only with no
    // items at all.
    return items.empty();
}

// A footer whose size merely fits is not enough: a damaged size would move the audio end into the
// audio, and the next save would cut the file there. The header, when the footer announces one, must
// stand at the tag's start with the same fields; without one the items must fill the size exactly.
// itemsOut receives the items when they were read.
bool ApeTagIsConsistent(IStream* stream, ULONGLONG audioEnd, const ApeFooter& f, std::string* itemsOut) {
    // f must have passed ReadApeFooter, which ensures that neither this subtraction nor audioEnd -
    // f.total wraps.
    const size_t itemsSize = f.size - kApeFooterSize;
    // This branch compares the two records and leaves itemsOut untouched, so ReadApeTag reads the
    // items itself afterwards.
    if (f.flags & kApeHasHeader) {
        std::string header;
        return StreamReadAt(stream, audioEnd - f.total, kApeFooterSize, &header) &&
               header.compare(0, 8, "APETAGEX") == 0 && ReadLe32(header.data() + 8) == f.version &&
               ReadLe32(header.data() + 12) == f.size && ReadLe32(header.data() + 16) == f.count &&
               (ReadLe32(header.data() + 20) & kApeIsHeader);
    }
    // The limit is tested first so that a huge size is never read into memory. A tag above it is
    // therefore refused when it has no header, while one with a matching header is accepted.
    return itemsSize <= kMaxApeItemsSize && StreamReadAt(stream, audioEnd - f.size, itemsSize, itemsOut) &&
           ItemsFillExactly(*itemsOut, f.count);
}

// Reads the Lyrics3 v2.00 block that ends at blockEnd, from "LYRICSBEGIN" to its last field.
bool ReadLyrics3Block(IStream* stream, ULONGLONG audioStart, ULONGLONG blockEnd, std::string* block) {
    if (blockEnd < audioStart || blockEnd - audioStart < kLyricsTrailerSize)
        return false;
    std::string trailer;
    size_t size = 0;
    if (!StreamReadAt(stream, blockEnd - kLyricsTrailerSize, kLyricsTrailerSize, &trailer) ||
        trailer.compare(6, 9, "LYRICS200") != 0 ||
        !ParseDigits(std::string_view(trailer).substr(0, 6), &size))
        return false;
    // The size counts from "LYRICSBEGIN" up to the six digits, so it is at least 11 and leaves out
    // the 15-byte trailer. With "000200" the block starts 215 bytes before blockEnd.
    if (size < 11 || size > blockEnd - kLyricsTrailerSize - audioStart)
        return false;
    return StreamReadAt(stream, blockEnd - kLyricsTrailerSize - size, size, block) &&
           block->compare(0, 11, "LYRICSBEGIN") == 0;
}

// True when block, the 128 bytes before audioEnd, is an ID3v1 block. Where an APEv2 tag or a Lyrics3
// block ends at the same place, "TAG" is a part of it or of a tag before it (an APEv2 header's
// "APETAGEX", item bytes), not an ID3v1 block.
bool IsId3v1Block(IStream* stream, ULONGLONG audioStart, ULONGLONG audioEnd, const std::string& block) {
    if (block.compare(0, 3, "TAG") != 0)
        return false;
    // An APEv2 tag of 131 bytes in all starts 3 bytes before the block, so the "TAG" inside its
    // "APETAGEX" falls exactly on the block's first byte.
    ApeFooter ape;
    std::string other;
    if (ReadApeFooter(stream, audioStart, audioEnd, &ape) &&
        ApeTagIsConsistent(stream, audioEnd, ape, &other))
        return false;
    return !ReadLyrics3Block(stream, audioStart, audioEnd, &other);
}

bool WriteAndCut(IStream* stream, const std::string& data) {
    // Empty data skips the write and only cuts the stream, which removes an old tag. After a
    // failed write nothing is cut.
    if (!data.empty() && !StreamWriteAll(stream, data.data(), data.size()))
        return false;
    return StreamTruncateHere(stream);
}

}  // namespace

const char* GenreName(int index) {
    return index >= 0 && index < kGenreCount ? kGenres[index] : nullptr;
}

uint8_t GenreIndex(std::u16string_view name) {
    std::string utf8 = vireola::Utf16ToUtf8(name);
    // Since 255 lies outside the table, an unknown name written as that byte reads back as no
    // genre.
    for (int i = 0; i < kGenreCount; ++i)
        if (CTagProperties::NamesEqual(utf8, kGenres[i]))
            return static_cast<uint8_t>(i);
    return 255;
}

bool ReadId3v1Tag(IStream* stream, ULONGLONG audioStart, ULONGLONG& audioEnd, CTagProperties* props) {
    if (audioEnd < audioStart || audioEnd - audioStart < kId3v1Size)
        return false;
    std::string block;
    if (!StreamReadAt(stream, audioEnd - kId3v1Size, kId3v1Size, &block) ||
        !IsId3v1Block(stream, audioStart, audioEnd, block))
        return false;
    if (props)
        ParseId3v1Block(block, props);
    // The end moves only after the block was accepted; on each failure above, audioEnd keeps its
    // value.
    audioEnd -= kId3v1Size;
    return true;
}

bool ReadApeTag(IStream* stream, ULONGLONG audioStart, ULONGLONG& audioEnd, CTagProperties* props,
                ApeStoredItems* stored) {
    ApeFooter f;
    std::string items;
    if (!ReadApeFooter(stream, audioStart, audioEnd, &f) || !ApeTagIsConsistent(stream, audioEnd, f, &items))
        return false;
    if (props) {
        size_t itemsSize = f.size - kApeFooterSize;
        if (itemsSize <= kMaxApeItemsSize) {
            // ApeTagIsConsistent has already loaded the items of a tag without a header. For one
            // with a header they are read here, and a failed read leaves audioEnd and the
            // properties alone.
            if (items.size() != itemsSize && !StreamReadAt(stream, audioEnd - f.size, itemsSize, &items))
                return false;
            ParseApeItems(items, f.count, f.version, props, stored);
        }
    }
    audioEnd -= f.total;
    return true;
}

bool ReadLyrics3Tag(IStream* stream, ULONGLONG audioStart, ULONGLONG& audioEnd, CTagProperties* props) {
    // A stream shorter than 128 bytes is refused even if no ID3v1 block follows the lyrics,
    // because the last 128 bytes are always fetched first.
    if (audioEnd < audioStart || audioEnd - audioStart < kId3v1Size)
        return false;
    std::string id3v1;
    if (!StreamReadAt(stream, audioEnd - kId3v1Size, kId3v1Size, &id3v1))
        return false;
    const bool hasId3v1 = IsId3v1Block(stream, audioStart, audioEnd, id3v1);
    const ULONGLONG blockEnd = audioEnd - (hasId3v1 ? kId3v1Size : 0);
    std::string block;
    if (!ReadLyrics3Block(stream, audioStart, blockEnd, &block))
        return false;
    const size_t size = block.size();

    // Properties are collected apart and kept only when the block turns out readable.
    CTagProperties found;
    CTagProperties* const target = props;
    // From here on props means the local collection, and target is the caller's list. A malformed
    // field can then return false without having changed the caller's properties. When only
    // stripping, props stays null but the field lengths are still checked.
    props = target ? &found : nullptr;
    std::string_view fields = std::string_view(block).substr(11);
    bool complete = true;
    while (!fields.empty()) {
        size_t length = 0;
        // Each field has a 3-character id, a 5-digit length and the content: "IND00003110" is the
        // field IND with the 3 bytes "110".
        if (fields.size() < 8 || !ParseDigits(fields.substr(3, 5), &length))
            return false;
        std::string_view id = fields.substr(0, 3);
        fields.remove_prefix(8);
        if (length == 0)
            continue;
        if (length > fields.size()) {
            // Content cut short: the tag counts as found, but its end cannot be trusted.
            complete = false;
            break;
        }
        std::string_view content = fields.substr(0, length);
        fields.remove_prefix(length);
        // Zero lengths were skipped above, so content has a first byte to look at.
        if (content[0] == '\0' || !props)
            continue;
        if (id == "LYR") {
            std::u16string lyrics;
            // The block does not say how its text is encoded, so bytes that are not valid UTF-8
            // are taken as ANSI.
            if (!DecodeUtf8Strict(content, &lyrics))
                lyrics = AnsiToWide(content);
            props->Set("Lyrics", lyrics);
        } else if (id == "INF") {
            props->Set("Comment", AnsiToWide(content));
        } else if (hasId3v1 && (id == "ETT" || id == "EAR" || id == "EAL")) {
            size_t offset = id == "ETT" ? 3 : id == "EAR" ? 33 : 63;
            std::string_view head = content.substr(0, 30);
            std::string_view field = std::string_view(id3v1).substr(offset, 30);
            // The field is used only if it agrees with the ID3v1 field it extends. Content of 40
            // bytes must match all 30 bytes there with its first 30; the content "Blue" needs
            // "Blue" followed by 26 zero bytes or blanks.
            bool same = field.compare(0, head.size(), head) == 0;
            for (size_t i = head.size(); same && i < field.size(); ++i)
                same = field[i] == '\0' || field[i] == ' ';
            if (same)
                props->Set(id == "ETT" ? "Title" : id == "EAR" ? "Artist" : "Album", AnsiToWide(content));
        }
    }
    if (props && hasId3v1) {
        // The ID3v1 fields hold at most 30 bytes: a longer value of the Lyrics3 block that they begin
        // is the whole text.
        CTagProperties id3v1Props;
        ParseId3v1Block(id3v1, &id3v1Props);
        for (const TagProperty& p : id3v1Props) {
            const TagProperty* full = props->Find(p.name);
            // The ID3v1 value wins when the Lyrics3 block has no such property or has one that
            // does not begin with it. This also covers the comment taken from INF, which was not
            // compared before.
            if (!full || full->value.compare(0, p.value.size(), p.value) != 0)
                props->Set(p.name, p.value);
        }
    }
    if (target)
        for (const TagProperty& p : found)
            target->Set(p.name, p.value);
    // blockEnd already lies before any ID3v1 block, so this takes off both tags at once. With
    // cut-short content the end stays where it was, although the function returns true.
    if (complete)
        audioEnd = blockEnd - kLyricsTrailerSize - size;
    return true;
}

bool WriteId3v1Tag(IStream* stream, const CTagProperties& props) {
    // The zero fill pads values shorter than their field.
    std::string block(kId3v1Size, '\0');
    block.replace(0, 3, "TAG");
    bool any = false;
    auto put = [&](const char* name, size_t offset, size_t length) {
        const TagProperty* p = props.Find(name);
        if (!p)
            return;
        // Set for a property that exists, even if its text is empty; it decides below whether a
        // block is written at all.
        any = true;
        std::string bytes = WideToAnsi(p->value);
        // Replaces as many bytes as it copies, so the block stays 128 bytes long and a long value
        // is cut at the end of its field.
        block.replace(offset, std::min(bytes.size(), length), bytes, 0, std::min(bytes.size(), length));
    };
    put("Title", 3, 30);
    put("Artist", 33, 30);
    put("Album", 63, 30);
    put("Date", 93, 4);
    if (const TagProperty* track = props.Find("Tracknumber")) {
        any = true;
        // With a track number the comment gives up its last two bytes, 125 and 126, for the 0
        // marker and the number.
        put("Comment", 97, 28);
        unsigned number = 0;
        for (char16_t c : track->value) {
            // Stops at the first character that is no digit, so "5/12" gives 5. Text without
            // leading digits gives 0, which ParseId3v1Block reads as no track.
            if (c < u'0' || c > u'9')
                break;
            // The modulo at each digit keeps the number within one byte however long the text is:
            // "300" goes 3, 30, 44.
            number = (number * 10 + (c - u'0')) % 256;
        }
        block[125] = 0;
        block[126] = static_cast<char>(number);
    } else {
        put("Comment", 97, 30);
    }
    const TagProperty* genre = props.Find("Genre");
    if (genre)
        any = true;
    block[127] = static_cast<char>(genre ? GenreIndex(genre->value) : 255);
    return WriteAndCut(stream, any ? block : std::string());
}

bool WriteApeTag(IStream* stream, const CTagProperties& props, const ApeStoredItems* stored) {
    std::string items;
    uint32_t count = 0;
    // Items that never became a property are unknown to props, so they are copied first, byte for
    // byte.
    for (size_t i = 0; stored && i < stored->size(); ++i) {
        if ((*stored)[i].name.empty()) {
            items += (*stored)[i].bytes;
            ++count;
        }
    }
    for (const TagProperty& p : props) {
        if (p.name.empty() || p.value.empty())
            continue;
        const ApeStoredItem* same = nullptr;
        // A record is reused only when name and value are both unchanged. An edited property is
        // encoded anew below, without the old flags and further values.
        for (size_t i = 0; stored && !same && i < stored->size(); ++i)
            if ((*stored)[i].value == p.value && CTagProperties::NamesEqual((*stored)[i].name, p.name))
                same = &(*stored)[i];
        if (same) {
            items += same->bytes;
            ++count;
            continue;
        }
        std::string value = vireola::Utf16ToUtf8(p.value);
        std::string key = p.name;
        if (CTagProperties::NamesEqual(key, "Tracknumber"))
            key = "Track";
        else if (CTagProperties::NamesEqual(key, "Date"))
            key = "Year";
        for (const char* k : kApeStandardKeys)
            if (CTagProperties::NamesEqual(key, k))
                key = k;
        // The length counts UTF-8 bytes, not characters, and leaves out the key. The zero flags
        // after it make ParseApeItems read the value back as UTF-8.
        AppendLe32(&items, static_cast<uint32_t>(value.size()));
        AppendLe32(&items, 0);
        items += key;
        items.push_back('\0');
        items += value;
        ++count;
    }
    if (count == 0)
        return WriteAndCut(stream, std::string());
    // Builds the header and the footer from the same items and count, as ApeTagIsConsistent
    // compares their version, size and count. It reads both by reference, so items must be
    // complete before the first call. The eight zero bytes at the end fill the record to 32 bytes.
    auto record = [&](uint32_t flags) {
        std::string r = "APETAGEX";
        AppendLe32(&r, 2000);
        AppendLe32(&r, static_cast<uint32_t>(items.size() + kApeFooterSize));
        AppendLe32(&r, count);
        AppendLe32(&r, flags);
        r.append(8, '\0');
        return r;
    };
    return WriteAndCut(stream, record(kApeHasHeader | kApeIsHeader) + items + record(kApeHasHeader));
}

bool WriteLyrics3Tag(IStream* stream, std::u16string_view lyrics) {
    std::string bytes = WideToAnsi(lyrics);
    // Refused before anything is written, so the stream is left as it was.
    if (bytes.size() > kMaxLyricsField)
        return false;
    char length[16];
    std::snprintf(length, sizeof length, "%05zu", bytes.size());
    std::string block =
        "LYRICSBEGIN"
        "IND00003110"
        "LYR" +
        std::string(length) + bytes;
    // Taken before the trailer is appended, because the size must not include it. Five bytes of
    // lyrics give 11 + 11 + 3 + 5 + 5 = 35, written as "000035".
    std::snprintf(length, sizeof length, "%06zu", block.size());
    block += std::string(length) + "LYRICS200";
    if (!StreamWriteAll(stream, block.data(), block.size()))
        return false;
    return StreamTruncateHere(stream);
}
