// Code-page conversions (MultiByteToWideChar, WideCharToMultiByte), backed by glibc's iconv.
//
// Differs from Windows:
// - The ANSI code page is one value for the whole process (CP_ACP, CP_THREAD_ACP and CP_OEMCP all
//   use it, and GetOEMCP returns it): chosen from the locale environment (LC_ALL, LC_CTYPE, LANG):
//   zh_CN/zh_SG 936, zh_TW/zh_HK/zh_MO 950, ja 932, ko 949, ru 1251, anything else 1252. The
//   environment variable VIREOLA_ANSI_CODEPAGE (a supported number) overrides it; tests use
//   vireola::SetAnsiCodePage.
// - Supported code pages: 437, 850, 866, 874, 932, 936, 949, 950, 1250-1258, 20127, 28591, 28592,
//   28595, 28605, 54936, 65001. Others fail with ERROR_INVALID_PARAMETER.
// - No best-fit mapping ("e" for an unmappable accented letter): every unmappable character becomes
//   the default character. MB_PRECOMPOSED/MB_COMPOSITE are accepted and do nothing.
// - A byte sequence a multi-byte code page cannot decode becomes U+FFFD per byte (Windows uses a
//   code-page-specific default there). Bytes a single-byte code page leaves undefined decode to the
//   code point of the same value, as Windows' tables do for 1252.
// Same as Windows: CP_UTF8 replaces each invalid sequence with U+FFFD, or fails with
// ERROR_NO_UNICODE_TRANSLATION under MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS; a length of -1
// includes the terminator in the input and the result; an output size of 0 asks for the size;
// a too small buffer fails with ERROR_INSUFFICIENT_BUFFER. Failures return 0 and set GetLastError.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/wintypes.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008

#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_COMPOSITECHECK 0x00000200
#define WC_NO_BEST_FIT_CHARS 0x00000400

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);
// lpDefaultChar: the narrow text used for an unmappable character (its first one or two bytes;
// "?" when null). Both it and lpUsedDefaultChar must be null for CP_UTF8.
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar);

UINT GetACP();
UINT GetOEMCP();
BOOL IsValidCodePage(UINT CodePage);
// TRUE for a lead byte of a double-byte code page (932, 936, 949, 950, 54936); FALSE otherwise.
BOOL IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar);
BOOL IsDBCSLeadByte(BYTE TestChar);

namespace vireola {

// Sets the process ANSI code page and returns the previous one; 0 goes back to the environment's
// choice. An unsupported code page changes nothing and returns 0.
UINT SetAnsiCodePage(UINT codePage);
// The code page the environment asks for now (the process keeps the first answer): a supported
// VIREOLA_ANSI_CODEPAGE, else the first non-empty of LC_ALL, LC_CTYPE, LANG, else 1252.
UINT AnsiCodePageForEnvironment();
// The code page the rules above choose for a locale name such as "zh_TW.UTF-8" (null or "": 1252).
UINT AnsiCodePageForLocale(const char* locale);

// Whole-text conversions with the replacement rules above (never fail; an unsupported code page
// gives an empty result).
std::u16string MultiByteToU16(UINT codePage, std::string_view bytes);
std::string U16ToMultiByte(UINT codePage, std::u16string_view text);

}  // namespace vireola
