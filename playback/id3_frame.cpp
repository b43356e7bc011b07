/*
 * Turns stored ID3v2 frames of versions 2.2, 2.3 and 2.4 into Id3Frame objects and writes them
 * back as 2.3 or 2.4. An identifier selects a layout string, and the layout fixes which fields a
 * frame has and in what order their bytes are read and written. Reading brings header flags and
 * old identifiers to their 2.4 form first, then strips the extra header bytes, undoes
 * unsynchronisation and compression, and hands what is left to the fields. Text encoding is not
 * stored per field: one variable is passed from field to field, so fields must be handled in
 * layout order. Encrypted frames and frames with unknown format flags skip the fields and carry
 * their bytes through unread.
 */
#include "playback/id3_frame.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

// Field layouts, one letter per field.
//   e TextEncoding  l Latin1Text  m Latin1TextList  s EncodedText  f EncodedFullText
//   S EncodedTextList  g LanguageCode  i FrameId  d DateText  1..4 UInt8..UInt32
//   c CounterData  b BinaryData
struct FrameType {
    // Empty in the fallback types, which TypeOf returns by name and not by lookup.
    const char* id;
    // NewId3Frame creates one field per letter, so the order of the letters is the byte order
    // inside the frame.
    const char* layout;
    // Flags in version 2.4 form that a new frame starts with. Flags read from a header are added
    // to these, except in frames kept unread, where they replace them.
    uint16_t flags;
    const char* description;
};

constexpr const char* kText = "eS";
constexpr const char* kUrl = "l";

