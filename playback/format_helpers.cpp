#include "playback/format_helpers.h"

#include <cstring>
#include <string>

#include "platform/com/objbase.h"

namespace {

bool IsExtensible(const WAVEFORMATEX* format) {
    return format->wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
           format->cbSize >= sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
}

}  // namespace

HRESULT CopyWaveFormat(const WAVEFORMATEX* format, WAVEFORMATEX** copy) {
    if (!format || !copy)
        return E_POINTER;
    const size_t size = sizeof(WAVEFORMATEX) + format->cbSize;
    *copy = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(size));
    if (!*copy)
        return E_OUTOFMEMORY;
    std::memcpy(*copy, format, size);
    return S_OK;
}

bool GetMediaSubtype(const WAVEFORMATEX* format, GUID* subtype) {
    if (!format || !subtype)
        return false;
    if (IsExtensible(format)) {
        std::memcpy(subtype, &reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format)->SubFormat, sizeof(GUID));
    } else {
        *subtype = KSDATAFORMAT_SUBTYPE_PCM;
        subtype->Data1 = format->wFormatTag;
    }
    return true;
}

bool IsPcmOrFloatFormat(const WAVEFORMATEX* format) {
    GUID subtype;
    if (!GetMediaSubtype(format, &subtype))
        return false;
    return subtype == KSDATAFORMAT_SUBTYPE_PCM || subtype == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
}

LPWSTR DupCoTaskMemString(LPCWSTR text) {
    if (!text)
        return nullptr;
    size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(WCHAR);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (copy)
        std::memcpy(copy, text, bytes);
    return copy;
}
