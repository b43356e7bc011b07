// Helpers for what crosses the reader and decoder interfaces: wave formats and task-allocator texts.
#pragma once

#include "interfaces/sound_addin.h"

// A copy of the format (18 + cbSize bytes) from CoTaskMemAlloc in *copy. E_POINTER when either
// argument is null, E_OUTOFMEMORY when the copy cannot be made (*copy is then null).
HRESULT CopyWaveFormat(const WAVEFORMATEX* format, WAVEFORMATEX** copy);

// The media subtype: the SubFormat of an extensible format (tag 0xFFFE with cbSize >= 22), else
// {tag-0000-0010-8000-00AA00389B71}. False, with *subtype untouched, when either argument is null.
bool GetMediaSubtype(const WAVEFORMATEX* format, GUID* subtype);

// True for integer PCM or IEEE float, plain or extensible; false for null.
bool IsPcmOrFloatFormat(const WAVEFORMATEX* format);

// A CoTaskMemAlloc copy of the text; null for null or when memory runs out.
LPWSTR DupCoTaskMemString(LPCWSTR text);
