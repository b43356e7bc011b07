// Whole-or-nothing reads, writes and seeks on an IStream, for the tag code.
#pragma once

#include <string>

#include "platform/com/objidl.h"

bool StreamSeek(IStream* stream, LONGLONG offset, DWORD origin = STREAM_SEEK_SET,
                ULONGLONG* position = nullptr);
// True only when all size bytes were read.
bool StreamReadExact(IStream* stream, void* buffer, size_t size);
// Reads size bytes at offset into out; false on a failed seek or a short read.
bool StreamReadAt(IStream* stream, ULONGLONG offset, size_t size, std::string* out);
bool StreamWriteAll(IStream* stream, const void* data, size_t size);
// Cuts the stream at its current position.
bool StreamTruncateHere(IStream* stream);
// The stream's size from Stat without the name; 0 for no stream or a failed Stat.
ULONGLONG GetStreamSize(IStream* stream);
