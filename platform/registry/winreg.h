// Registry subset: keys and values of two hives kept in small text files.
//
// Differs from Windows:
// - HKEY_LOCAL_MACHINE lives in the file named by the environment variable VIREOLA_REGISTRY_MACHINE,
//   else /etc/vireola/registry; HKEY_CURRENT_USER in $XDG_CONFIG_HOME/vireola/registry (else
//   ~/.config/vireola/registry, written with mode 0600). Other hives answer ERROR_INVALID_HANDLE.
// - A hive file is read by every RegOpenKeyExW/RegCreateKeyExW and written whole (a temporary file
//   and a rename) by every change, so another process sees a change at its next open. Changes of
//   two processes at the same moment are not merged: the last writer wins.
// - Key names compare without regard to ASCII case; '\' separates levels. Values keep their type and
//   bytes as given (REG_SZ data are the UTF-16 bytes the caller passed, terminator included).
// - Access rights are checked only as far as KEY_SET_VALUE: a key opened without it cannot be
//   written (ERROR_ACCESS_DENIED). No security descriptor is kept.
// - A hive file that cannot be read is taken as empty; one that is malformed answers ERROR_BADDB.
//   Values are capped at 1 MB (ERROR_INVALID_PARAMETER beyond).
#pragma once

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"

typedef LONG LSTATUS;
typedef DWORD REGSAM;

#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define REG_OPTION_NON_VOLATILE 0x0
#define REG_CREATED_NEW_KEY 0x1
#define REG_OPENED_EXISTING_KEY 0x2

typedef HKEY* PHKEY;
typedef struct _SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// ERROR_FILE_NOT_FOUND when the key does not exist. A null or empty sub-key opens hKey again.
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
// Creates the key and its missing parents; ERROR_CANTWRITE when the hive file cannot be written.
LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition);
// A null lpData with lpcbData asks for the size; a too small buffer answers ERROR_MORE_DATA with the
// size needed. ERROR_FILE_NOT_FOUND for a missing value. A null or empty name is the default value.
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData);
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData);
LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
// Closing a predefined hive handle succeeds without effect.
LSTATUS RegCloseKey(HKEY hKey);
