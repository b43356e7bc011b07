// The printf family with the wide semantics of the Windows C run time, for char16_t text. Every
// wide formatting of the system goes through this one implementation (never glibc's swprintf, which
// reads "%s" as narrow text).
//
// Conversions: %s wide text (LPCWSTR), %S narrow text (char*, in the ANSI code page), %ls/%ws wide,
// %hs narrow; %c wide character, %C/%hc narrow character; %d %i %u %x %X %o with lengths hh, h, l
// (32-bit: LONG/DWORD), ll, I64, I32, I, z, j, t; %p (16 upper-case hexadecimal digits); %e %E %f %F
// %g %G %a %A (double); %%. Flags "-+ 0#", width and precision, both also as '*' from an int argument.
// A null text prints "(null)".
//
// Differs from Windows:
// - A malformed format (unknown conversion, a '%' at the end, %n, %L, a width or precision above
//   kMaxFormatField) is refused: the functions fail as they do for a too small buffer, instead of
//   invoking an invalid-parameter handler. %n is never supported.
// - wsprintfW also formats floating point and honours everything above (Windows' wsprintfW has a
//   smaller set); its 1024-character limit is kept.
// - Narrow text given to %S/%C is converted from the process ANSI code page (codepage.h).
#pragma once

#include <cstdarg>
#include <string>

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"

#ifndef _TRUNCATE
#define _TRUNCATE (static_cast<size_t>(-1))
#endif
#define STRSAFE_MAX_CCH 2147483647
#define STRSAFE_E_INSUFFICIENT_BUFFER _HRESULT_TYPEDEF_(0x8007007AL)
#define STRSAFE_E_INVALID_PARAMETER _HRESULT_TYPEDEF_(0x80070057L)
#define STRSAFE_E_END_OF_FILE _HRESULT_TYPEDEF_(0x80070026L)

// Writes at most 1023 characters and a terminator (the buffer must hold 1024); returns the number of
// characters written, or -1 (empty buffer) for a malformed format.
int wsprintfW(LPWSTR buf, LPCWSTR fmt, ...);
int wvsprintfW(LPWSTR buf, LPCWSTR fmt, va_list args);

// Returns the length, or -1 with buf[0] = 0 when the text and its terminator do not fit in `size`
// characters or the format is malformed (null buffer or zero size: -1, nothing written).
int swprintf_s(WCHAR* buf, size_t size, const WCHAR* fmt, ...);
int vswprintf_s(WCHAR* buf, size_t size, const WCHAR* fmt, va_list args);

// Standard C form: returns the length; when it does not fit, the text is cut to count - 1 characters,
// terminated, and the result is -1.
int swprintf(WCHAR* buf, size_t count, const WCHAR* fmt, ...);
int vswprintf(WCHAR* buf, size_t count, const WCHAR* fmt, va_list args);

// Legacy form: writes at most `count` characters; the terminator only when there is room for it. A text
// of exactly `count` characters returns count, unterminated; a longer one is cut and returns -1.
int _snwprintf(WCHAR* buf, size_t count, const WCHAR* fmt, ...);
int _vsnwprintf(WCHAR* buf, size_t count, const WCHAR* fmt, va_list args);

// Writes at most `count` characters (or what fits in `size` with _TRUNCATE) and always terminates.
// Returns the length, or -1 when cut: with _TRUNCATE or count < size the cut text is kept; otherwise
// (the text does not fit the buffer) buf[0] = 0.
int _snwprintf_s(WCHAR* buf, size_t size, size_t count, const WCHAR* fmt, ...);
int _vsnwprintf_s(WCHAR* buf, size_t size, size_t count, const WCHAR* fmt, va_list args);

// Length the text would have (without terminator); -1 for a malformed format.
int _scwprintf(const WCHAR* fmt, ...);
int _vscwprintf(const WCHAR* fmt, va_list args);

// S_OK; STRSAFE_E_INSUFFICIENT_BUFFER with the text cut and terminated; STRSAFE_E_INVALID_PARAMETER
// for a size of 0 or above STRSAFE_MAX_CCH (buffer untouched) or a malformed format (empty buffer).
HRESULT StringCchPrintfW(LPWSTR buf, size_t cch, LPCWSTR fmt, ...);
HRESULT StringCchVPrintfW(LPWSTR buf, size_t cch, LPCWSTR fmt, va_list args);
HRESULT StringCbPrintfW(LPWSTR buf, size_t cb, LPCWSTR fmt, ...);
HRESULT StringCbVPrintfW(LPWSTR buf, size_t cb, LPCWSTR fmt, va_list args);

namespace vireola {

inline constexpr int kMaxFormatField = 65536;

// The formatted text; empty for a malformed format (use TryVFormatW to tell it from an empty result).
std::u16string FormatW(LPCWSTR fmt, ...);
std::u16string VFormatW(LPCWSTR fmt, va_list args);
bool TryVFormatW(std::u16string& out, LPCWSTR fmt, va_list args);

// True when `fmt` is well formed and takes exactly the arguments that `expected` takes, in the same
// order (compared by kind: 32-bit integer, 64-bit integer, double, wide text, narrow text, pointer;
// "%u" matches "%d", "%s" does not match "%S" or "%d", a '*' counts as an int). Use before formatting
// with a text that came from outside (URL templates, localized strings):
//   FormatMatches(tmpl, u"%s%d")
bool FormatMatches(LPCWSTR fmt, LPCWSTR expected);

}  // namespace vireola
