// File version information: the fixed part of a module's version resource.
//
// Differs from Windows: ELF files carry no resources. The version resource of a shared object is
// the VS_FIXEDFILEINFO it exports under the name in VIREOLA_VERSION_INFO_SYMBOL (define it with
// VIREOLA_DEFINE_VERSION_INFO); a file without that symbol has no version resource. Only the root
// block ("\\") can be queried, and the block GetFileVersionInfoW fills holds only that record;
// string tables and translations do not exist.
#pragma once

#include "platform/base/wintypes.h"

#ifndef ERROR_RESOURCE_TYPE_NOT_FOUND
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#endif

typedef struct tagVS_FIXEDFILEINFO {
    DWORD dwSignature;  // VS_FFI_SIGNATURE
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;  // major in the high word, minor in the low word
    DWORD dwFileVersionLS;  // build and revision
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VFT_DLL 0x00000002u

#define VIREOLA_VERSION_INFO_SYMBOL "vireola_version_info"
// Gives a shared object its version resource: file and product version major.minor.build.revision.
#define VIREOLA_DEFINE_VERSION_INFO(major, minor, build, revision)               \
    extern "C" __attribute__((visibility("default")))                            \
    const VS_FIXEDFILEINFO vireola_version_info = {VS_FFI_SIGNATURE,             \
                                                   VS_FFI_STRUCVERSION,          \
                                                   ((major) << 16) | (minor),    \
                                                   ((build) << 16) | (revision), \
                                                   ((major) << 16) | (minor),    \
                                                   ((build) << 16) | (revision), \
                                                   0,                            \
                                                   0,                            \
                                                   0,                            \
                                                   VFT_DLL,                      \
                                                   0,                            \
                                                   0,                            \
                                                   0}

// Bytes GetFileVersionInfoW needs for the file; 0 with ERROR_RESOURCE_TYPE_NOT_FOUND when it has no
// version resource, or ERROR_FILE_NOT_FOUND / ERROR_BAD_EXE_FORMAT when it cannot be opened.
// *lpdwHandle, when given, is set to 0.
DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle);
// Copies the version resource into lpData (at most dwLen bytes); FALSE when there is none or the
// room is too small (ERROR_INSUFFICIENT_BUFFER).
BOOL WINAPI GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
// u"\\" gives the VS_FIXEDFILEINFO inside the block; any other sub-block is not found (FALSE).
BOOL WINAPI VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen);
