/*
 * Carries text between the ID3v2 tag at the head of a stream and a property list. Reading parses
 * the tag, turns frames named in kFrameProperties into properties and removes them, so that the
 * tag handed out holds the rest. Writing takes such a tag or a new one, appends a frame for each
 * property, measures the result, makes room by shifting the stream's content, writes over the
 * start and finally takes the added frames off again. In both directions 8-bit text passes through
 * the ANSI code page.
 */
#include "playback/id3v2_file.h"

#include "platform/base/utf.h"
#include "playback/stream_io.h"
#include "playback/tag_text.h"
#include "playback/trailing_tags.h"

namespace {

struct FrameProperty {
    const char* frame;
    const char* name;
};

// Searched in both directions. The empty name of TXXX does not become a property name: on reading,
// the frame's own description takes its place.
constexpr FrameProperty kFrameProperties[] = {
    {"TIT2", "Title"},       {"TIT3", "Subtitle"},  {"TCOP", "Copyright"}, {"TCOM", "Composer"},
    {"TPE1", "Artist"},      {"TPE2", "Orchestra"}, {"TPE3", "Conductor"}, {"TALB", "Album"},
    {"TRCK", "Tracknumber"}, {"TDRC", "Date"},      {"TPUB", "Publisher"}, {"TCON", "Genre"},
    {"TENC", "Encoder"},     {"COMM", "Comment"},   {"USLT", "Lyrics"},    {"TXXX", ""},
    {"WXXX", "WWWUSER"},
};

constexpr size_t kShiftPiece = 8192;

const FrameProperty* ByFrame(const std::string& id) {
    for (const auto& row : kFrameProperties)
        if (id == row.frame)
            return &row;
    return nullptr;
}

const FrameProperty* ByName(std::string_view name) {
    for (const auto& row : kFrameProperties)
        if (CTagProperties::NamesEqual(name, row.name))
            return &row;
    return nullptr;
}

// Encoded text of a frame as wide text: 16-bit text for the Unicode encodings, ANSI bytes for 0.
std::u16string FrameText(const std::u32string& text, uint32_t encoding) {
    // Each character here is one stored byte, and bytes may combine: D6 D0 under code page 936
    // become the single character U+4E2D.
    if (encoding == ID3_ENCODING_ISO_8859_1)
        return AnsiToWide(Ucs4ToLatin1(text));
    return Ucs4ToUtf16(text);
}

bool ValueOf(const Id3Frame& frame, std::u16string* value) {
    const Id3Field& field = frame.fields.back();
    uint32_t encoding =
        frame.fields[0].GetKind() == Id3FieldKind::TextEncoding ? frame.fields[0].GetNumber() : 0;
    std::u32string text;
    switch (field.GetKind()) {
        case Id3FieldKind::Latin1Text:
            *value = AnsiToWide(field.GetLatin1());
            return true;
        case Id3FieldKind::EncodedText:
            text = field.GetString();
            break;
        case Id3FieldKind::EncodedFullText:
            text = field.GetFullString();
            break;
        case Id3FieldKind::EncodedTextList:
            field.GetStringAt(0, &text);
            break;
        default:
            return false;
    }
    *value = FrameText(text, encoding);
    return true;
}

// A numeric genre, "(17)" or "17", becomes its name.
void ResolveGenre(CTagProperties& props) {
    const TagProperty* genre = props.Find("Genre");
    if (!genre || genre->value.empty())
        return;
    std::u16string_view v = genre->value;
    // Reads leading blanks, a sign and digits, and ignores what follows, such as the closing
    // bracket; false without a digit.
    auto number = [](std::u16string_view s, int* n) {
        size_t i = 0;
        while (i < s.size() && (s[i] == u' ' || s[i] == u'\t' || s[i] == u'\n' || s[i] == u'\r'))
            ++i;
        bool negative = i < s.size() && s[i] == u'-';
        if (i < s.size() && (s[i] == u'-' || s[i] == u'+'))
            ++i;
        size_t start = i;
        long long value = 0;
        // The bound keeps the value at 999999 or below, so it cannot overflow the int.
        while (i < s.size() && s[i] >= u'0' && s[i] <= u'9' && value < 100000)
            value = value * 10 + (s[i++] - u'0');
        if (i == start)
            return false;
        *n = static_cast<int>(negative ? -value : value);
        return true;
    };
    int n = -1;
    bool converted = (v[0] == u'(' && number(v.substr(1), &n)) || number(v, &n);
    if (converted && n >= 0 && n < kGenreCount)
        props.Set("Genre", vireola::Utf8ToUtf16(GenreName(n)));
}

std::u32string ToFrameText(std::u16string_view value, uint8_t encoding) {
    if (encoding == ID3_ENCODING_ISO_8859_1)
        return Latin1ToUcs4(WideToAnsi(value));
    return Utf16ToUcs4(value);
}

// Text the ANSI code page cannot hold would be lost in an 8-bit frame; such a frame is written in
// UTF-16 instead.
bool FitsAnsi(std::u16string_view text) {
    // A character the code page lacks is replaced on the way to bytes, so the text comes back
    // changed.
    return AnsiToWide(WideToAnsi(text)) == text;
}

std::unique_ptr<Id3Frame> FrameFor(const TagProperty& p, uint8_t encoding) {
    if (encoding == ID3_ENCODING_ISO_8859_1 && !FitsAnsi(p.value))
        encoding = ID3_ENCODING_UTF16;
    const FrameProperty* row = ByName(p.name);
    // A name without a row goes into a TXXX frame, with the name stored as its description below.
    auto frame = NewId3Frame(row ? row->frame : "TXXX");
    frame->fields[0].SetNumber(encoding);
    std::u32string value = ToFrameText(p.value, encoding);
    Id3Field& last = frame->fields.back();
    if (frame->fields.size() == 3 && frame->id == "TXXX")
        frame->fields[1].SetString(ToFrameText(vireola::Utf8ToUtf16(p.name), encoding));
    if (frame->fields.size() == 4)
        frame->fields[1].SetLanguage("chi");
    switch (last.GetKind()) {
        case Id3FieldKind::EncodedTextList:
            last.SetStrings({value});
            break;
        case Id3FieldKind::EncodedText:
            last.SetString(value);
            break;
        case Id3FieldKind::EncodedFullText:
            last.SetFullString(value);
            break;
        case Id3FieldKind::Latin1Text:
            // This field kind is stored without regard to the encoding field, so the text goes in
            // as ANSI bytes whatever encoding was asked for.
            last.SetLatin1(WideToAnsi(p.value));
            break;
        default:
            break;
    }
    return frame;
}

// Leaves the position at 10. A stream shorter than that fails, so writing and removing return
// false before changing it.
bool ReadHeader(IStream* stream, uint8_t (&header)[10]) {
    return StreamSeek(stream, 0) && StreamReadExact(stream, header, sizeof header);
}

}  // namespace

