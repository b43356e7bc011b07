// Read access to a ZIP archive that lies whole in the caller's memory: list items by index, find
// one by name, and decompress one into a caller's buffer (stored and deflated items only).
//
// The archive is never copied: the caller keeps the block alive and unchanged until Close. Every
// offset and size taken from the archive is checked against the block, so a damaged or hostile
// archive makes an operation fail instead of reading outside the block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"

#ifndef FILE_ATTRIBUTE_NORMAL
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#endif

enum ZipResult : uint32_t {
    ZIP_RESULT_OK = 0,
    ZIP_RESULT_MORE = 0x600,            // the buffer is full; the item stays open for the next call
    ZIP_RESULT_CORRUPT = 0x700,         // local and central headers disagree, or a header is damaged
    ZIP_RESULT_READ = 0x800,            // the local extra field could not be read
    ZIP_RESULT_BAD_ARGUMENT = 0x10000,  // no reader, or an index out of range
    ZIP_RESULT_INFLATE = 0x5000000,     // the item could not be opened or read for extraction
};

constexpr int kZipMaxNameChars = 258;

struct ZipItemInfo {
    int32_t index;                     // the item's index; for the request -1, the item count
    WCHAR name[kZipMaxNameChars + 1];  // as stored, from the ANSI code page; longer names are cut
    DWORD attributes;                  // FILE_ATTRIBUTE_NORMAL, plus DIRECTORY by the external attributes
    uint32_t compressedSize;
    uint32_t uncompressedSize;
};

class ZipReader {
public:
    // Null when the block is not a readable archive (no end record in the last 65535 bytes, an
    // inconsistent end record, or a central directory that would lie past it).
    static ZipReader* OpenFromMemory(const void* data, uint32_t size);

    // Index -1 gives the item count in info->index. Closes any item open for extraction first.
    // info is written only on success. A null reader or an index out of range: ZIP_RESULT_BAD_ARGUMENT.
    static ZipResult GetItem(ZipReader* reader, int32_t index, ZipItemInfo* info);

    // Finds an item by its stored name, letter case ignored (ASCII and the rest of the BMP). Damaged
    // items are passed over; ZIP_RESULT_BAD_ARGUMENT when no readable item has the name.
    static ZipResult FindItem(ZipReader* reader, LPCWSTR name, int32_t* index, ZipItemInfo* info);

    // Decompresses up to `size` bytes of the item into `buffer`, continuing where the previous call
    // for the same index stopped. ZIP_RESULT_MORE when the buffer was filled (the item stays open),
    // ZIP_RESULT_OK when the item ended in it, ZIP_RESULT_INFLATE when it cannot be read (also for a
    // zero-length buffer), ZIP_RESULT_BAD_ARGUMENT for an index outside 0..count-1. Damaged deflate
    // data ends the item early with what was produced; *produced (when given) says how much.
    static ZipResult ExtractItem(ZipReader* reader, int32_t index, void* buffer, uint32_t size,
                                 uint32_t* produced = nullptr);

    // Whether the last item closed after extraction was whole: all its bytes were produced and they
    // had the CRC-32 of its central header. False after an item cut short by damaged data.
    static bool LastCrcMatched(ZipReader* reader);

    // The size of the block the reader was opened over; 0 for a null reader.
    static uint32_t GetBlockSize(ZipReader* reader);

    // Closes an open item and releases the reader; the caller's block is not touched. Null is fine.
    static void Close(ZipReader* reader);

    ~ZipReader();

private:
    struct CentralHeader {
        uint16_t versionMadeBy, versionNeeded, flags, method, time, date;
        uint32_t crc, compressedSize, uncompressedSize;
        uint16_t nameLength, extraLength, commentLength, diskStart, internalAttributes;
        uint32_t externalAttributes, localOffset;
        std::string name;
    };
    struct OpenItem;

    ZipReader(const uint8_t* data, uint32_t size) : m_data(data), m_size(size) {}
    bool ReadAt(uint64_t offset, void* out, uint64_t bytes) const;
    bool ReadEndRecord();
    bool ReadCentralHeader(uint64_t offset, CentralHeader& header) const;
    bool WalkTo(int32_t index);
    // Marks the items whose local header and data share bytes with another item's.
    void FindOverlaps();
    // Checks the local header against the current central header (signature, method, sizes, name, and
    // that header and data lie in the archive before the central directory, sharing no byte with
    // another item); gives the data offset.
    ZipResult CheckLocalHeader(uint64_t* dataOffset, bool readExtra) const;
    void FillInfo(int32_t index, ZipItemInfo* info) const;
    ZipResult OpenForExtraction(int32_t index);
    void CloseItem();
    // Reads up to `size` bytes; false on a failed read.
    bool ReadItem(uint8_t* buffer, uint32_t size, uint32_t* produced);

    const uint8_t* m_data;
    uint64_t m_size;
    uint32_t m_count = 0;
    uint64_t m_centralOffset = 0;
    uint64_t m_centralSize = 0;
    uint64_t m_front = 0;  // bytes in front of the archive in the block

    int32_t m_current = -1;  // index of the current central header
    uint64_t m_currentOffset = 0;
    bool m_currentValid = false;
    CentralHeader m_header{};

    int32_t m_openIndex = -1;
    OpenItem* m_open = nullptr;
    bool m_lastCrcMatched = true;

    int32_t m_infoIndex = -1;
    ZipItemInfo m_info{};
    // Per item: its bytes overlap another item's (many entries over one item multiply memory).
    std::vector<bool> m_overlapping;
};
