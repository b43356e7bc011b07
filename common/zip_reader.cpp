/*
 * Reads a ZIP archive from a memory block it borrows, without copying or freeing it.
 * OpenFromMemory locates the end record, marks items whose data overlap and sets a cursor on the
 * first central header. GetItem, FindItem and extraction move that cursor with WalkTo and check
 * the item's local header before using it. One item at a time can be open for extraction, and its
 * state carries over between ExtractItem calls so that large items can be read in pieces. The
 * block must outlive the reader's use of it.
 */
#include "common/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/base/codepage.h"
#include "platform/base/wide_string.h"

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
// The three record sizes cover the fixed parts only; names, extra fields and comments follow them
// with lengths stored inside.
constexpr uint64_t kEndRecordBytes = 22;
constexpr uint64_t kCentralHeaderBytes = 46;
constexpr uint64_t kLocalHeaderBytes = 30;
constexpr uint64_t kScanBytes = 65535;
constexpr uint32_t kInputBufferBytes = 16384;

// Values are put together byte by byte, low byte first, so records may start at unaligned
// addresses and the host's byte order does not matter.
uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t U32(const uint8_t* p) {
    // The top byte is widened to unsigned before the shift; as an int, a value of 0x80 or more
    // would run into the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Stored names are in the ANSI code page, whatever the archive's UTF-8 flag says; names longer than
// the record holds are cut rather than refused, so one odd item does not hide the ones after it.
void NameToWide(const std::string& name, WCHAR* out) {
    int n = name.empty()
                ? 0
                : MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    if (n > 0) {
        std::u16string wide(static_cast<size_t>(n), u'\0');
        MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), n);
        // The output array needs room for kZipMaxNameChars characters and the terminator written
        // below. An empty name or a failed conversion gives an empty string.
        n = std::min(n, kZipMaxNameChars);
        std::copy(wide.begin(), wide.begin() + n, out);
    }
    out[std::max(n, 0)] = 0;
}

}  // namespace

// Everything an extraction carries from one ReadItem call to the next. The deflated flag also says
// that zlib holds state to be freed, so it may be set only after inflateInit2 succeeded.
struct ZipReader::OpenItem {
    std::unique_ptr<uint8_t[]> input{new uint8_t[kInputBufferBytes]};
    z_stream inflate{};
    bool deflated = false;
    uint32_t crc = 0;
    uint32_t expectedCrc = 0;
    uint64_t compressedLeft = 0;
    uint64_t uncompressedLeft = 0;
    uint64_t dataOffset = 0;  // where the next compressed bytes come from
    bool ended = false;       // inflate reached the end of the stream

    ~OpenItem() {
        if (deflated)
            inflateEnd(&inflate);
    }
};

ZipReader::~ZipReader() {
    CloseItem();
}

bool ZipReader::ReadAt(uint64_t offset, void* out, uint64_t bytes) const {
    // The comparison subtracts instead of adding offset and bytes, since that sum could wrap
    // around and pass. A zero-length read exactly at the end is allowed. With a null output only
    // the range is checked.
    if (offset > m_size || bytes > m_size - offset)
        return false;
    if (out != nullptr)
        std::memcpy(out, m_data + offset, bytes);
    return true;
}

ZipReader* ZipReader::OpenFromMemory(const void* data, uint32_t size) {
    if (data == nullptr || size <= 4)
        return nullptr;
    std::unique_ptr<ZipReader> reader(new ZipReader(static_cast<const uint8_t*>(data), size));
    if (!reader->ReadEndRecord())
        return nullptr;
    reader->FindOverlaps();
    // The overlap scan leaves the cursor at the last item it reached, so it is set back to the
    // first. A damaged first header does not refuse the archive; its items then fail one by one in
    // WalkTo.
    reader->m_current = -1;
    reader->m_currentValid = false;
    if (reader->m_count > 0 && !reader->WalkTo(0))
        reader->m_currentValid = false;
    return reader.release();
}