bool ReadId3v2Properties(IStream* stream, CTagProperties& props, std::unique_ptr<Id3Tag>* kept,
                         ULONGLONG* tagLength) {
    std::string buffer(10, '\0');
    if (!StreamReadExact(stream, buffer.data(), 10))
        return false;
    size_t length = LeadingId3v2Length(reinterpret_cast<const uint8_t*>(buffer.data()), buffer.size());
    ULONGLONG streamSize = GetStreamSize(stream);
    // A stream size of 0 is taken as unknown. The limit is applied before the buffer grows, as a
    // header can claim about 256 MB.
    if (length < 10 || length > kMaxId3v2TagSize || (streamSize && length > streamSize))
        return false;
    buffer.resize(length);
    if (!StreamReadExact(stream, buffer.data() + 10, length - 10))
        return false;
    // The last step that can fail; the outputs are touched only after it.
    std::unique_ptr<Id3Tag> tag = ParseId3Tag(buffer);
    if (!tag)
        return false;

    // Going backwards keeps the indexes of unvisited frames valid while frames are erased.
    for (size_t i = tag->frames.size(); i-- > 0;) {
        Id3Frame& frame = *tag->frames[i];
        const FrameProperty* row = ByFrame(frame.id);
        if (frame.fields.empty() || !row)
            continue;
        size_t count = frame.fields.size();
        bool threeFields = frame.id == "TXXX" || frame.id == "WXXX";
        if (count != 2 && count != 4 && !(count == 3 && threeFields))
            continue;
        std::string name = row->name;
        if (frame.id == "TXXX") {
            uint32_t encoding = frame.fields[0].GetNumber();
            std::u32string description = frame.fields[1].GetString();
            name = encoding == ID3_ENCODING_ISO_8859_1 ? Ucs4ToLatin1(description)
                                                       : WideToAnsi(Ucs4ToUtf16(description));
        }
        std::u16string value;
        if (!name.empty() && ValueOf(frame, &value))
            props.Append(name, value);
        tag->frames.erase(tag->frames.begin() + static_cast<std::ptrdiff_t>(i));
    }
    ResolveGenre(props);
    *tagLength = length;
    *kept = std::move(tag);
    return true;
}

bool ReadId3v2Length(IStream* stream, ULONGLONG* tagLength) {
    ULARGE_INTEGER start{};
    const LARGE_INTEGER zero{};
    if (FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &start)))
        return false;
    uint8_t header[10];
    if (!StreamReadExact(stream, header, sizeof header))
        return false;
    const size_t length = LeadingId3v2Length(header, sizeof header);
    const ULONGLONG streamSize = GetStreamSize(stream);
    if (length < 10 || length > kMaxId3v2TagSize)
        return false;
    // The frames are read only where their reading could refuse the tag: an extended header, or a
    // stream that cannot say it holds the whole tag.
    if ((header[5] & ID3_TAG_EXTENDED_HEADER) || streamSize < start.QuadPart + length) {
        CTagProperties props;
        std::unique_ptr<Id3Tag> kept;
        return StreamSeek(stream, static_cast<LONGLONG>(start.QuadPart)) &&
               ReadId3v2Properties(stream, props, &kept, tagLength);
    }
    *tagLength = length;
    return true;
}