// Sorted by identifier.
constexpr FrameType kFrameTypes[] = {
    {"AENC", "l22b", 0x2000, "Audio encryption"},
    {"APIC", "el1sb", 0, "Attached picture"},
    {"ASPI", "4421b", 0x2000, "Audio seek point index"},
    {"COMM", "egsf", 0, "Comments"},
    {"COMR", "eldl1sslb", 0, "Commercial frame"},
    {"ENCR", "l1b", 0, "Encryption method registration"},
    {"EQU2", "1lb", 0x2000, "Equalisation (2)"},
    {"ETCO", "1b", 0x2000, "Event timing codes"},
    {"GEOB", "elssb", 0, "General encapsulated object"},
    {"GRID", "l1b", 0, "Group identification registration"},
    {"LINK", "ilm", 0, "Linked information"},
    {"MCDI", "b", 0, "Music CD identifier"},
    {"MLLT", "23311b", 0x2000, "MPEG location lookup table"},
    {"OWNE", "elds", 0, "Ownership frame"},
    {"PCNT", "c", 0, "Play counter"},
    {"POPM", "l1c", 0, "Popularimeter"},
    {"POSS", "1b", 0x2000, "Position synchronisation frame"},
    {"PRIV", "lb", 0, "Private frame"},
    {"RBUF", "314", 0, "Recommended buffer size"},
    {"RVA2", "lb", 0x2000, "Relative volume adjustment (2)"},
    {"RVRB", "2211111111", 0, "Reverb"},
    {"SEEK", "4", 0x2000, "Seek frame"},
    {"SIGN", "1b", 0, "Signature frame"},
    {"SYLT", "eg11sb", 0x2000, "Synchronised lyric/text"},
    {"SYTC", "1b", 0x2000, "Synchronised tempo codes"},
    {"TALB", kText, 0, "Album/Movie/Show title"},
    {"TBPM", kText, 0, "BPM (beats per minute)"},
    {"TCOM", kText, 0, "Composer"},
    {"TCON", kText, 0, "Content type (Genre)"},
    {"TCOP", kText, 0, "Copyright message"},
    {"TDEN", kText, 0, "Encoding time"},
    {"TDLY", kText, 0, "Playlist delay"},
    {"TDOR", kText, 0, "Original release time"},
    {"TDRC", kText, 0, "Record Date (Date)"},
    {"TDRL", kText, 0, "Release time"},
    {"TDTG", kText, 0, "Tagging time"},
    {"TENC", kText, 0x2000, "Encoded by"},
    {"TEXT", kText, 0, "Lyricist/Text writer"},
    {"TFLT", kText, 0, "File type"},
    {"TIPL", kText, 0, "Involved people list"},
    {"TIT1", kText, 0, "Content group description"},
    {"TIT2", kText, 0, "Title/songname/content description"},
    {"TIT3", kText, 0, "Subtitle/Description refinement"},
    {"TKEY", kText, 0, "Initial key"},
    {"TLAN", kText, 0, "Language(s)"},
    {"TLEN", kText, 0x2000, "Length"},
    {"TMCL", kText, 0, "Musician credits list"},
    {"TMED", kText, 0, "Media type"},
    {"TMOO", kText, 0, "Mood"},
    {"TOAL", kText, 0, "Original album/movie/show title"},
    {"TOFN", kText, 0, "Original filename"},
    {"TOLY", kText, 0, "Original lyricist(s)/text writer(s)"},
    {"TOPE", kText, 0, "Original artist(s)/performer(s)"},
    {"TOWN", kText, 0, "File owner/licensee"},
    {"TPE1", kText, 0, "Lead performer(s)/Soloist(s)"},
    {"TPE2", kText, 0, "Band/orchestra/accompaniment"},
    {"TPE3", kText, 0, "Conductor/performer refinement"},
    {"TPE4", kText, 0, "Interpreted, remixed, or otherwise modified by"},
    {"TPOS", kText, 0, "Part of a set"},
    {"TPRO", kText, 0, "Produced notice"},
    {"TPUB", kText, 0, "Publisher"},
    {"TRCK", kText, 0, "Tracknumber"},
    {"TRSN", kText, 0, "Internet radio station name"},
    {"TRSO", kText, 0, "Internet radio station owner"},
    {"TSOA", kText, 0, "Album sort order"},
    {"TSOP", kText, 0, "Performer sort order"},
    {"TSOT", kText, 0, "Title sort order"},
    {"TSRC", kText, 0, "ISRC (international standard recording code)"},
    {"TSSE", kText, 0, "Software/Hardware and settings used for encoding"},
    {"TSST", kText, 0, "Set subtitle"},
    {"TXXX", "ess", 0, "User defined text information frame"},
    {"UFID", "lb", 0, "Unique file identifier"},
    {"USER", "egs", 0, "Terms of use"},
    {"USLT", "egsf", 0, "Unsynchronised lyric/text transcription"},
    {"WCOM", kUrl, 0, "Commercial information"},
    {"WCOP", kUrl, 0, "Copyright/Legal information"},
    {"WOAF", kUrl, 0, "Official audio file webpage"},
    {"WOAR", kUrl, 0, "Official artist/performer webpage"},
    {"WOAS", kUrl, 0, "Official audio source webpage"},
    {"WORS", kUrl, 0, "Official Internet radio station homepage"},
    {"WPAY", kUrl, 0, "Payment"},
    {"WPUB", kUrl, 0, "Publishers official webpage"},
    {"WXXX", "ess", 0, "User defined URL link frame"},
    {"ZOBS", "ib", 0x6000, "Obsolete frame"},
};
// Guards only against a lost or extra row. The order is not checked here, and FindById can miss
// rows that are out of order.
static_assert(std::size(kFrameTypes) == 84);

constexpr FrameType kUnknownText = {"", kText, 0, "Unknown text information frame"};
constexpr FrameType kUnknownUrl = {"", kUrl, 0, "Unknown URL link frame"};
constexpr FrameType kExperimental = {"", "b", 0, "Experimental frame"};
// 0x6000 holds the two discard bits of version 2.4, tag altered (0x4000) and file altered
// (0x2000), so RenderId3Frame leaves such a frame out unless its flags are changed.
constexpr FrameType kObsolete = {"", "b", 0x6000, "Obsolete frame"};
constexpr FrameType kUnknown = {"", "b", 0, "Unknown frame"};

// Maps an identifier from before version 2.4 to its successor, or marks it as having none.
struct CompatEntry {
    const char* oldId;
    const char* newId;  // null: obsolete
    // True where the content has to be converted as well as the identifier; this sends the frame
    // to ParseOldGenre.
    bool translate;
};