void ZipReader::FindOverlaps() {
    struct Span {
        uint64_t begin, end;
        uint32_t index;
    };
    std::vector<Span> spans;
    // The scan ends at the first damaged central header. The items behind it stay unmarked, but
    // WalkTo cannot reach them either.
    for (uint32_t i = 0; i < m_count && WalkTo(static_cast<int32_t>(i)); ++i) {
        const uint64_t at = static_cast<uint64_t>(m_header.localOffset) + m_front;
        uint8_t rec[kLocalHeaderBytes];
        uint64_t end = at + kLocalHeaderBytes;
        // A span covers the local header, name, extra field and data: 30 + 5 + 0 + 100 gives 135
        // bytes from its start. If the header cannot be read, only the fixed 30 bytes count.
        if (ReadAt(at, rec, sizeof(rec)))
            end += U16(rec + 26) + U16(rec + 28) + uint64_t{m_header.compressedSize};
        spans.push_back({at, end, i});
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    m_overlapping.assign(m_count, false);
    // One sweep in order of the start: a span starting before the furthest end so far overlaps the
    // span that reaches that far (any other span it overlaps was marked when it met that one).
    uint64_t reach = 0;
    uint32_t reacher = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
        // Spans that merely touch do not overlap. With 0-100, 20-30 and 50-60, the second marks
        // itself and the first; the reach stays 100, so the third is marked as well.
        if (i > 0 && spans[i].begin < reach) {
            m_overlapping[spans[i].index] = true;
            m_overlapping[reacher] = true;
        }
        if (i == 0 || spans[i].end > reach) {
            reach = spans[i].end;
            reacher = spans[i].index;
        }
    }
}

bool ZipReader::ReadEndRecord() {
    // The end record nearest the end of the block within its last 65535 bytes; offset 0 is no hit.
    const uint64_t start = m_size > kScanBytes ? m_size - kScanBytes : 0;
    uint64_t hit = 0;
    // The decrement happens in the test, so a block of 100 bytes is tried from offset 96, the last
    // with four bytes left, down to 0. OpenFromMemory refuses blocks of 4 bytes or less, which
    // keeps the start value from wrapping.
    for (uint64_t p = m_size - 4 + 1; p-- > start;) {
        if (U32(m_data + p) == kEndSignature) {
            hit = p;
            break;
        }
    }
    if (hit == 0)
        return false;
    uint8_t rec[kEndRecordBytes];
    if (!ReadAt(hit, rec, sizeof(rec)))
        return false;
    const uint16_t disk = U16(rec + 4), centralDisk = U16(rec + 6);
    const uint16_t itemsHere = U16(rec + 8), itemsTotal = U16(rec + 10);
    // Archives split over several disks are refused.
    if (disk != 0 || centralDisk != 0 || itemsHere != itemsTotal)
        return false;
    m_count = itemsHere;
    m_centralSize = U32(rec + 12);
    m_centralOffset = U32(rec + 16);
    const uint64_t end = m_centralOffset + m_centralSize;
    if (hit < end)
        return false;
    // Stored offsets count from the archive's own start, which may lie behind other data in the
    // block. With the end record at 1500, a directory offset of 900 and size of 100, m_front is
    // 500 and the directory really starts at 1400. Local offsets need the same shift.
    m_front = hit - end;
    m_centralOffset += m_front;
    return true;
}

// On failure the output may be partly filled, so callers must not use it then.
bool ZipReader::ReadCentralHeader(uint64_t offset, CentralHeader& h) const {
    uint8_t rec[kCentralHeaderBytes];
    if (!ReadAt(offset, rec, sizeof(rec)) || U32(rec) != kCentralSignature)
        return false;
    h.versionMadeBy = U16(rec + 4);
    h.versionNeeded = U16(rec + 6);
    h.flags = U16(rec + 8);
    h.method = U16(rec + 10);
    h.time = U16(rec + 12);
    h.date = U16(rec + 14);
    h.crc = U32(rec + 16);
    h.compressedSize = U32(rec + 20);
    h.uncompressedSize = U32(rec + 24);
    h.nameLength = U16(rec + 28);
    h.extraLength = U16(rec + 30);
    h.commentLength = U16(rec + 32);
    h.diskStart = U16(rec + 34);
    h.internalAttributes = U16(rec + 36);
    h.externalAttributes = U32(rec + 38);
    h.localOffset = U32(rec + 42);
    h.name.resize(h.nameLength);
    return ReadAt(offset + kCentralHeaderBytes, h.name.data(), h.nameLength);
}

