// The process environment.
//
// Differs from Windows: names are case-sensitive, as the Linux environment is. Calls through this
// layer are serialised with each other; direct getenv/setenv from other code is not.
#pragma once

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"

// The length without the terminator; when nSize is too small, the size needed with it. 0 with
// ERROR_ENVVAR_NOT_FOUND when the variable does not exist.
DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
// lpValue null removes the variable.
BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);
// Replaces each %NAME% of a defined variable by its value; others stay as written. Returns the size
// needed with the terminator (whether or not it fit).
DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize);
