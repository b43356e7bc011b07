// A song record for the Player tests: keeps the values the Player reads, clones itself, and writes
// and reads a small "song_info" XML form. Installed as the SongInfo class of the process.
#pragma once

#include <string>

#include "interfaces/player.h"
#include "platform/atl/atlbase.h"

namespace vireola::player::testing {

struct SongValues {
    SongFileSourceEnum source = FILE_SOURCE_UNKNOWN;
    SongFileStatusEnum status = FILE_STATUS_OK;
    std::u16string path, id, fileId, url, format, title, artists, album, version, sourcePage;
    ULONG bitrate = 0, timeOut = 0, fileSize = 0, duration = 0;
};

CComPtr<ISongInfo> MakeSong(const SongValues& values);
CComPtr<ISongInfo> LocalSong(std::u16string path);
SongValues ValuesOf(ISongInfo* song);

// Registers the fake as the process's SongInfo class while it lives.
class ScopedSongInfoClass {
public:
    ScopedSongInfoClass();
    ~ScopedSongInfoClass();

private:
    DWORD cookie_ = 0;
};

}  // namespace vireola::player::testing
