// Song arrays that page script hands over: script arrays of song objects read by name through
// IDispatch ("length", "0".."n-1", the song fields) into song records.
#pragma once

#include "interfaces/bedrock.h"
#include "platform/com/oleauto.h"

// At most this many items of one page array are read, whatever its "length" says.
inline constexpr LONG kMaxPageSongs = 10000;

// The valid songs of a page array in a new SAFEARRAY of IUnknown (*songs freed first if it holds
// one). S_OK with the songs, or with a null array when none was valid; S_FALSE and no array for a
// length below 1; the failure of reading "length" (E_INVALIDARG for a null array).
HRESULT ParsePageSongs(IDispatch* pageSongs, SAFEARRAY** songs);
// One song object as a new record; E_INVALIDARG when a required field is missing or empty, or the
// song's address is not http or https. Other addresses that are not http or https are left empty.
HRESULT ParsePageSong(IDispatch* pageSong, ISongInfo** song);
// Sets the source page of every record of the array; without force only where it is empty.
void SetSongsSourcePage(SAFEARRAY* songs, LPCWSTR sourcePage, bool force);