bool WriteId3v2Tag(IStream* stream, const CTagProperties& props, Id3Tag* kept, uint8_t encoding,
                   bool padding) {
    uint8_t header[10];
    if (!ReadHeader(stream, header))
        return false;
    const size_t oldLength = LeadingId3v2Length(header, sizeof header);

    std::unique_ptr<Id3Tag> created;
    Id3Tag* tag = kept;
    if (!tag) {
        created = std::make_unique<Id3Tag>();
        tag = created.get();
    }
    // Marks where the frames added for the properties begin; the list is cut back to this count
    // before returning.
    const size_t keptFrames = tag->frames.size();
    tag->version = 0x0300;
    tag->flags = tag->extendedFlags = tag->restrictions = 0;
    tag->options = ID3_OPTION_FOOTER;
    const uint8_t frameEncoding = encoding == 0   ? ID3_ENCODING_ISO_8859_1
                                  : encoding == 3 ? ID3_ENCODING_UTF8
                                                  : ID3_ENCODING_UTF16;
    for (const TagProperty& p : props)
        tag->AttachFrame(FrameFor(p, frameEncoding));

    std::string buffer;
    // Counted with the footer option, which leaves out old padding and adds ten bytes: 300 bytes
    // of frames give 10 + 300 + 10 = 320.
    size_t length = tag->frames.empty() ? 0 : RenderId3Tag(*tag, nullptr);
    bool ok = false;
    if (length == 0) {
        ShiftStreamContent(stream, -static_cast<LONGLONG>(oldLength));
    } else {
        if (padding) {
            bool lyrics = !props.Value("lyrics").empty() || !props.Value("lyric").empty();
            length = std::max<size_t>(length, lyrics ? 2048 : 1024);
        }
        // Keeping the old length as a minimum avoids moving the content: a new tag of 1500 bytes
        // over an old one of 4096 is padded to 4096, and delta is 0.
        length = std::max(length, oldLength);
        // Without the footer option RenderId3Tag pads up to the length set here, so the ten bytes
        // counted for the footer become padding.
        tag->options = 0;
        tag->SetPaddedSize(length);
        RenderId3Tag(*tag, &buffer);
        LONGLONG delta = static_cast<LONGLONG>(buffer.size()) - static_cast<LONGLONG>(oldLength);
        // Shifting goes first, since writing a longer tag would overwrite audio. With an old tag
        // of 1000 bytes and a new one of 1024, the content moves by 24 and the audio starts right
        // behind the new tag.
        ok = delta != 0 ? ShiftStreamContent(stream, delta) : StreamSeek(stream, 0);
        ok = ok && StreamSeek(stream, 0) && StreamWriteAll(stream, buffer.data(), buffer.size());
    }
    tag->frames.resize(keptFrames);
    return ok;
}

bool RemoveLeadingId3v2(IStream* stream) {
    uint8_t header[10];
    if (!ReadHeader(stream, header))
        return false;
    // Without a tag delta is 0 and the call just seeks to the start.
    return ShiftStreamContent(stream, -static_cast<LONGLONG>(LeadingId3v2Length(header, sizeof header)));
}

bool ShiftStreamContent(IStream* stream, LONGLONG delta) {
    ULONGLONG size = 0;
    if (!StreamSeek(stream, 0, STREAM_SEEK_END, &size))
        return false;
    std::string piece;
    if (delta > 0) {
        // Growing copies from the end backwards, because going forwards would overwrite bytes not
        // yet read: 20000 bytes go as 11808-20000, 3616-11808 and 0-3616.
        for (ULONGLONG end = size; end > 0;) {
            ULONGLONG start = end > kShiftPiece ? end - kShiftPiece : 0;
            if (!StreamReadAt(stream, start, static_cast<size_t>(end - start), &piece) ||
                !StreamSeek(stream, static_cast<LONGLONG>(start) + delta) ||
                !StreamWriteAll(stream, piece.data(), piece.size()))
                return false;
            end = start;
        }
    } else if (delta < 0) {
        const ULONGLONG d = static_cast<ULONGLONG>(-delta);
        if (d > size)
            return false;
        // Shrinking copies forwards, as each piece lands below its source. With 20000 bytes and d
        // = 1000 the pieces start at 1000, 9192 and 17384, the last one 2616 long.
        for (ULONGLONG from = d; from < size; from += kShiftPiece) {
            size_t n = static_cast<size_t>(std::min<ULONGLONG>(kShiftPiece, size - from));
            if (!StreamReadAt(stream, from, n, &piece) ||
                !StreamSeek(stream, static_cast<LONGLONG>(from - d)) ||
                !StreamWriteAll(stream, piece.data(), n))
                return false;
        }
        // Cut only after the copy, since the tail is still a source until then. When d equals the
        // size, nothing is copied and the stream becomes empty.
        ULARGE_INTEGER newSize;
        newSize.QuadPart = size - d;
        if (FAILED(stream->SetSize(newSize)))
            return false;
    }
    return StreamSeek(stream, 0);
}
