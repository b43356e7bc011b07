// The properties the tag fuzzers check on any input; the fuzz targets and the regression test of
// the inputs they found share them. Each returns false when a property does not hold.
#pragma once

#include <cstddef>
#include <cstdint>

// The leading ID3v2 tag: a parsed tag renders into one that parses again with every written frame;
// writing properties back keeps every byte after the old tag.
bool CheckId3v2Tag(const uint8_t* data, size_t size);

// The trailing tags, read in rounds: the audio end never passes the audio start, stripping finds the
// same end, and tags written after the audio read back to it without touching the audio.
bool CheckTrailingTags(const uint8_t* data, size_t size);
