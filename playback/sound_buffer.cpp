#include "playback/sound_buffer.h"

#include <new>

HRESULT CSoundBuffer::Init(BYTE* data, DWORD maxLength) {
    if (data == nullptr) {
        try {
            m_own.assign(static_cast<size_t>(maxLength) + 4096, 0);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        data = m_own.data();
    }
    m_data = data;
    m_maxLength = maxLength;
    m_length = 0;
    return S_OK;
}

HRESULT CSoundBuffer::SetLength(DWORD cbLength) {
    ObjectLock lock(this);
    if (cbLength > m_maxLength)
        return E_FAIL;
    m_length = cbLength;
    return S_OK;
}

HRESULT CSoundBuffer::GetMaxLength(DWORD* pcbMaxLength) {
    if (pcbMaxLength == nullptr)
        return E_POINTER;
    ObjectLock lock(this);
    *pcbMaxLength = m_maxLength;
    return S_OK;
}

HRESULT CSoundBuffer::GetBufferAndLength(BYTE** ppBuffer, DWORD* pcbLength) {
    if (ppBuffer == nullptr && pcbLength == nullptr)
        return E_POINTER;
    ObjectLock lock(this);
    if (ppBuffer)
        *ppBuffer = m_data;
    if (pcbLength)
        *pcbLength = m_length;
    return S_OK;
}

HRESULT CreateMediaBuffer(IMediaBuffer** out, BYTE* data, DWORD maxLength) {
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (maxLength == 0)
        return E_INVALIDARG;
    CComObject<CSoundBuffer>* buffer = nullptr;
    HRESULT hr = CComObject<CSoundBuffer>::CreateInstance(&buffer);
    if (FAILED(hr))
        return hr;
    buffer->AddRef();
    hr = buffer->Init(data, maxLength);
    if (FAILED(hr)) {
        buffer->Release();
        return hr;
    }
    *out = buffer;
    return S_OK;
}
