// Checks of the reader against outside bytes, shared by the fuzz targets and the tests that replay
// their findings. Each runs what the playback engine and the tag code do with a reader and returns
// false when an answer breaks one of the reader's promises; memory faults are the sanitizers' part.
#pragma once

#include <cstddef>
#include <cstdint>

// The bytes as a whole file: open, format, read to the end, seek, read again, tags and pictures.
bool CheckAsfFile(const uint8_t* data, size_t size);

// The bytes as the body of a description object (Extended Content Description, then Content
// Description, then Codec List) in an otherwise valid file: the tags, pictures and codec name.
bool CheckAsfDescriptions(const uint8_t* data, size_t size);

// The bytes as a whole file decoded as the engine plays it: the reader's blocks through the Windows
// Media audio decoder object into float samples. False when the decoder gives more time than the
// input holds at its byte rate (beyond the object's allowance) or a sample beyond full scale.
// *decoded (when not null) gets the sample frames that came out.
bool CheckAsfDecoding(const uint8_t* data, size_t size, uint64_t* decoded = nullptr);