// Central headers have varying lengths and can only be stepped through forwards. Going back
// restarts at the first one, while visiting indexes in rising order costs one step each. On
// success m_header and m_current describe the requested item.
bool ZipReader::WalkTo(int32_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= m_count)
        return false;
    if (!m_currentValid || index < m_current) {
        m_current = 0;
        m_currentOffset = m_centralOffset;
        m_currentValid = ReadCentralHeader(m_currentOffset, m_header);
        if (!m_currentValid)
            return false;
    }
    while (m_current < index) {
        // The next header follows the fixed part and the three variable fields: with a 9-byte name
        // and nothing else it is 46 + 9 = 55 bytes further on.
        const uint64_t next = m_currentOffset + kCentralHeaderBytes + m_header.nameLength +
                              m_header.extraLength + m_header.commentLength;
        // The next header is read into a local first, so the current one is replaced only when the
        // step succeeded.
        CentralHeader h;
        if (!ReadCentralHeader(next, h)) {
            m_currentValid = false;  // a damaged header: the walk cannot step past it
            return false;
        }
        m_header = std::move(h);
        m_currentOffset = next;
        ++m_current;
    }
    return true;
}

// Works on the item under the cursor, so a successful WalkTo must come first. It compares the
// local header with the central one and writes the data offset only when all checks pass.
ZipResult ZipReader::CheckLocalHeader(uint64_t* dataOffset, bool readExtra) const {
    const CentralHeader& c = m_header;
    const uint64_t at = static_cast<uint64_t>(c.localOffset) + m_front;
    uint8_t rec[kLocalHeaderBytes];
    if (!ReadAt(at, rec, sizeof(rec)) || U32(rec) != kLocalSignature)
        return ZIP_RESULT_CORRUPT;
    if (m_overlapping[static_cast<size_t>(m_current)])
        return ZIP_RESULT_CORRUPT;
    const uint16_t flags = U16(rec + 6), method = U16(rec + 8);
    if (method != c.method || (method != 0 && method != 8))
        return ZIP_RESULT_CORRUPT;
    // Method 0 stores the bytes unchanged, so its two sizes have to agree.
    if (method == 0 && c.compressedSize != c.uncompressedSize)
        return ZIP_RESULT_CORRUPT;
    // With a data descriptor the local fields need not hold the values; the central ones are used.
    if (!(flags & 0x8) &&
        (U32(rec + 14) != c.crc || U32(rec + 18) != c.compressedSize || U32(rec + 22) != c.uncompressedSize))
        return ZIP_RESULT_CORRUPT;
    const uint16_t nameLength = U16(rec + 26), extraLength = U16(rec + 28);
    // ReadAt with a null output only proves that the name lies inside the block, which memcmp
    // needs before it reads there. The names must match byte for byte.
    if (nameLength != c.nameLength || !ReadAt(at + kLocalHeaderBytes, nullptr, nameLength) ||
        std::memcmp(m_data + at + kLocalHeaderBytes, c.name.data(), nameLength) != 0)
        return ZIP_RESULT_CORRUPT;
    const uint64_t extraAt = at + kLocalHeaderBytes + nameLength;
    // The flag only chooses the error code. The directory lies inside the block, so an extra field
    // running past the block also fails the next check, as ZIP_RESULT_CORRUPT.
    if (readExtra && (extraAt > m_size || extraLength > m_size - extraAt))
        return ZIP_RESULT_READ;
    // The item's data ends before the central directory begins.
    if (extraAt + extraLength + c.compressedSize > m_centralOffset)
        return ZIP_RESULT_CORRUPT;
    *dataOffset = extraAt + extraLength;
    return ZIP_RESULT_OK;
}

