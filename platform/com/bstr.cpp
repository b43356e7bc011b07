// System strings with Windows' layout: [32-bit byte length][text][16-bit terminator].
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/com/oleauto.h"

namespace {
constexpr size_t kPrefix = sizeof(DWORD);
// Keeps prefix + text + terminator inside 32 bits, as Windows does.
constexpr size_t kMaxBytes = std::numeric_limits<DWORD>::max() - kPrefix - sizeof(OLECHAR) - 16;

BYTE* Block(BSTR b) {
    return reinterpret_cast<BYTE*>(b) - kPrefix;
}

// Allocates room for `bytes` bytes of text and writes the prefix and a terminator; the text is
// copied from `src` when given, else zeroed.
BSTR AllocBytes(const void* src, size_t bytes) {
    if (bytes > kMaxBytes)
        return nullptr;
    // Room for a whole terminating character even when the byte count is odd.
    BYTE* block = static_cast<BYTE*>(std::malloc(kPrefix + bytes + 2 * sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    DWORD len = static_cast<DWORD>(bytes);
    std::memcpy(block, &len, kPrefix);
    if (src)
        std::memcpy(block + kPrefix, src, bytes);
    else
        std::memset(block + kPrefix, 0, bytes);
    std::memset(block + kPrefix + bytes, 0, 2 * sizeof(OLECHAR));
    return reinterpret_cast<BSTR>(block + kPrefix);
}

size_t Length(const OLECHAR* s) {
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}
}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
    if (!psz)
        return nullptr;
    return AllocBytes(psz, Length(psz) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
    return AllocBytes(strIn, static_cast<size_t>(ui) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) {
    return AllocBytes(psz, len);
}

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
    if (!pbstr)
        return FALSE;
    // psz may point into *pbstr, so copy before freeing.
    BSTR fresh = AllocBytes(psz, static_cast<size_t>(len) * sizeof(OLECHAR));
    if (!fresh)
        return FALSE;
    SysFreeString(*pbstr);
    *pbstr = fresh;
    return TRUE;
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
    if (!psz) {
        if (!pbstr)
            return FALSE;
        SysFreeString(*pbstr);
        *pbstr = nullptr;
        return TRUE;
    }
    return SysReAllocStringLen(pbstr, psz, static_cast<UINT>(Length(psz)));
}

void SysFreeString(BSTR bstrString) {
    if (bstrString)
        std::free(Block(bstrString));
}

UINT SysStringByteLen(BSTR bstr) {
    if (!bstr)
        return 0;
    DWORD len;
    std::memcpy(&len, Block(bstr), kPrefix);
    return len;
}

UINT SysStringLen(BSTR pbstr) {
    return SysStringByteLen(pbstr) / sizeof(OLECHAR);
}
