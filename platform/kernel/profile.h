// Initialization files: GetPrivateProfileIntW, GetPrivateProfileStringW, GetPrivateProfileSectionW.
//
// Differs from Windows: the file is read fresh on every call (no cache, no registry mapping); it may
// be UTF-8 (with or without a byte-order mark) or UTF-16LE with a byte-order mark. Section and key
// names compare without letter case; keys and values are trimmed of blanks, and a value in matching
// quotes loses them. Lines starting with ';' are comments. File names are '/' paths.
#pragma once

#include "platform/base/wintypes.h"

// The integer at the start of the key's value (decimal, optional sign); a value that does not start
// with a number gives 0; a missing key, section or file gives nDefault.
UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName);

// Copies the value (or lpDefault, trailing blanks removed, when missing) into lpReturnedString and
// returns the characters copied without the terminator; a value that does not fit is cut to
// nSize - 1 characters. With lpKeyName null, lists the section's keys; with lpAppName null, the
// section names (each terminated, the list ending with an extra terminator; cut lists return
// nSize - 2).
DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                               LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName);

// Copies every entry of the section as written ("key=value" or a bare word), each terminated, the
// list ending with an extra terminator. Returns the characters copied without the final
// terminator, or nSize - 2 when the buffer is too small.
DWORD GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName);

// Writes debugger output. With no debugger here, the text goes to standard error as it stands when
// VIREOLA_DEBUG turns the area "output" on, and nowhere otherwise.
void OutputDebugStringW(LPCWSTR lpOutputString);
