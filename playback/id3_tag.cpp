/*
 * Turns the bytes of an ID3v2 tag into an Id3Tag and back. Reading goes from header to
 * unsynchronisation, extended header and frames, passing along a view that narrows at each step,
 * and for versions below 2.4 ends by merging the old date frames. Writing builds the tag in a
 * local buffer and fills in its size once the frames and padding are in. The length queries need
 * at most the first ten bytes, so a caller can fetch the whole tag before parsing it.
 */
#include "playback/id3_tag.h"

#include <zlib.h>

namespace {

const uint8_t* Bytes(std::string_view s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

uint32_t Crc32(std::string_view data) {
    return static_cast<uint32_t>(crc32(0L, Bytes(data), static_cast<uInt>(data.size())));
}

// Reads the extended header at the start of data; on success frames holds the frames area.
bool ParseExtendedHeader(Id3Tag& tag, int major, std::string_view data, std::string_view* frames) {
    // In version 2.2 this header flag stands for compression, so such a tag is refused as a whole.
    if (major == 2 || data.size() < 4)
        return false;
    const uint8_t* p = Bytes(data);
    if (major == 3) {
        // Version 2.3 does not count the four size bytes themselves, so the frames start at 4 +
        // size.
        uint32_t size = ReadBigEndian(p, 4);
        if (size > data.size() - 4)
            return false;
        size_t end = data.size();
        if (size >= 6) {
            // The padding is cut off because the version 2.3 CRC covers the frames alone: with 100
            // bytes of data, size 10 and padding 20, frames is the 66 bytes from offset 14.
            uint32_t padding = ReadBigEndian(p + 6, 4);
            if (padding > data.size() - 4 - size)
                return false;
            end -= padding;
            *frames = data.substr(4 + size, end - 4 - size);
            if (ReadBigEndian(p + 4, 2) & 0x8000) {
                if (size < 10 || ReadBigEndian(p + 10, 4) != Crc32(*frames))
                    return false;
                tag.extendedFlags |= 0x20;
            }
            return true;
        }
        *frames = data.substr(4 + size);
        return true;
    }
    // Version 2.4 counts the size bytes too: 4 for the size, 1 for the flag count and at least 1
    // of flags give the minimum of 6.
    uint32_t size = ReadSynchsafe(p);
    if (size < 6 || size > data.size())
        return false;
    size_t count = p[4];
    if (count < 1 || 5 + count > size)
        return false;
    size_t pos = 5 + count;
    *frames = data.substr(size);
    tag.extendedFlags = p[5];
    for (size_t b = 0; b < count; ++b) {
        uint8_t byte = p[5 + b];
        for (int bit = 7; bit >= 0; --bit) {
            if (!(byte & (1 << bit)))
                continue;
            // Each set flag owns a length byte and that many bytes of data, in flag order, so even
            // flags not handled below must be stepped over to find the next item.
            if (pos >= size || p[pos] > 127 || p[pos] > size - pos - 1)
                return false;
            size_t len = p[pos];
            const uint8_t* item = p + pos + 1;
            if (b == 0 && bit == 5) {
                if (len < 5)
                    return false;
                // The 32 bits are spread over five bytes, 4 in the first and 7 in each of the
                // others; in this version the sum covers the padding as well.
                uint32_t crc = (static_cast<uint32_t>(item[0] & 0x0F) << 28) | ReadSynchsafe(item + 1);
                if (crc != Crc32(*frames))
                    return false;
            } else if (b == 0 && bit == 4) {
                if (len < 1)
                    return false;
                tag.restrictions = item[0];
            }
            pos += 1 + len;
        }
    }
    return true;
}

bool IsDateFrameId(const std::string& id) {
    return id == "TYER" || id == "YTYE" || id == "TDAT" || id == "YTDA" || id == "TIME" || id == "YTIM";
}

// Old tags keep year, day-month and time in three frames; they become one TDRC timestamp.
void FixUpDate(Id3Tag& tag) {
    // Laid out as YYYY-MM-DDThh:mm; a zero marks a position no frame has filled.
    std::u32string stamp(16, U'\0');
    bool year = false;
    for (const auto& frame : tag.frames) {
        if (frame->id != "ZOBS" || frame->fields.size() < 2)
            continue;
        const std::string& id = frame->fields[0].GetLanguage();
        const std::vector<uint8_t>& data = frame->fields[1].GetBinary();
        if (!IsDateFrameId(id) || data.empty())
            continue;
        std::string_view rest(reinterpret_cast<const char*>(data.data()) + 1, data.size() - 1);
        std::u32string t;
        if (data[0] > ID3_ENCODING_UTF8 || !Id3ParseText(rest, data[0], &t) || t.size() < 4)
            continue;
        if (id == "TYER" || id == "YTYE") {
            stamp.replace(0, 4, t.substr(0, 4));
            year = true;
        } else if (id == "TDAT" || id == "YTDA") {
            // The day comes first in the frame: 2512 becomes -12-25.
            stamp.replace(4, 6, std::u32string{U'-', t[2], t[3], U'-', t[0], t[1]});
        } else {
            stamp.replace(10, 6, std::u32string{U'T', t[0], t[1], U':', t[2], t[3]});
        }
    }
    if (!year)
        return;
    auto tdrc = NewId3Frame("TDRC");
    tdrc->fields[0].SetNumber(ID3_ENCODING_ISO_8859_1);
    // Cutting at the first gap drops a time that has no date: year 2004 and time 1830 alone give
    // 2004.
    tdrc->fields[1].AddString(stamp.substr(0, stamp.find(U'\0')));
    tag.AttachFrame(std::move(tdrc));
}

}  // namespace

std::unique_ptr<Id3Frame> Id3Tag::DetachFrame(const Id3Frame* frame) {
    for (auto it = frames.begin(); it != frames.end(); ++it) {
        if (it->get() == frame) {
            std::unique_ptr<Id3Frame> r = std::move(*it);
            frames.erase(it);
            return r;
        }
    }
    return nullptr;
}

long QueryId3Tag(const uint8_t* b, size_t length) {
    if (length >= 3 && b[0] == 'T' && b[1] == 'A' && b[2] == 'G')
        return 128;
    if (length < 10)
        return 0;
    bool head = b[0] == 'I' && b[1] == 'D' && b[2] == '3';
    bool foot = b[0] == '3' && b[1] == 'D' && b[2] == 'I';
    if (!head && !foot)
        return 0;
    if (b[3] == 0xFF || b[4] == 0xFF || b[6] >= 0x80 || b[7] >= 0x80 || b[8] >= 0x80 || b[9] >= 0x80)
        return 0;
    if (b[3] < 2 || b[3] > 4)
        return 0;
    // For example, size bytes 00 00 02 01 mean 2 * 128 + 1 = 257, giving 267.
    long size = 10 + static_cast<long>(ReadSynchsafe(b + 6));
    if (head && (b[5] & ID3_TAG_FOOTER))
        size += 10;
    // The negative length is the distance from the footer back to the header it mirrors.
    return head ? size : -size;
}

size_t LeadingId3v2Length(const uint8_t* buffer, size_t length) {
    if (length < 3 || buffer[0] != 'I' || buffer[1] != 'D' || buffer[2] != '3')
        return 0;
    long n = QueryId3Tag(buffer, length);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

std::unique_ptr<Id3Tag> ParseId3Tag(std::string_view buffer) {
    if (buffer.size() < 10)
        return nullptr;
    const uint8_t* h = Bytes(buffer);
    int major = h[3];
    if (major < 2 || major > 4)
        return nullptr;
    auto tag = std::make_unique<Id3Tag>();
    tag->version = static_cast<uint16_t>(major << 8 | h[4]);
    tag->flags = h[5];
    uint32_t size = ReadSynchsafe(h + 6);
    size_t needed = 10 + static_cast<size_t>(size) + (major == 4 && (tag->flags & ID3_TAG_FOOTER) ? 10 : 0);
    if (buffer.size() < needed)
        return nullptr;
    tag->paddedSize = static_cast<size_t>(size) + 10;

    std::string_view data = buffer.substr(10, size);
    // Must outlive the frame loop, since data and frames may be views into it.
    std::string copy;
    if ((tag->flags & ID3_TAG_UNSYNCHRONISED) && major < 4) {
        copy = RemoveUnsynchronisation(data);
        data = copy;
    }
    std::string_view frames = data;
    if ((tag->flags & ID3_TAG_EXTENDED_HEADER) && !ParseExtendedHeader(*tag, major, data, &frames))
        return nullptr;

    while (!frames.empty() && frames[0] != '\0') {
        auto frame = ParseId3Frame(frames, major);
        if (!frame)
            break;
        tag->AttachFrame(std::move(frame));
    }
    if (major < 4)
        FixUpDate(*tag);
    return tag;
}

size_t RenderId3Tag(const Id3Tag& tag, std::string* out) {
    const int major = tag.version >> 8;
    bool any = false;
    // A counting pass that stops at the first frame that would be written, so a tag without one
    // yields no header either.
    for (const auto& frame : tag.frames)
        if (RenderId3Frame(*frame, nullptr, tag.options, major)) {
            any = true;
            break;
        }
    if (!any)
        return 0;

    const bool footer = tag.options & ID3_OPTION_FOOTER;
    std::string buf;
    buf.append("ID3", 3);
    buf.push_back(static_cast<char>(major));
    buf.push_back(static_cast<char>(tag.version & 0xFF));
    buf.push_back(static_cast<char>((tag.flags & ID3_TAG_EXPERIMENTAL) | (footer ? ID3_TAG_FOOTER : 0)));
    buf.append(4, '\0');
    for (const auto& frame : tag.frames)
        RenderId3Frame(*frame, &buf, tag.options, major);
    // Padding and a footer exclude each other, so paddedSize has no effect with the footer option.
    if (!footer && buf.size() < tag.paddedSize)
        buf.resize(tag.paddedSize, '\0');
    std::string size;
    // Taken before the footer is added, as the size counts neither header nor footer.
    AppendSynchsafe(&size, static_cast<uint32_t>(buf.size() - 10));
    buf.replace(6, 4, size);
    if (footer) {
        buf.append("3DI", 3);
        buf.append(buf, 3, 7);
    }
    if (out)
        out->append(buf);
    return buf.size();
}
