// The tags at the end of an audio stream: APEv2, Lyrics3 v2.00 and ID3v1 (in that order when all
// three are there), and the ID3v1 genre list.
//
// Readers look for their tag ending at audioEnd and move audioEnd back before it when found. A tag is
// only accepted when it lies wholly between audioStart and audioEnd, so a corrupt size can never put
// the audio end before the audio start. With props null only the end is moved (stripping).
// Writers write at the stream's current position (the caller puts it at the end) and then cut the
// stream there; they return false when not everything was written.
#pragma once

#include <string_view>
#include <vector>

#include "platform/com/objidl.h"
#include "playback/tag_properties.h"

// An APEv2 item as it was stored, with the property it was read as. Writing puts the stored bytes back
// for a property whose name and value are still those, so binary items, flags and further values of an
// item survive a save that did not change it.
struct ApeStoredItem {
    std::string name;
    std::u16string value;
    std::string bytes;
};
using ApeStoredItems = std::vector<ApeStoredItem>;

// stored, when given, receives the items of a version-2000 tag; those that became no property have an
// empty name and are always written back.
bool ReadApeTag(IStream* stream, ULONGLONG audioStart, ULONGLONG& audioEnd, CTagProperties* props,
                ApeStoredItems* stored = nullptr);
bool ReadLyrics3Tag(IStream* stream, ULONGLONG audioStart, ULONGLONG& audioEnd, CTagProperties* props);
bool ReadId3v1Tag(IStream* stream, ULONGLONG audioStart, ULONGLONG& audioEnd, CTagProperties* props);

bool WriteApeTag(IStream* stream, const CTagProperties& props, const ApeStoredItems* stored = nullptr);
bool WriteLyrics3Tag(IStream* stream, std::u16string_view lyrics);
bool WriteId3v1Tag(IStream* stream, const CTagProperties& props);

// ID3v1 genre names, 0 to 147.
constexpr int kGenreCount = 148;
// Null from kGenreCount up.
const char* GenreName(int index);
// Index of the name compared without regard to case; 255 when none matches.
uint8_t GenreIndex(std::u16string_view name);

// Largest APEv2 items block read into memory; a larger tag still bounds the audio but gives no
// properties.
constexpr ULONGLONG kMaxApeItemsSize = 64u << 20;