// Sorted by old identifier; 3-character ones are version 2.2, 4-character ones version 2.3.
constexpr CompatEntry kCompat[] = {
    {"BUF", "RBUF", false},   {"CNT", "PCNT", false},   {"COM", "COMM", false},   {"CRA", "AENC", false},
    {"CRM", nullptr, false},  {"EQU", nullptr, false},  {"EQUA", nullptr, false}, {"ETC", "ETCO", false},
    {"GEO", "GEOB", false},   {"IPL", "TIPL", false},   {"IPLS", "TIPL", false},  {"LNK", "LINK", false},
    {"MCI", "MCDI", false},   {"MLL", "MLLT", false},   {"PIC", "APIC", false},   {"POP", "POPM", false},
    {"REV", "RVRB", false},   {"RVA", nullptr, false},  {"RVAD", nullptr, false}, {"SLT", "SYLT", false},
    {"STC", "SYTC", false},   {"TAL", "TALB", false},   {"TBP", "TBPM", false},   {"TCM", "TCOM", false},
    {"TCO", "TCON", true},    {"TCON", "TCON", true},   {"TCR", "TCOP", false},   {"TDA", nullptr, false},
    {"TDAT", nullptr, false}, {"TDY", "TDLY", false},   {"TEN", "TENC", false},   {"TFT", "TFLT", false},
    {"TIM", nullptr, false},  {"TIME", nullptr, false}, {"TKE", "TKEY", false},   {"TLA", "TLAN", false},
    {"TLE", "TLEN", false},   {"TMT", "TMED", false},   {"TOA", "TOPE", false},   {"TOF", "TOFN", false},
    {"TOL", "TOLY", false},   {"TOR", "TDOR", false},   {"TORY", "TDOR", false},  {"TOT", "TOAL", false},
    {"TP1", "TPE1", false},   {"TP2", "TPE2", false},   {"TP3", "TPE3", false},   {"TP4", "TPE4", false},
    {"TPA", "TPOS", false},   {"TPB", "TPUB", false},   {"TRC", "TSRC", false},   {"TRD", nullptr, false},
    {"TRDA", nullptr, false}, {"TRK", "TRCK", false},   {"TSI", nullptr, false},  {"TSIZ", nullptr, false},
    {"TSS", "TSSE", false},   {"TT1", "TIT1", false},   {"TT2", "TIT2", false},   {"TT3", "TIT3", false},
    {"TXT", "TEXT", false},   {"TXX", "TXXX", false},   {"TYE", nullptr, false},  {"TYER", nullptr, false},
    {"UFI", "UFID", false},   {"ULT", "USLT", false},   {"WAF", "WOAF", false},   {"WAR", "WOAR", false},
    {"WAS", "WOAS", false},   {"WCM", "WCOM", false},   {"WCP", "WCOP", false},   {"WPB", "WPUB", false},
    {"WXX", "WXXX", false},
};

// Binary search by the member that key selects; the table must be sorted by it. A shorter
// identifier sorts before a longer one it begins, as EQU before EQUA.
template <class T, size_t N>
const T* FindById(const T (&table)[N], std::string_view id, const char* T::*key) {
    auto it = std::lower_bound(std::begin(table), std::end(table), id, [key](const T& e, std::string_view v) {
        return std::string_view(e.*key) < v;
    });
    // lower_bound gives the first entry not less than id, which may be a neighbour: "TXXY" lands
    // on UFID. The comparison turns that into null.
    return it != std::end(table) && std::string_view((*it).*key) == id ? &*it : nullptr;
}

// One table can serve both old versions because the length keeps them apart: a 4-character
// identifier cannot match a 3-character entry.
const CompatEntry* FindCompat(std::string_view id) {
    return FindById(kCompat, id, &CompatEntry::oldId);
}

