// The safe string functions (StringCch*/StringCb*): every result is terminated within the given size.
// The formatting forms (StringCchPrintfW...) are declared in format.h, included here.
//
// Differs from Windows: a null source text counts as empty instead of faulting.
#pragma once

#include "platform/base/format.h"
#include "platform/base/wintypes.h"

// S_OK; STRSAFE_E_INSUFFICIENT_BUFFER with the text cut and terminated; STRSAFE_E_INVALID_PARAMETER
// (destination untouched) for a null destination or a size of 0 or above STRSAFE_MAX_CCH, and for
// StringCchCatW a destination that is not terminated within its size.
HRESULT StringCchCopyW(LPWSTR dst, size_t cch, LPCWSTR src);
HRESULT StringCchCopyNW(LPWSTR dst, size_t cch, LPCWSTR src, size_t cchToCopy);
HRESULT StringCchCatW(LPWSTR dst, size_t cch, LPCWSTR src);
HRESULT StringCbCopyW(LPWSTR dst, size_t cb, LPCWSTR src);
HRESULT StringCbCatW(LPWSTR dst, size_t cb, LPCWSTR src);
// STRSAFE_E_INVALID_PARAMETER (and 0 stored) when the text is null or has no terminator within the
// limit; the length excludes the terminator (in bytes for the Cb form).
HRESULT StringCchLengthW(LPCWSTR psz, size_t cchMax, size_t* pcchLength);
HRESULT StringCbLengthW(LPCWSTR psz, size_t cbMax, size_t* pcbLength);
