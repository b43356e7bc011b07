/*
 * Builds a ZIP archive in one pass over the entries. Each entry's local header and payload go
 * straight to the output, while its central header collects in a second buffer. That buffer is
 * appended after the last payload, followed by the end record that gives its size and offset. The
 * overrides alter single header fields or payload bytes, and the rest is still computed from the
 * real data.
 */
#include "common/zip_writer.h"

#include <zlib.h>

#include <stdexcept>

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, so 0x04034b50 comes out as the bytes 50 4B 03 04.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void PutBytes(std::vector<uint8_t>& out, const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
}

// Negative window bits give a bare deflate stream without zlib header or checksum, as ZIP items
// need.
std::string RawDeflate(const std::string& data) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // The bound covers the worst case, so a single Z_FINISH call can complete the stream.
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

std::vector<uint8_t> BuildZip(const std::vector<ZipEntry>& entries, const ZipOptions& options) {
    std::vector<uint8_t> out(options.prefix.begin(), options.prefix.end());
    // Offsets count from here, so with a 100-byte prefix the first item's offset is still 0.
    const size_t base = out.size();
    std::vector<uint8_t> central;
    for (const ZipEntry& e : entries) {
        std::string payload = e.deflate ? RawDeflate(e.data) : e.data;
        // Three bytes are flipped from the middle on: 5 bytes is the shortest payload that holds
        // them (indexes 2 to 4).
        if (e.corruptDeflate && payload.size() > 4)
            for (size_t i = payload.size() / 2; i < payload.size() / 2 + 3; ++i)
                payload[i] = static_cast<char>(~payload[i]);
        // Taken over the uncompressed data, so a corrupted payload still carries the CRC of the
        // intact item.
        const uint32_t crc =
            crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()));
        const uint16_t method = static_cast<uint16_t>(e.method >= 0 ? e.method : e.deflate ? 8 : 0);
        const uint32_t localOffset = static_cast<uint32_t>(out.size() - base);
        Put32(out, 0x04034b50);
        Put16(out, 20);
        Put16(out, e.flags);
        Put16(out, method);
        Put16(out, 0);
        Put16(out, 0);
        Put32(out, crc);
        Put32(out, static_cast<uint32_t>(payload.size()));
        // Only the local header takes this override; the central one keeps the real size, so the
        // two disagree.
        Put32(out, static_cast<uint32_t>(e.localUncompressed >= 0 ? e.localUncompressed : e.data.size()));
        Put16(out, static_cast<uint32_t>(e.name.size()));
        Put16(out, 0);
        PutBytes(out, e.name);
        PutBytes(out, payload);

        Put32(central, 0x02014b50);
        Put16(central, 20);
        Put16(central, 20);
        Put16(central, e.flags);
        Put16(central, method);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, crc);
        Put32(central, static_cast<uint32_t>(payload.size()));
        Put32(central, static_cast<uint32_t>(e.data.size()));
        Put16(central, static_cast<uint32_t>(e.name.size()));
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, e.externalAttributes);
        Put32(central, localOffset);
        PutBytes(central, e.name);
    }
    const uint32_t centralOffset = static_cast<uint32_t>(out.size() - base);
    out.insert(out.end(), central.begin(), central.end());
    Put32(out, 0x06054b50);
    Put16(out, options.disk);
    Put16(out, 0);
    Put16(out, static_cast<uint32_t>(entries.size()));
    // Added as signed, so 3 entries with a delta of -1 give the counts 3 and 2.
    Put16(out, static_cast<uint32_t>(static_cast<int>(entries.size()) + options.totalItemsDelta));
    Put32(out, static_cast<uint32_t>(central.size()));
    Put32(out, centralOffset);
    Put16(out, static_cast<uint32_t>(options.comment.size()));
    PutBytes(out, options.comment);
    return out;
}
