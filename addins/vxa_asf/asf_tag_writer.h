// Writing changed tags and pictures back into an ASF file's header: new Content Description and
// Extended Content Description Objects replace the old ones; the old header's padding takes up the
// difference when there is room for a Padding Object, else the content behind the header moves.
//
// The file itself is never written in place: a copy in the same folder takes the new header, and
// only a copy written whole replaces the file, so a failure at any step leaves the file as it was.
#pragma once

#include <memory>
#include <vector>

#include "addins/vxa_asf/asf_context.h"
#include "addins/vxa_asf/asf_tags.h"
#include "addins/vxa_asf/host_services.h"
#include "playback/tag_properties.h"

// What the reader read and what it holds now.
struct AsfTagChanges {
    const std::vector<AsfDescriptor>* fileDescriptors = nullptr;  // of the file's old object, in order
    CTagProperties tags;                                          // entries are taken out while writing
    const std::vector<std::unique_ptr<AsfPicture>>* pictures = nullptr;
};

// Moves the whole content of the stream by `delta` bytes (towards the end when positive) in blocks
// of 8192 bytes; a move towards the start cuts the stream behind the last block. Seeks to 0 after
// a move. False at the first failed seek, read or write.
bool MoveAsfContent(IStream* stream, LONGLONG delta);

// Rewrites the header of the ASF file on the stream (which must be readable and writable). False
// when the stream holds no ASF header, a read comes short or a write fails.
bool WriteAsfHeader(IStream* stream, AsfTagChanges changes);

// Writes the changes into the file at `path`: copies it to a new name in its folder, rewrites the
// copy's header through `open` (opened with STGM_READWRITE | STGM_SHARE_DENY_WRITE) and renames the
// copy over the file. The copy is removed when any step fails. The file must not be held open
// without delete sharing.
HRESULT WriteAsfTagsToFile(LPCWSTR path, PFN_CreateStreamOnFile open, AsfTagChanges changes);
