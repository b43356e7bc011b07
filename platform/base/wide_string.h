// Wide (UTF-16) string functions: the kernel32 lstr* family, the shell's Str* family, the C run
// time's wcs*/_wcs* names for char16_t, CharLower/CharUpper and integer <-> text conversions.
//
// Differs from Windows:
// - Comparisons are ordinal by UTF-16 code unit (lstrcmpW, StrCmpW...), not linguistic: "co-op"
//   sorts by its hyphen. Case-insensitive forms compare the simple lower-case mapping of each code
//   unit over the whole BMP (Unicode data of the C.UTF-8 locale), independent of the user's locale.
//   Comparisons return -1, 0 or 1.
// - The wcs* names are overloads for char16_t beside the C library's wchar_t ones; towlower/towupper
//   take a WCHAR (pass a WCHAR, not an int, or the call is ambiguous).
// - Null pointers: the lstr* and Str* functions treat a null text as an empty one that sorts first,
//   and return null / 0 instead of faulting, as Windows does for lstrlenW(NULL) == 0. The wcs*
//   functions expect valid texts, as the C run time does.
#pragma once

#include "platform/base/wintypes.h"

// kernel32 lstr*
int lstrlenW(LPCWSTR s);
LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src);
// Copies at most n - 1 characters and always terminates when n > 0.
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int n);
LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src);
int lstrcmpW(LPCWSTR a, LPCWSTR b);
int lstrcmpiW(LPCWSTR a, LPCWSTR b);
int lstrlenA(LPCSTR s);
int lstrcmpiA(LPCSTR a, LPCSTR b);  // ASCII letters only

// shlwapi Str*. StrStrW/StrStrIW find nothing for an empty needle.
LPWSTR StrStrW(LPCWSTR haystack, LPCWSTR needle);
LPWSTR StrStrIW(LPCWSTR haystack, LPCWSTR needle);
LPWSTR StrChrW(LPCWSTR s, WCHAR c);
LPWSTR StrChrIW(LPCWSTR s, WCHAR c);
LPWSTR StrRChrW(LPCWSTR s, LPCWSTR end, WCHAR c);  // end null: up to the terminator
int StrCmpW(LPCWSTR a, LPCWSTR b);
int StrCmpIW(LPCWSTR a, LPCWSTR b);
int StrCmpNW(LPCWSTR a, LPCWSTR b, int n);
int StrCmpNIW(LPCWSTR a, LPCWSTR b, int n);
// The order a file manager shows names in: letters compared case-insensitively, runs of ASCII digits
// by their value ("track 2" before "Track 10"; of equal values the one with fewer leading zeros
// first). Equal only when the texts compare equal case-insensitively. Null sorts as an empty text.
int StrCmpLogicalW(LPCWSTR a, LPCWSTR b);
// Optional sign then decimal digits, read directly from the start (no blanks skipped); anything else
// ends the number; no digits gives 0. Wraps on 32-bit overflow as the Windows loop does.
int StrToIntW(LPCWSTR s);
int StrToIntA(LPCSTR s);
#define STIF_DEFAULT 0x00000000L
#define STIF_SUPPORT_HEX 0x00000001L
// Leading blanks skipped, optional sign, decimal digits or, with STIF_SUPPORT_HEX, "0x" and hexadecimal
// digits. FALSE (and 0 stored) when no digit follows or an argument is null.
BOOL StrToIntExW(LPCWSTR s, DWORD flags, int* result);
BOOL StrToInt64ExW(LPCWSTR s, DWORD flags, LONGLONG* result);

// C run time, char16_t forms
size_t wcslen(const char16_t* s);
size_t wcsnlen(const char16_t* s, size_t max);
int wcscmp(const char16_t* a, const char16_t* b);
int wcsncmp(const char16_t* a, const char16_t* b, size_t n);
char16_t* wcscpy(char16_t* dst, const char16_t* src);
char16_t* wcsncpy(char16_t* dst, const char16_t* src, size_t n);  // pads with zeros, may not terminate
char16_t* wcscat(char16_t* dst, const char16_t* src);
const char16_t* wcschr(const char16_t* s, char16_t c);
char16_t* wcschr(char16_t* s, char16_t c);
const char16_t* wcsrchr(const char16_t* s, char16_t c);
char16_t* wcsrchr(char16_t* s, char16_t c);
const char16_t* wcsstr(const char16_t* haystack, const char16_t* needle);
char16_t* wcsstr(char16_t* haystack, const char16_t* needle);
// Secure forms: EINVAL on a null argument or a zero size, ERANGE (and dst[0] = 0) when the result does
// not fit; 0 on success. wcsncpy_s with count _TRUNCATE copies what fits and returns STRUNCATE.
#ifndef _TRUNCATE
#define _TRUNCATE (static_cast<size_t>(-1))
#endif
#ifndef STRUNCATE
#define STRUNCATE 80
#endif
int wcscpy_s(char16_t* dst, size_t size, const char16_t* src);
int wcsncpy_s(char16_t* dst, size_t size, const char16_t* src, size_t count);
int wcscat_s(char16_t* dst, size_t size, const char16_t* src);
int _wcsicmp(const char16_t* a, const char16_t* b);
int _wcsnicmp(const char16_t* a, const char16_t* b, size_t n);
char16_t* _wcslwr(char16_t* s);  // in place; returns s
char16_t* _wcsupr(char16_t* s);
WCHAR towlower(WCHAR c);
WCHAR towupper(WCHAR c);
// Blanks skipped, optional sign, decimal digits; saturates at the type's limits as the C run time does.
int _wtoi(const char16_t* s);
LONG _wtol(const char16_t* s);
LONGLONG _wtoi64(const char16_t* s);
// Radix 2..36, lower-case digits; a minus sign only for a negative value in radix 10 (other radixes
// show the two's complement). The buffer must hold the result (at most 65 characters for 64 bits).
char16_t* _itow(int value, char16_t* buf, int radix);
char16_t* _ltow(LONG value, char16_t* buf, int radix);
char16_t* _ultow(ULONG value, char16_t* buf, int radix);
char16_t* _i64tow(LONGLONG value, char16_t* buf, int radix);
char16_t* _ui64tow(ULONGLONG value, char16_t* buf, int radix);

// user32 character functions. CharLowerW/CharUpperW convert in place; a "pointer" whose high bits are
// zero is a single character in its low word and the converted character comes back the same way.
LPWSTR CharLowerW(LPWSTR s);
LPWSTR CharUpperW(LPWSTR s);
DWORD CharLowerBuffW(LPWSTR s, DWORD n);
DWORD CharUpperBuffW(LPWSTR s, DWORD n);
BOOL IsCharAlphaW(WCHAR c);
BOOL IsCharAlphaNumericW(WCHAR c);
BOOL IsCharUpperW(WCHAR c);
BOOL IsCharLowerW(WCHAR c);
BOOL IsCharSpaceW(WCHAR c);
