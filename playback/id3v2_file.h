// The ID3v2 tag at the start of an audio stream: read into properties, written back as a
// version-2.3 tag, removed. Text held as ISO-8859-1 in frames is taken to be in the thread's ANSI
// code page.
#pragma once

#include <memory>

#include "platform/com/objidl.h"
#include "playback/id3_tag.h"
#include "playback/tag_properties.h"

// Largest ID3v2 tag read into memory; a header claiming more is treated as no tag.
constexpr ULONGLONG kMaxId3v2TagSize = 64u << 20;

// Reads the tag at the stream's current position (the caller puts it at 0). Appends its properties
// (later frames first) and hands out the tag with the frames that did not become properties, and the
// tag's length. False, with nothing changed, when there is no readable tag.
bool ReadId3v2Properties(IStream* stream, CTagProperties& props, std::unique_ptr<Id3Tag>* kept,
                         ULONGLONG* tagLength);

// The length of the tag at the stream's current position as ReadId3v2Properties finds it, without
// reading its frames (when the header leaves no doubt that they would be read); false when there is
// no readable tag. The stream's position is left anywhere.
bool ReadId3v2Length(IStream* stream, ULONGLONG* tagLength);

// Writes the properties (after the kept frames, when a tag is given) as a version-2.3 tag at the
// start of the stream, moving the content when the tag's length changes. encoding is the text
// encoding of the new frames (0, 1 or 3); with padding the tag is padded to at least 1024 bytes (2048
// with lyrics) and never shrinks. The kept tag is left as it was given.
bool WriteId3v2Tag(IStream* stream, const CTagProperties& props, Id3Tag* kept, uint8_t encoding,
                   bool padding);

// Removes an ID3v2 tag at offset 0; nothing when there is none.
bool RemoveLeadingId3v2(IStream* stream);

// Moves the whole content by delta bytes (growing leaves the first delta bytes as they were; shrinking
// drops the first -delta bytes and cuts the end). False when a step fails or -delta exceeds the size.
bool ShiftStreamContent(IStream* stream, LONGLONG delta);
