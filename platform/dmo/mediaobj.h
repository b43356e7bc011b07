// IMediaBuffer, the buffer interface through which readers and decoders exchange data, and the
// DMO_* values that go with it.
//
// Differs from Windows: only the declaration lives here (no DMO run time); the playback engine has
// its own implementation of the interface.
#pragma once

#include "platform/com/unknwn.h"

struct IMediaBuffer : IUnknown {
    // Sets the count of valid bytes; E_INVALIDARG when it exceeds the maximum length.
    virtual HRESULT SetLength(DWORD cbLength) = 0;
    virtual HRESULT GetMaxLength(DWORD* pcbMaxLength) = 0;
    // Either pointer may be null; E_POINTER when both are.
    virtual HRESULT GetBufferAndLength(BYTE** ppBuffer, DWORD* pcbLength) = 0;
};
VIREOLA_DEFINE_UUID(IMediaBuffer, "59eff8b9-938c-4a26-82f2-95cb84cdc837");
VIREOLA_GUID_CONST(IID_IMediaBuffer, "59eff8b9-938c-4a26-82f2-95cb84cdc837");

// Buffer flags of DMO output and input calls.
#define DMO_INPUT_DATA_BUFFERF_SYNCPOINT 0x00000001
#define DMO_INPUT_DATA_BUFFERF_TIME 0x00000002
#define DMO_INPUT_DATA_BUFFERF_TIMELENGTH 0x00000004
#define DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT 0x00000001
#define DMO_OUTPUT_DATA_BUFFERF_TIME 0x00000002
#define DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH 0x00000004
#define DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE 0x01000000

// Results of DMO calls.
#define DMO_E_INVALIDSTREAMINDEX ((HRESULT)0x80040201L)
#define DMO_E_INVALIDTYPE ((HRESULT)0x80040202L)
#define DMO_E_TYPE_NOT_SET ((HRESULT)0x80040203L)
#define DMO_E_NOTACCEPTING ((HRESULT)0x80040204L)
#define DMO_E_TYPE_NOT_ACCEPTED ((HRESULT)0x80040205L)
#define DMO_E_NO_MORE_ITEMS ((HRESULT)0x80040206L)
