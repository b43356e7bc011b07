#include "playback/codecs/com_object.h"

#include "platform/dmo/mediaobj.h"
#include "playback/format_helpers.h"

HRESULT HandOutText(const char16_t* text, LPWSTR* out) {
    if (!out) {
        return E_POINTER;
    }
    *out = DupCoTaskMemString(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT GetBufferRoom(IMediaBuffer* buffer, BYTE** memory, DWORD* room) {
    HRESULT hr = buffer->GetBufferAndLength(memory, nullptr);
    if (SUCCEEDED(hr)) {
        hr = buffer->GetMaxLength(room);
    }
    return hr;
}
