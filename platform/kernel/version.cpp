#include <cstring>

#include "platform/base/wide_string.h"
#include "platform/kernel/error.h"
#include "platform/kernel/module.h"
#include "platform/kernel/winver.h"

namespace {

// The exported version record of the file; false with the last error set when there is none.
bool ReadFixedInfo(LPCWSTR path, VS_FIXEDFILEINFO* info) {
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    HMODULE module = LoadLibraryW(path);
    if (!module)
        return false;
    const auto* found = static_cast<const VS_FIXEDFILEINFO*>(
        reinterpret_cast<void*>(GetProcAddress(module, VIREOLA_VERSION_INFO_SYMBOL)));
    // Only the module's own record counts, not one of a library it depends on.
    const bool own = found && vireola::kernel::ModuleFromAddress(found) == module &&
                     found->dwSignature == VS_FFI_SIGNATURE;
    if (own)
        *info = *found;
    FreeLibrary(module);
    if (!own)
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return own;
}

}  // namespace

DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle) {
    if (lpdwHandle)
        *lpdwHandle = 0;
    VS_FIXEDFILEINFO info;
    return ReadFixedInfo(lptstrFilename, &info) ? sizeof(info) : 0;
}

BOOL WINAPI GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData) {
    if (!lpData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    VS_FIXEDFILEINFO info;
    if (!ReadFixedInfo(lptstrFilename, &info))
        return FALSE;
    if (dwLen < sizeof(info)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(lpData, &info, sizeof(info));
    return TRUE;
}

BOOL WINAPI VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen) {
    if (!pBlock || !lpSubBlock || !lplpBuffer || lstrcmpW(lpSubBlock, u"\\") != 0)
        return FALSE;
    *lplpBuffer = const_cast<LPVOID>(pBlock);
    if (puLen)
        *puLen = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
}
