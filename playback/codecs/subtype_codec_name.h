// Codec names ("Short|Long name") of media subtypes, as readers report them.
#pragma once

#include "platform/base/guid.h"
#include "platform/base/wintypes.h"

// A task-allocator copy of the subtype's codec name in *name. E_POINTER for null arguments, E_FAIL
// for a wave-format tag or MPEG-2 subtype that has no name, E_OUTOFMEMORY.
HRESULT GetSubtypeCodecName(const GUID* subtype, LPWSTR* name);
