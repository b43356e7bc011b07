// Rewriting a user's file without risking its content.
#pragma once

#include <functional>

#include "platform/com/objidl.h"

// Copies the content of stream into a new temporary file in the folder of path, runs edit on a stream
// over that copy, and when edit succeeds puts the copy in place of the file (keeping its permission
// bits) with one rename. On any failure (of edit, or of any read, write, seek or size change on the
// copy) the temporary file is removed and the file is left as it was.
// Copies of earlier rewrites in that folder that a crash left behind (not locked by a rewrite under
// way and untouched for a minute) are removed first.
// E_INVALIDARG when path is not an absolute path, HRESULT_FROM_WIN32 of the system error otherwise.
HRESULT RewriteThroughTempFile(IStream* stream, LPCWSTR path, const std::function<HRESULT(IStream*)>& edit);
