// IStream implementations: streams on files (share modes included), on global memory and on a
// private memory block; and the global memory functions behind them.
//
// Differs from Windows:
// - Read answers S_OK also when it reaches the end before cb bytes (the count tells); a stream
//   without read access answers STG_E_ACCESSDENIED.
// - Share modes are those of the kernel layer: enforced among the opens of this process only.
//   STGM_SHARE_DENY_NONE and the compatibility mode (no share flag) share reading and writing,
//   STGM_SHARE_DENY_WRITE reading, STGM_SHARE_DENY_READ writing, STGM_SHARE_EXCLUSIVE nothing;
//   none shares deletion, so an open file stream keeps its file from being deleted or renamed.
// - STGM_TRANSACTED, STGM_CONVERT and STGM_SIMPLE are refused with E_INVALIDARG.
// - LockRegion/UnlockRegion answer STG_E_INVALIDFUNCTION; Commit and Revert do nothing (no
//   transactions); a file stream's Clone answers E_NOTIMPL, a memory stream's shares the memory.
// - Stream sizes and positions stay below 2^63; a memory stream stays below 4 GiB (beyond:
//   STG_E_MEDIUMFULL).
// - Global memory handles are checked against a table of live handles: a wrong handle fails with
//   ERROR_INVALID_HANDLE instead of corrupting memory. A GMEM_FIXED handle is the block's address.
//   Growing a fixed block (or a locked movable one) needs GMEM_MOVEABLE and gives a new handle.
#pragma once

#include "platform/com/objidl.h"

// Global memory.
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE GMEM_SHARE
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// Null with ERROR_NOT_ENOUGH_MEMORY when the block cannot be made.
HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
// New contents beyond the old size are zero with GMEM_ZEROINIT. Answers the handle (a new one when
// the block had to move, see above), or null with the block unchanged.
HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
// The block's address; a movable block counts its locks. Null with ERROR_INVALID_HANDLE.
LPVOID WINAPI GlobalLock(HGLOBAL hMem);
// TRUE while locks remain; FALSE with NO_ERROR at the last one, ERROR_NOT_LOCKED when not locked.
BOOL WINAPI GlobalUnlock(HGLOBAL hMem);
SIZE_T WINAPI GlobalSize(HGLOBAL hMem);  // 0 with ERROR_INVALID_HANDLE for a wrong handle
// Null on success; the handle itself with ERROR_INVALID_HANDLE for a wrong one. Null is accepted.
HGLOBAL WINAPI GlobalFree(HGLOBAL hMem);

// A stream over hGlobal's contents (its whole size), or over a new empty block when hGlobal is null.
// fDeleteOnRelease: the block is freed with the last stream on it.
HRESULT WINAPI CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm);
// The block under a stream made by CreateStreamOnHGlobal; E_INVALIDARG for any other stream.
HRESULT WINAPI GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal);
// A stream over a copy of pInit (which may be null with cbInit 0); null when out of memory.
IStream* WINAPI SHCreateMemStream(const BYTE* pInit, UINT cbInit);

// Opens a file as a stream: grfMode is STGM access | share | STGM_CREATE. Without STGM_CREATE the
// file must exist. Errors are HRESULT_FROM_WIN32 of the system error (ERROR_FILE_NOT_FOUND,
// ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED...). Stat names the stream by the path given.
HRESULT WINAPI SHCreateStreamOnFileW(LPCWSTR pszFile, DWORD grfMode, IStream** ppstm);
// As above; fCreate makes a missing file, and then STGM_FAILIFTHERE (no STGM_CREATE) refuses an
// existing one with HRESULT_FROM_WIN32(ERROR_FILE_EXISTS). dwAttributes is used for a new file.
HRESULT WINAPI SHCreateStreamOnFileEx(LPCWSTR pszFile, DWORD grfMode, DWORD dwAttributes, BOOL fCreate,
                                      IStream* pstmTemplate, IStream** ppstm);
