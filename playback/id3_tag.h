// Id3Tag: a whole ID3v2 tag in memory. Versions 2.2, 2.3 and 2.4 are read; a tag is written in the
// version it carries (the system uses 2.3), without unsynchronisation, extended header or CRC.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "playback/id3_frame.h"

// Header flags.
#define ID3_TAG_UNSYNCHRONISED 0x80
#define ID3_TAG_EXTENDED_HEADER 0x40
#define ID3_TAG_EXPERIMENTAL 0x20
#define ID3_TAG_FOOTER 0x10

struct Id3Tag {
    uint16_t version = 0x0300;  // major version * 256 + revision
    uint8_t flags = 0;
    uint8_t extendedFlags = 0;  // 0x40 update, 0x20 CRC, 0x10 restrictions
    uint8_t restrictions = 0;
    unsigned options = ID3_OPTION_FOOTER;
    std::vector<std::unique_ptr<Id3Frame>> frames;
    size_t paddedSize = 0;  // writing pads the tag (header included) up to this length

    void SetPaddedSize(size_t length) { paddedSize = length; }
    void AttachFrame(std::unique_ptr<Id3Frame> frame) { frames.push_back(std::move(frame)); }
    // Removes the frame and hands it back; null when the tag does not hold it.
    std::unique_ptr<Id3Frame> DetachFrame(const Id3Frame* frame);
};

// The length of the tag whose header starts the buffer: 10 + size (+ 10 with a footer) for "ID3";
// minus that for a "3DI" footer; 128 for an ID3v1 block ("TAG"); 0 for anything else.
long QueryId3Tag(const uint8_t* buffer, size_t length);

// The length of an ID3v2 tag that starts the buffer ("ID3" only), else 0.
size_t LeadingId3v2Length(const uint8_t* buffer, size_t length);

// Reads a tag from a buffer that starts with its header. Null for a version other than 2-4, a buffer
// shorter than the tag, a bad extended header or CRC. Frames after the first unreadable one are
// dropped; the tag still counts as read.
std::unique_ptr<Id3Tag> ParseId3Tag(std::string_view buffer);

// Appends the tag to out (or only counts when out is null); its length, 0 when no frame is written.
size_t RenderId3Tag(const Id3Tag& tag, std::string* out);
