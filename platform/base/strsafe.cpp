/*
 * Bounded copy, append and length functions for UTF-16 text. The copy and append forms check the
 * destination and its size, then leave the writing and the terminator to CopyAt. The byte-counted
 * forms divide by the character size and call the character-counted ones, so an odd last byte is
 * not used.
 */
#include "platform/base/strsafe.h"

#include "platform/base/wide_string.h"

namespace {

bool ValidSize(size_t cch) {
    return cch != 0 && cch <= STRSAFE_MAX_CCH;
}

// Copies at most `limit` characters of src into dst (room for cch - 1) and terminates.
HRESULT CopyAt(LPWSTR dst, size_t cch, LPCWSTR src, size_t limit) {
    size_t i = 0;
    if (src)
        for (; i < limit && src[i] && i + 1 < cch; ++i)
            dst[i] = src[i];
    dst[i] = 0;
    // Only a full buffer with source left over is a cut; stopping at `limit` is success. With cch
    // 4, "abc" stops at i = 3 on its terminator, S_OK, while "abcd" stops there on 'd'.
    const bool cut = src && i < limit && src[i] && i + 1 == cch;
    return cut ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}

}  // namespace

HRESULT StringCchCopyNW(LPWSTR dst, size_t cch, LPCWSTR src, size_t cchToCopy) {
    if (!dst || !ValidSize(cch))
        return STRSAFE_E_INVALID_PARAMETER;
    return CopyAt(dst, cch, src, cchToCopy);
}

HRESULT StringCchCopyW(LPWSTR dst, size_t cch, LPCWSTR src) {
    return StringCchCopyNW(dst, cch, src, SIZE_MAX);
}

HRESULT StringCchCatW(LPWSTR dst, size_t cch, LPCWSTR src) {
    if (!dst || !ValidSize(cch))
        return STRSAFE_E_INVALID_PARAMETER;
    const size_t used = wcsnlen(dst, cch);
    // Without a terminator there is no end to append at, and cch - used would leave CopyAt no
    // room.
    if (used == cch)
        return STRSAFE_E_INVALID_PARAMETER;
    return CopyAt(dst + used, cch - used, src, SIZE_MAX);
}

HRESULT StringCbCopyW(LPWSTR dst, size_t cb, LPCWSTR src) {
    return StringCchCopyW(dst, cb / sizeof(WCHAR), src);
}
HRESULT StringCbCatW(LPWSTR dst, size_t cb, LPCWSTR src) {
    return StringCchCatW(dst, cb / sizeof(WCHAR), src);
}

HRESULT StringCchLengthW(LPCWSTR psz, size_t cchMax, size_t* pcchLength) {
    size_t n = 0;
    HRESULT hr = STRSAFE_E_INVALID_PARAMETER;
    if (psz && cchMax <= STRSAFE_MAX_CCH) {
        n = wcsnlen(psz, cchMax);
        if (n < cchMax)
            hr = S_OK;
        else
            n = 0;
    }
    if (pcchLength)
        *pcchLength = n;
    return hr;
}

HRESULT StringCbLengthW(LPCWSTR psz, size_t cbMax, size_t* pcbLength) {
    size_t n = 0;
    const HRESULT hr = StringCchLengthW(psz, cbMax / sizeof(WCHAR), &n);
    if (pcbLength)
        *pcbLength = n * sizeof(WCHAR);
    return hr;
}