// Gives a type for every identifier, falling back on the first letter when the table has no exact
// match. The id must not be empty, since id[0] is read.
const FrameType& TypeOf(std::string_view id) {
    if (const FrameType* t = FindById(kFrameTypes, id, &FrameType::id))
        return *t;
    switch (id[0]) {
        case 'T':
            return kUnknownText;
        case 'W':
            return kUnknownUrl;
        case 'X':
        case 'Y':
        case 'Z':
            return kExperimental;
    }
    // Identifiers starting with T have already returned, so among 4-character ones only EQUA, IPLS
    // and RVAD are found here.
    return FindCompat(id) ? kObsolete : kUnknown;
}

// A letter without a case becomes BinaryData, so a new layout letter needs a case here or its
// field will swallow raw bytes without any error.
Id3FieldKind KindOf(char c) {
    switch (c) {
        case 'e':
            return Id3FieldKind::TextEncoding;
        case 'l':
            return Id3FieldKind::Latin1Text;
        case 'm':
            return Id3FieldKind::Latin1TextList;
        case 's':
            return Id3FieldKind::EncodedText;
        case 'f':
            return Id3FieldKind::EncodedFullText;
        case 'S':
            return Id3FieldKind::EncodedTextList;
        case 'g':
            return Id3FieldKind::LanguageCode;
        case 'i':
            return Id3FieldKind::FrameId;
        case 'd':
            return Id3FieldKind::DateText;
        case '1':
            return Id3FieldKind::UInt8;
        case '2':
            return Id3FieldKind::UInt16;
        case '3':
            return Id3FieldKind::UInt24;
        case '4':
            return Id3FieldKind::UInt32;
        case 'c':
            return Id3FieldKind::CounterData;
        default:
            return Id3FieldKind::BinaryData;
    }
}

// Compares plain ASCII ranges, so the locale has no effect, and lower case letters and spaces are
// refused.
bool IsIdChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Views the characters as unsigned bytes, so that values from 0x80 up are not sign-extended when
// shifted. Nothing is copied; the pointer lives as long as the viewed memory.
const uint8_t* Bytes(std::string_view s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// The genre of old tags: "(12)(17)Rock" lists 12, 17 and Rock; "((live)" is the one text "(live)".
bool ParseOldGenre(Id3Frame& frame, std::string_view data) {
    uint8_t encoding = 0;
    // Must run before the text is read, because this field sets the encoding that Id3ParseText
    // uses.
    if (frame.fields[0].Parse(data, encoding) != 0)
        return false;
    std::u32string text;
    if (!Id3ParseText(data, encoding, &text))
        return false;
    std::vector<std::u32string> list;
    while (!text.empty() && text[0] == U'(') {
        if (text.size() > 1 && text[1] == U'(') {
            // A doubled parenthesis is an escape for a literal one. Dropping the first leaves the
            // text, which runs to the end, so no more genres are looked for: "(12)((live)" gives
            // "12" and "(live)".
            list.push_back(text.substr(1));
            text.clear();
            break;
        }
        size_t close = text.find(U')', 1);
        // For "(12)Rock", close is 3, so two characters from index 1 give "12" and "Rock" remains.
        // Without a closing parenthesis the whole rest is one entry: "(12" gives "12".
        list.push_back(text.substr(1, close == std::u32string::npos ? std::u32string::npos : close - 1));
        text = close == std::u32string::npos ? std::u32string() : text.substr(close + 1);
    }
    // Parentheses count only at the front, so "Rock(12)" stays a single text. An empty text adds
    // nothing to the list.
    if (!text.empty())
        list.push_back(text);
    return frame.fields[1].SetStrings(list) == 0;
}

// A version-2.2 PIC frame: a 3-character image format where APIC has a MIME type.
bool ParseOldPicture(Id3Frame& frame, std::string_view data) {
    uint8_t encoding = 0;
    // The format has a fixed length and no terminator, so it is cut off by hand, and at least 3
    // bytes must remain for it.
    if (frame.fields[0].Parse(data, encoding) != 0 || data.size() < 3)
        return false;
    std::string format(data.substr(0, 3));
    data.remove_prefix(3);
    for (char& c : format)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    // "JPG" becomes "image/jpeg", while other formats are used as they are in lower case: "GIF"
    // becomes "image/gif".
    std::string mime = format == "jpg" ? "image/jpeg" : format == "png" ? "image/png" : "image/" + format;
    frame.fields[1].SetLatin1(mime);
    // From field 2 on, the layout is that of APIC. The encoding set by field 0 carries over to the
    // description.
    for (size_t i = 2; i < frame.fields.size(); ++i)
        if (frame.fields[i].Parse(data, encoding) != 0)
            return false;
    return true;
}

// Decompresses a zlib stream whose exact output size is known beforehand. The limit is tested
// before the buffer is allocated, so a tiny frame cannot claim a huge size.
bool Inflate(std::string_view in, uint32_t length, std::string* out) {
    if (length > kMaxInflatedFrameSize)
        return false;
    out->assign(length, '\0');
    // uncompress takes the buffer's capacity here and replaces it with the number of bytes
    // written.
    uLongf produced = length;
    int rc = uncompress(reinterpret_cast<Bytef*>(out->data()), &produced, Bytes(in),
                        static_cast<uLong>(in.size()));
    // Both tests are needed: a stream longer than declared fails in uncompress, while a shorter
    // one succeeds but leaves produced below length.
    return rc == Z_OK && produced == length;
}

}  // namespace