void ZipReader::FillInfo(int32_t index, ZipItemInfo* info) const {
    ZipItemInfo out{};
    out.index = index;
    NameToWide(m_header.name, out.name);
    out.attributes = FILE_ATTRIBUTE_NORMAL;
    // Either bit marks a directory; FILE_ATTRIBUTE_NORMAL stays set beside it.
    if ((m_header.externalAttributes & 0x10) || (m_header.externalAttributes & 0x40000000))
        out.attributes |= FILE_ATTRIBUTE_DIRECTORY;
    out.compressedSize = m_header.compressedSize;
    out.uncompressedSize = m_header.uncompressedSize;
    *info = out;
}

ZipResult ZipReader::GetItem(ZipReader* r, int32_t index, ZipItemInfo* info) {
    if (r == nullptr || info == nullptr)
        return ZIP_RESULT_BAD_ARGUMENT;
    // Asking for information ends an extraction in progress, even when the answer comes from the
    // cached record. The next ExtractItem for that item then starts again from its first byte.
    r->CloseItem();
    // Index -1 asks for the archive itself: the item count comes back in the index field and the
    // rest is zero.
    if (index == -1) {
        ZipItemInfo out{};
        out.index = static_cast<int32_t>(r->m_count);
        *info = out;
        return ZIP_RESULT_OK;
    }
    if (index < -1 || static_cast<uint32_t>(index) >= r->m_count)
        return ZIP_RESULT_BAD_ARGUMENT;
    if (index == r->m_infoIndex) {
        *info = r->m_info;
        return ZIP_RESULT_OK;
    }
    if (!r->WalkTo(index))
        return ZIP_RESULT_CORRUPT;
    uint64_t dataOffset = 0;
    ZipResult result = r->CheckLocalHeader(&dataOffset, true);
    if (result != ZIP_RESULT_OK)
        return result;
    r->FillInfo(index, &r->m_info);
    // Only an item that passed its checks is remembered, so a failing one is checked again at each
    // request.
    r->m_infoIndex = index;
    *info = r->m_info;
    return ZIP_RESULT_OK;
}

ZipResult ZipReader::FindItem(ZipReader* r, LPCWSTR name, int32_t* index, ZipItemInfo* info) {
    if (r == nullptr || name == nullptr)
        return ZIP_RESULT_BAD_ARGUMENT;
    ZipItemInfo item{};
    for (uint32_t i = 0; i < r->m_count; ++i) {
        // Items that fail their checks are passed over, so one damaged local header does not hide
        // later items. Of several equal names the first in directory order wins.
        if (GetItem(r, static_cast<int32_t>(i), &item) != ZIP_RESULT_OK)
            continue;
        if (lstrcmpiW(item.name, name) == 0) {
            if (index != nullptr)
                *index = static_cast<int32_t>(i);
            if (info != nullptr)
                *info = item;
            return ZIP_RESULT_OK;
        }
    }
    // No match gives the same code as a null argument.
    return ZIP_RESULT_BAD_ARGUMENT;
}

ZipResult ZipReader::OpenForExtraction(int32_t index) {
    CloseItem();
    if (!WalkTo(index))
        return ZIP_RESULT_CORRUPT;
    uint64_t dataOffset = 0;
    ZipResult result = CheckLocalHeader(&dataOffset, false);
    if (result != ZIP_RESULT_OK)
        return result;
    auto item = std::make_unique<OpenItem>();
    if (m_header.method == 8) {
        // Negative window bits select raw deflate data, which is how ZIP stores it, without a zlib
        // header or trailer. If this fails, the item is destroyed with deflated still false and
        // inflateEnd is not called.
        if (inflateInit2(&item->inflate, -MAX_WBITS) != Z_OK)
            return ZIP_RESULT_INFLATE;
        item->deflated = true;
    }
    item->crc = crc32(0L, Z_NULL, 0);
    item->expectedCrc = m_header.crc;
    item->compressedLeft = m_header.compressedSize;
    item->uncompressedLeft = m_header.uncompressedSize;
    item->dataOffset = dataOffset;
    m_open = item.release();
    m_openIndex = index;
    return ZIP_RESULT_OK;
}

void ZipReader::CloseItem() {
    if (m_open == nullptr)
        return;
    // The verdict must be taken before the state is deleted. An item closed before all its
    // declared bytes were produced counts as not matched. With no item open the function returns
    // early and the previous verdict stands.
    m_lastCrcMatched = m_open->uncompressedLeft == 0 && m_open->crc == m_open->expectedCrc;
    delete m_open;
    m_open = nullptr;
    m_openIndex = -1;
}

