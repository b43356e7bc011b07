// CSoundBuffer: the media buffer that carries one block between reader, decoder, source and core.
#pragma once

#include <vector>

#include "platform/atl/atlcom.h"
#include "platform/dmo/mediaobj.h"

class ATL_NO_VTABLE CSoundBuffer : public CComObjectRootEx<CComMultiThreadModel>, public IMediaBuffer {
public:
    BEGIN_COM_MAP(CSoundBuffer)
    COM_INTERFACE_ENTRY(IMediaBuffer)
    END_COM_MAP()

    // Own memory (zeroed, with 4096 bytes of slack past the maximum) when data is null.
    HRESULT Init(BYTE* data, DWORD maxLength);

    HRESULT SetLength(DWORD cbLength) override;
    HRESULT GetMaxLength(DWORD* pcbMaxLength) override;
    HRESULT GetBufferAndLength(BYTE** ppBuffer, DWORD* pcbLength) override;

private:
    std::vector<BYTE> m_own;
    BYTE* m_data = nullptr;
    DWORD m_maxLength = 0;
    DWORD m_length = 0;
};

// A new buffer of length 0 on the caller's memory, or on memory of its own when data is null.
HRESULT CreateMediaBuffer(IMediaBuffer** out, BYTE* data, DWORD maxLength);