// Each byte carries 7 bits, so 00 00 02 01 is 2 * 128 + 1 = 257. The top bit of a byte is ignored,
// not rejected. Four bytes must be readable at p.
uint32_t ReadSynchsafe(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0] & 0x7F) << 21) | ((p[1] & 0x7F) << 14) | ((p[2] & 0x7F) << 7) |
           (p[3] & 0x7F);
}

// The inverse of ReadSynchsafe: 257 is written as 00 00 02 01. Only the low 28 bits fit; higher
// ones are dropped.
void AppendSynchsafe(std::string* out, uint32_t v) {
    for (int shift = 21; shift >= 0; shift -= 7)
        out->push_back(static_cast<char>((v >> shift) & 0x7F));
}

// The result holds 32 bits, so with more than 4 bytes the leading ones would be shifted out.
uint32_t ReadBigEndian(const uint8_t* p, size_t bytes) {
    uint32_t v = 0;
    for (size_t i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

void AppendBigEndian(std::string* out, uint32_t v, size_t bytes) {
    // Counts down so that the highest byte goes first: 257 in 4 bytes is 00 00 01 01. Testing
    // before the decrement keeps the unsigned index from wrapping at zero.
    for (size_t i = bytes; i-- > 0;)
        out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Drops the zero byte that unsynchronisation puts after 0xFF. Only one is dropped each time, so FF
// 00 00 becomes FF 00, and an FF at the very end is kept.
std::string RemoveUnsynchronisation(std::string_view data) {
    std::string r;
    r.reserve(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        r.push_back(data[i]);
        if (static_cast<uint8_t>(data[i]) == 0xFF && i + 1 < data.size() && data[i + 1] == 0)
            ++i;
    }
    return r;
}

// Creates a frame with empty fields, or null unless the identifier is four characters A-Z or 0-9.
// That check also protects TypeOf, which reads the first character.
std::unique_ptr<Id3Frame> NewId3Frame(std::string_view id) {
    if (id.size() != 4 || !std::all_of(id.begin(), id.end(), IsIdChar))
        return nullptr;
    const FrameType& type = TypeOf(id);
    auto frame = std::make_unique<Id3Frame>();
    frame->id.assign(id);
    frame->description = type.description;
    frame->flags = type.flags;
    for (const char* k = type.layout; *k; ++k)
        frame->fields.emplace_back(KindOf(*k));
    return frame;
}

// Reads one frame from the front of data. Null with data unmoved means that the version is too old
// or the frame does not fit in data. Once the size is accepted, data moves past the frame even if
// null is returned later.
std::unique_ptr<Id3Frame> ParseId3Frame(std::string_view& data, int version) {
    if (version < 2)
        return nullptr;
    // Version 2.2 has a 3-character identifier and a 3-byte size; later versions have 4 bytes of
    // each and 2 bytes of flags.
    const size_t headerSize = version == 2 ? 6 : 10;
    if (data.size() < headerSize)
        return nullptr;
    const uint8_t* h = Bytes(data);
    std::string id(data.substr(0, version == 2 ? 3 : 4));
    // The same bytes differ by version: 00 00 02 01 is 513 in version 2.3 but 257 in 2.4.
    uint32_t size = version == 2   ? ReadBigEndian(h + 3, 3)
                    : version == 3 ? ReadBigEndian(h + 4, 4)
                                   : ReadSynchsafe(h + 4);
    uint16_t rawFlags = version == 2 ? 0 : static_cast<uint16_t>(h[8] << 8 | h[9]);
    // The subtraction cannot wrap, because the header is known to fit.
    if (size > data.size() - headerSize)
        return nullptr;
    std::string_view body = data.substr(headerSize, size);
    data.remove_prefix(headerSize + size);

    // Version 2.4 frames get no entry, which matters for TCON: it is in the table, but its 2.4
    // text must not go through the old genre syntax.
    const CompatEntry* compat = version <= 3 ? FindCompat(id) : nullptr;
    uint16_t flags = 0;
    uint8_t group = 0, method = 0;
    uint32_t decoded = 0;
    // A frame whose data cannot be interpreted here is kept as stored, with what its header said.
    auto keepUnread = [&](const std::string& frameId, bool unknownFormat) -> std::unique_ptr<Id3Frame> {
        // Captures by reference, so it stores body and the header values as they stand at the
        // call. For an unknown format that is before anything is taken off body; for an encrypted
        // frame it is after the extra header bytes and unsynchronisation are gone.
        auto frame = NewId3Frame(frameId);
        if (!frame)
            return nullptr;
        frame->keptUnread = true;
        frame->unknownFormat = unknownFormat;
        frame->flags = flags;
        frame->groupId = group;
        frame->encryptionMethod = method;
        frame->decodedLength = decoded;
        frame->storedVersion = version;
        frame->storedFlags = rawFlags;
        frame->raw.assign(body.begin(), body.end());
        return frame;
    };

    // Takes an n-byte number off the front of body; on failure body and value stay as they were. A
    // synchsafe read uses four bytes, so it needs n to be 4.
    auto take = [&](size_t n, uint32_t* value, bool synchsafe) {
        if (body.size() < n)
            return false;
        *value = synchsafe ? ReadSynchsafe(Bytes(body)) : ReadBigEndian(Bytes(body), n);
        body.remove_prefix(n);
        return true;
    };
    uint32_t v = 0;
    if (version == 3) {
        // Unknown format bits: the data cannot be interpreted, so they are kept as they are.
        if (rawFlags & 0x001F)
            return keepUnread(id, true);
        // Moves the 2.3 flag bits to their 2.4 places: the status bits go down by one, compression
        // and encryption down by four, grouping up by one. For example, 0x8080 (discard on tag
        // change, compressed) becomes 0x4008.
        flags = static_cast<uint16_t>(((rawFlags >> 1) & 0xFF00) | ((rawFlags >> 4) & 0x000C) |
                                      ((rawFlags << 1) & 0x0040));
        // Version 2.3 stores the extra bytes as decompressed length, method, group; the calls must
        // keep that order.
        if ((flags & ID3_FRAME_COMPRESSED) && !take(4, &decoded, false))
            return nullptr;
        if ((flags & ID3_FRAME_ENCRYPTED) && !take(1, &v, false))
            return nullptr;
        method = static_cast<uint8_t>(v);
        if ((flags & ID3_FRAME_GROUPED) && !take(1, &v, false))
            return nullptr;
        // Without grouping, v still holds the encryption method read above, so it must not be used
        // as the group.
        group = static_cast<uint8_t>(flags & ID3_FRAME_GROUPED ? v : 0);
    } else if (version >= 4) {
        flags = rawFlags;
        if (flags & ID3_FRAME_UNKNOWN_FORMAT)
            return keepUnread(id, true);
        if ((flags & ID3_FRAME_GROUPED) && !take(1, &v, false))
            return nullptr;
        // In version 2.4 the group comes first. When the frame is not grouped, v is still 0.
        group = static_cast<uint8_t>(v);
        // Inflate needs the decompressed size, which version 2.4 gives only in the data length
        // indicator.
        if ((flags & ID3_FRAME_COMPRESSED) && !(flags & ID3_FRAME_DATA_LENGTH))
            return nullptr;
        // Keeps the group just read from being taken for the encryption method.
        v = 0;
        if ((flags & ID3_FRAME_ENCRYPTED) && !take(1, &v, false))
            return nullptr;
        method = static_cast<uint8_t>(v);
        if ((flags & ID3_FRAME_DATA_LENGTH) && !take(4, &decoded, true))
            return nullptr;
    }

    // The identifier in version-2.4 form.
    std::string newId = id;
    if (compat && compat->newId) {
        newId = compat->newId;
    } else if (version == 2) {
        // Unmapped 2.2 identifiers get a Y to reach four characters, so "XYZ" becomes the
        // experimental frame "YXYZ". Obsolete ones pass here too: "TDA" becomes "YTDA", which is
        // long enough for SetFrameId below.
        newId = "Y" + id;
        flags |= ID3_FRAME_TAG_ALTER_DISCARD | ID3_FRAME_FILE_ALTER_DISCARD;
    }

    // Declared outside the block because body then points into it; inflated is kept alive for the
    // same reason.
    std::string unsynced;
    if ((flags & ID3_FRAME_UNSYNCHRONISED) && !body.empty()) {
        unsynced = RemoveUnsynchronisation(body);
        body = unsynced;
    }

    // Encrypted bytes can be neither inflated nor parsed. This comes after the identifier is
    // mapped, so the frame is kept under its 2.4 name.
    if (flags & ID3_FRAME_ENCRYPTED)
        return keepUnread(newId, false);

    std::string inflated;
    if (flags & ID3_FRAME_COMPRESSED) {
        if (!Inflate(body, decoded, &inflated))
            return nullptr;
        body = inflated;
    }

    // An obsolete frame becomes ZOBS, holding the old identifier and the unparsed data. A 2.3 TYER
    // frame keeps even its encoding byte in the binary field.
    if (compat && !compat->newId) {
        auto frame = NewId3Frame("ZOBS");
        frame->flags |= flags;
        frame->groupId = group;
        if (frame->fields[0].SetFrameId(newId) != 0)
            return nullptr;
        frame->fields[1].SetBinary(Bytes(body), body.size());
        return frame;
    }

    auto frame = NewId3Frame(newId);
    if (!frame)
        return nullptr;
    frame->flags = static_cast<uint16_t>(frame->flags | flags);
    frame->groupId = group;
    frame->decodedLength = decoded;
    bool ok;
    if (compat && compat->translate) {
        ok = ParseOldGenre(*frame, body);
    } else if (version == 2 && newId == "APIC") {
        // With 3-character identifiers, APIC can only have come from PIC.
        ok = ParseOldPicture(*frame, body);
    } else {
        ok = true;
        uint8_t encoding = 0;
        for (Id3Field& field : frame->fields)
            if (field.Parse(body, encoding) != 0) {
                ok = false;
                break;
            }
    }
    // The move is required: a unique_ptr cannot be copied, and the conditional expression would
    // otherwise try to.
    return ok ? std::move(frame) : nullptr;
}

// Appends the frame to out and returns its full length with the header, or 0 when it is left out.
// With a null out the body is still built, so the measured length equals the written one.
size_t RenderId3Frame(const Id3Frame& frame, std::string* out, unsigned options, int version) {
    if (version < 3)
        return 0;  // only versions 2.3 and 2.4 are written
    // Writing counts as altering the tag, so this flag drops the frame whatever the options; the
    // next one matters only when the caller says the file was altered.
    if (frame.flags & ID3_FRAME_TAG_ALTER_DISCARD)
        return 0;
    if ((frame.flags & ID3_FRAME_FILE_ALTER_DISCARD) && (options & ID3_OPTION_FILE_ALTERED))
        return 0;

    std::string body;
    uint16_t flags = frame.flags;
    // ParseId3Frame keeps a frame unread for an unknown format or for encryption, so ruling out
    // the first leaves the second.
    bool encrypted = frame.keptUnread && !frame.unknownFormat;
    if (frame.unknownFormat) {
        // Data of an unknown format are only valid in the version they were read from.
        if (frame.storedVersion != version)
            return 0;
        // The raw bytes still include any extra header data, so the flags that describe them must
        // go back unchanged.
        flags = frame.storedFlags;
        body.assign(reinterpret_cast<const char*>(frame.raw.data()), frame.raw.size());
    } else {
        std::string data;
        if (encrypted) {
            data.assign(reinterpret_cast<const char*>(frame.raw.data()), frame.raw.size());
        } else {
            // Text of an unknown encoding cannot be read back; such a frame would end the reading of
            // every frame after it.
            for (const Id3Field& field : frame.fields)
                if (field.GetKind() == Id3FieldKind::TextEncoding && field.GetNumber() > ID3_ENCODING_UTF8)
                    return 0;
            uint8_t encoding = 0;
            // Every field but the last is told to end with a terminator; the last ends with the
            // frame. In TXXX the description is terminated and the value is not.
            for (size_t i = 0; i < frame.fields.size(); ++i)
                frame.fields[i].Render(&data, encoding, i + 1 < frame.fields.size());
            if (data.empty())
                return 0;
        }
        // Keeps the status, grouping, compression, encryption and data length bits. The
        // unsynchronisation bit (0x0002) is cleared because the data are held with it already
        // undone.
        flags &= 0x704D;
        // Plain frames are never written compressed; encrypted data stay as they were stored.
        if (!encrypted)
            flags &= ~ID3_FRAME_COMPRESSED;
        if (version >= 4) {
            if (flags & ID3_FRAME_GROUPED)
                body.push_back(static_cast<char>(frame.groupId));
            if (flags & ID3_FRAME_ENCRYPTED)
                body.push_back(static_cast<char>(frame.encryptionMethod));
            // A compressed frame read from version 2.3 has no data length flag, and ParseId3Frame
            // refuses a compressed 2.4 frame without one.
            if (flags & ID3_FRAME_COMPRESSED)
                flags |= ID3_FRAME_DATA_LENGTH;
            // For encrypted data the decoded size cannot be found from the bytes, so the one read
            // from the header is used.
            if (flags & ID3_FRAME_DATA_LENGTH)
                AppendSynchsafe(&body, encrypted ? frame.decodedLength : static_cast<uint32_t>(data.size()));
        } else {
            // Version 2.3 layout: no data length indicator; decompressed length, method, group.
            if (flags & ID3_FRAME_COMPRESSED)
                AppendBigEndian(&body, frame.decodedLength, 4);
            if (flags & ID3_FRAME_ENCRYPTED)
                body.push_back(static_cast<char>(frame.encryptionMethod));
            if (flags & ID3_FRAME_GROUPED)
                body.push_back(static_cast<char>(frame.groupId));
            // Undoes the mapping made on reading: 0x4008 becomes 0x8080 again. The data length bit
            // has no place in version 2.3 and falls away.
            flags = static_cast<uint16_t>(((flags << 1) & 0xE000) | ((flags << 4) & 0x00C0) |
                                          ((flags >> 1) & 0x0020));
        }
        body += data;
    }
    // A frame kept unread may hold no bytes at all; it is then written as a bare header.
    if (body.empty() && !frame.keptUnread)
        return 0;
    if (out) {
        out->append(frame.id);
        // The size counts the extra header bytes in body but not the 10-byte header, just as
        // ParseId3Frame expects.
        if (version >= 4)
            AppendSynchsafe(out, static_cast<uint32_t>(body.size()));
        else
            AppendBigEndian(out, static_cast<uint32_t>(body.size()), 4);
        AppendBigEndian(out, flags, 2);
        out->append(body);
    }
    return 10 + body.size();
}
