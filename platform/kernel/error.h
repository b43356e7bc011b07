// Per-thread last error, system message texts and local memory.
//
// Differs from Windows: there is no system message table. FormatMessageW with
// FORMAT_MESSAGE_FROM_SYSTEM reads our own table of the Win32 codes and HRESULTs this system meets
// (English texts, ending in CR LF as Windows' do); an HRESULT of the Win32 facility finds the text
// of its Win32 code. Any other code fails with ERROR_MR_MID_NOT_FOUND, so callers use their own
// fallback text. Inserts (%1...) and FORMAT_MESSAGE_FROM_STRING/FROM_HMODULE are not supported;
// language ids are ignored.
#pragma once

#include <cstdarg>

#include "platform/base/last_error.h"  // GetLastError/SetLastError live in the base layer
#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"

#ifndef ERROR_MR_MID_NOT_FOUND
#define ERROR_MR_MID_NOT_FOUND 317L
#endif
#ifndef ERROR_NOT_OWNER
#define ERROR_NOT_OWNER 288L
#endif
#ifndef ERROR_TOO_MANY_POSTS
#define ERROR_TOO_MANY_POSTS 298L
#endif
#ifndef ERROR_DEV_NOT_EXIST
#define ERROR_DEV_NOT_EXIST 55L
#endif
#ifndef ERROR_NOT_SAME_DEVICE
#define ERROR_NOT_SAME_DEVICE 17L
#endif
#ifndef ERROR_CURRENT_DIRECTORY
#define ERROR_CURRENT_DIRECTORY 16L
#endif
#ifndef ERROR_WRITE_PROTECT
#define ERROR_WRITE_PROTECT 19L
#endif
#ifndef ERROR_BAD_EXE_FORMAT
#define ERROR_BAD_EXE_FORMAT 193L
#endif
#ifndef ERROR_DLL_INIT_FAILED
#define ERROR_DLL_INIT_FAILED 1114L
#endif
#ifndef ERROR_NOT_ENOUGH_QUOTA
#define ERROR_NOT_ENOUGH_QUOTA 1816L
#endif
#ifndef ERROR_TOO_MANY_LINKS
#define ERROR_TOO_MANY_LINKS 1142L
#endif
#ifndef ERROR_CANT_RESOLVE_FILENAME
#define ERROR_CANT_RESOLVE_FILENAME 1921L
#endif

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define LANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01

#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

// With FORMAT_MESSAGE_ALLOCATE_BUFFER, lpBuffer is really an LPWSTR* that receives a LocalAlloc'ed
// text; otherwise the text is copied into lpBuffer of nSize characters (ERROR_INSUFFICIENT_BUFFER
// when it does not fit). Returns the length without the terminator, 0 on failure.
DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                            LPWSTR lpBuffer, DWORD nSize, va_list* Arguments);

HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes);
// Null on success (as on Windows); null is accepted.
HLOCAL WINAPI LocalFree(HLOCAL hMem);

namespace vireola::kernel {
// The Win32 code for an errno value; `missing_path` chooses ERROR_PATH_NOT_FOUND over
// ERROR_FILE_NOT_FOUND for ENOENT (a folder on the way is missing).
DWORD Win32ErrorFromErrno(int error, bool missing_path = false);
// SetLastError(Win32ErrorFromErrno(error)); returns FALSE for `return FailWithErrno(errno);`.
BOOL FailWithErrno(int error, bool missing_path = false);
}  // namespace vireola::kernel
