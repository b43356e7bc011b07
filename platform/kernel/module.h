// Loading shared objects and finding their functions.
//
// Differs from Windows:
// - Modules are ELF shared objects opened with dlopen(RTLD_NOW | RTLD_LOCAL); no ".dll" is added to
//   a name. A bare name (no '/') is looked for beside the executable first (as Windows looks in the
//   application's folder), then by the dynamic linker's search.
// - HMODULE values are the dynamic linker's handles; only handles this layer returned are
//   accepted (others fail with ERROR_INVALID_HANDLE). GetProcAddress takes names, not ordinals.
// - No DllMain notifications: DisableThreadLibraryCalls only succeeds.
#pragma once

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"

typedef INT_PTR(WINAPI* FARPROC)();

#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000

// Null with ERROR_MOD_NOT_FOUND when no file is found, ERROR_BAD_EXE_FORMAT when the file is no
// loadable shared object (or its own dependencies are missing).
HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
// dwFlags are accepted and ignored; hFile must be null.
HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
// Each successful LoadLibraryW needs one FreeLibrary.
BOOL WINAPI FreeLibrary(HMODULE hLibModule);
// Null with ERROR_PROC_NOT_FOUND for an unknown name.
FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
// Null: the executable. A name: a module already loaded through this layer, by its file name or
// full path; null with ERROR_MOD_NOT_FOUND otherwise.
HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
// The module's full path (null: the executable). When nSize is too small the text is cut to
// nSize - 1 characters, nSize is returned and the last error is ERROR_INSUFFICIENT_BUFFER.
DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule);

namespace vireola::kernel {
// The module containing `address` (for a shared object to find its own HINSTANCE); null when
// the address belongs to no loaded module.
HMODULE ModuleFromAddress(const void* address);
}  // namespace vireola::kernel
