// The calling thread's last-error code (GetLastError/SetLastError).
//
// Differs from Windows: the value lives in this library's thread-local storage and is independent of
// errno; functions of the platform layer set it where their Windows counterparts do.
#pragma once

#include "platform/base/wintypes.h"

DWORD GetLastError();
void SetLastError(DWORD dwErrCode);
