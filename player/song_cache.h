// The song cache as the sound tasks reach it: the process's cache manager and the cache task of one
// online song file.
#pragma once

#include <string>

#include "interfaces/bedrock.h"
#include "interfaces/cache.h"
#include "platform/atl/atlbase.h"

namespace vireola::player {

struct SongCacheKey {
    std::u16string fileId;
    std::u16string url;
    std::u16string format;
    ULONG size = 0;
};

// SongFileID, SongURL, FileFormat and FileSize of the record.
SongCacheKey CacheKeyOf(ISongInfo* song);

// Creates the cache manager and asks it for the song's cache task. On failure `error` (when given)
// receives "GetCacheMgr failed: %s" or "ICacheMgr::GetCacheTask failed: %s" with the system's text.
HRESULT GetSongCacheTask(const SongCacheKey& key, CComPtr<ICacheMgr>& manager, CComPtr<ICacheTask>& task,
                         std::u16string* error = nullptr);

}  // namespace vireola::player
