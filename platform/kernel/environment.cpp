/*
 * Gives the Win32 environment calls on top of getenv, setenv and unsetenv, converting names and
 * values between UTF-16 and UTF-8. One process-wide lock is held around each access. Expansion
 * looks up its variables one at a time, so another thread may change the environment between two
 * of them.
 */
#include "platform/kernel/environment.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/utf.h"
#include "platform/kernel/error.h"

namespace {

std::mutex& EnvironmentLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::optional<std::u16string> Lookup(std::u16string_view name) {
    // The value is copied before the lock goes, since a later setenv or unsetenv may invalidate
    // the pointer from getenv.
    std::lock_guard<std::mutex> guard(EnvironmentLock());
    const char* value = getenv(vireola::Utf16ToUtf8(name).c_str());
    if (!value)
        return std::nullopt;
    return vireola::Utf8ToUtf16(value);
}

bool ValidName(LPCWSTR name) {
    if (!name || !*name)
        return false;
    for (LPCWSTR p = name; *p; ++p)
        if (*p == u'=')
            return false;
    return true;
}

}  // namespace

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
    std::optional<std::u16string> value = ValidName(lpName) ? Lookup(lpName) : std::nullopt;
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    // For the value "abc", an nSize of 3 returns 4 and leaves the buffer alone, while 4 returns 3.
    // An empty value returns 0 without touching the last error.
    if (!lpBuffer || nSize < value->size() + 1)
        return static_cast<DWORD>(value->size() + 1);
    std::copy(value->begin(), value->end(), lpBuffer);
    lpBuffer[value->size()] = 0;
    return static_cast<DWORD>(value->size());
}

BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue) {
    if (!ValidName(lpName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string name = vireola::Utf16ToUtf8(lpName);
    std::lock_guard<std::mutex> guard(EnvironmentLock());
    int rc =
        lpValue ? setenv(name.c_str(), vireola::Utf16ToUtf8(lpValue).c_str(), 1) : unsetenv(name.c_str());
    if (rc != 0)
        return vireola::kernel::FailWithErrno(errno);
    return TRUE;
}

DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize) {
    if (!lpSrc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string_view source(lpSrc);
    std::u16string result;
    size_t i = 0;
    while (i < source.size()) {
        size_t close = source[i] == u'%' ? source.find(u'%', i + 1) : std::u16string_view::npos;
        // An empty name, as in "%%", is not looked up; both signs are kept.
        if (close != std::u16string_view::npos && close > i + 1) {
            if (std::optional<std::u16string> value = Lookup(source.substr(i + 1, close - i - 1))) {
                result += *value;
                i = close + 1;
                continue;
            }
        }
        // Only one character is passed over, so the closing sign of an unknown name can open the
        // next: with NO undefined, "%NO%HOME%" still expands HOME. Inserted values are not scanned
        // again.
        result += source[i++];
    }
    const DWORD needed = static_cast<DWORD>(result.size() + 1);
    if (lpDst && nSize >= needed) {
        std::copy(result.begin(), result.end(), lpDst);
        lpDst[result.size()] = 0;
    }
    return needed;
}
