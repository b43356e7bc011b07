// Id3Frame: one frame of an ID3v2 tag, held in the version-2.4 form (four-character identifier,
// version-2.4 flag word), with the frame catalogue and reading and writing of versions 2.2 to 2.4.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "playback/id3_field.h"

// Flag word, version-2.4 layout.
#define ID3_FRAME_TAG_ALTER_DISCARD 0x4000
#define ID3_FRAME_FILE_ALTER_DISCARD 0x2000
#define ID3_FRAME_READ_ONLY 0x1000
#define ID3_FRAME_GROUPED 0x0040
#define ID3_FRAME_COMPRESSED 0x0008
#define ID3_FRAME_ENCRYPTED 0x0004
#define ID3_FRAME_UNSYNCHRONISED 0x0002
#define ID3_FRAME_DATA_LENGTH 0x0001
#define ID3_FRAME_KNOWN_FLAGS 0x704F
#define ID3_FRAME_UNKNOWN_FORMAT 0x00B0

// Options of writing.
#define ID3_OPTION_UNSYNCHRONISE 0x01
#define ID3_OPTION_COMPRESS 0x02
#define ID3_OPTION_CRC 0x04
#define ID3_OPTION_FOOTER 0x10
#define ID3_OPTION_FILE_ALTERED 0x20

// Largest decompressed frame accepted; a larger length in a file is refused before inflating.
constexpr uint32_t kMaxInflatedFrameSize = 16u << 20;

struct Id3Frame {
    std::string id;  // 4 characters A-Z, 0-9
    const char* description = "";
    uint16_t flags = 0;
    uint8_t groupId = 0;
    uint8_t encryptionMethod = 0;
    uint32_t decodedLength = 0;
    // A frame kept unread (unknown format flags, or encrypted): its data as stored. storedVersion and
    // storedFlags say in which form the data of an unknown format were read, so they are written back
    // only into a tag of that version, with the flags they came with.
    bool keptUnread = false;
    bool unknownFormat = false;
    std::vector<uint8_t> raw;
    int storedVersion = 0;
    uint16_t storedFlags = 0;
    std::vector<Id3Field> fields;

    // The index-th field, or null past the last.
    Id3Field* GetField(size_t index) { return index < fields.size() ? &fields[index] : nullptr; }
    const Id3Field* GetField(size_t index) const { return index < fields.size() ? &fields[index] : nullptr; }
};

// A frame of the identifier's type with fields in their initial state and the type's default flags;
// null unless the identifier is 4 characters A-Z or 0-9.
std::unique_ptr<Id3Frame> NewId3Frame(std::string_view id);

// Reads one frame of a tag of the major version from data and moves data past it (where the frame's
// size says it ends, once the header was read). Null when it cannot be read.
std::unique_ptr<Id3Frame> ParseId3Frame(std::string_view& data, int version);

// Appends the frame to out (or only counts when out is null); its length, 0 when it is not written.
size_t RenderId3Frame(const Id3Frame& frame, std::string* out, unsigned options, int version);

// Reads and writes the 28-bit synchsafe form (7 bits in each of 4 bytes).
uint32_t ReadSynchsafe(const uint8_t* p);
void AppendSynchsafe(std::string* out, uint32_t value);
uint32_t ReadBigEndian(const uint8_t* p, size_t bytes);
void AppendBigEndian(std::string* out, uint32_t value, size_t bytes);
// Reduces every byte pair FF 00 to FF.
std::string RemoveUnsynchronisation(std::string_view data);