bool ZipReader::ReadItem(uint8_t* buffer, uint32_t size, uint32_t* produced) {
    OpenItem& item = *m_open;
    // Output is limited to what the directory declared, so a stream that would inflate to more
    // cannot write beyond that. An item must be open when this is called.
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(size, item.uncompressedLeft));
    uint32_t done = 0;
    if (!item.deflated) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(want, item.compressedLeft));
        if (!ReadAt(item.dataOffset, buffer, n))
            return false;
        item.dataOffset += n;
        item.compressedLeft -= n;
        done = n;
    } else {
        z_stream& z = item.inflate;
        z.next_out = buffer;
        z.avail_out = want;
        while (z.avail_out > 0 && !item.ended) {
            // Input left in the buffer is used up before more is fetched, also across calls. 40000
            // compressed bytes arrive as 16384, 16384 and 7232.
            if (z.avail_in == 0 && item.compressedLeft > 0) {
                const uint32_t n =
                    static_cast<uint32_t>(std::min<uint64_t>(kInputBufferBytes, item.compressedLeft));
                if (!ReadAt(item.dataOffset, item.input.get(), n))
                    return false;
                item.dataOffset += n;
                item.compressedLeft -= n;
                z.next_in = item.input.get();
                z.avail_in = n;
            }
            const uInt before = z.avail_out;
            const int err = ::inflate(&z, Z_SYNC_FLUSH);
            if (err == Z_STREAM_END) {
                item.ended = true;
            } else if (err != Z_OK ||
                       (before == z.avail_out && z.avail_in == 0 && item.compressedLeft == 0)) {
                break;  // damaged data, or input exhausted: what was produced is the result
            }
        }
        done = want - z.avail_out;
    }
    // The checksum is carried on over each piece, so reading in pieces gives the same value as
    // reading at once.
    item.crc = crc32(item.crc, buffer, done);
    item.uncompressedLeft -= done;
    *produced = done;
    return true;
}

ZipResult ZipReader::ExtractItem(ZipReader* r, int32_t index, void* buffer, uint32_t size,
                                 uint32_t* produced) {
    if (produced != nullptr)
        *produced = 0;
    if (r == nullptr || index < 0 || static_cast<uint32_t>(index) >= r->m_count)
        return ZIP_RESULT_BAD_ARGUMENT;
    // A repeated call with the open item's index continues where the last one stopped; another
    // index closes that item and starts the new one. Each reason for a failed opening is reported
    // as ZIP_RESULT_INFLATE.
    if (index != r->m_openIndex && r->OpenForExtraction(index) != ZIP_RESULT_OK)
        return ZIP_RESULT_INFLATE;
    uint32_t done = 0;
    const bool ok = size > 0 && buffer != nullptr && r->ReadItem(static_cast<uint8_t*>(buffer), size, &done);
    if (produced != nullptr)
        *produced = done;
    // A full buffer means "call again", even if the item ended exactly there. A 100-byte item read
    // with a 50-byte buffer gives MORE with 50, MORE with 50, then OK with 0.
    if (ok && done > 0 && done >= size)
        return ZIP_RESULT_MORE;
    r->CloseItem();
    // OK says that reading ended, not that the data was whole: a damaged stream may stop early.
    // Callers compare the produced size with the declared one or ask LastCrcMatched.
    return ok ? ZIP_RESULT_OK : ZIP_RESULT_INFLATE;
}

// Reports on the item closed last, so it is meaningful after ExtractItem returned something other
// than ZIP_RESULT_MORE.
bool ZipReader::LastCrcMatched(ZipReader* r) {
    return r != nullptr && r->m_lastCrcMatched;
}

uint32_t ZipReader::GetBlockSize(ZipReader* r) {
    return r != nullptr ? static_cast<uint32_t>(r->m_size) : 0;
}

void ZipReader::Close(ZipReader* r) {
    // Deleting null does nothing, and the destructor ends an extraction still open. The memory
    // block stays with the caller.
    delete r;
}
