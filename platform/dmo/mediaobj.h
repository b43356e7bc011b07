// DirectX Media Objects: IMediaBuffer, through which readers, decoders and media objects exchange
// data, IMediaObject, the streaming transform interface, its media types and the DMO_* values.
//
// Differs from Windows: only the declarations live here; the run time (media-type helpers and the
// registration table) is platform/dmo/dmo.h, and the playback engine has its own IMediaBuffer.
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

// Times in units of 100 ns.
typedef LONGLONG REFERENCE_TIME;

// A media type: what a stream of a media object carries. The format block (cbFormat bytes at
// pbFormat) is owned by the type and freed by MoFreeMediaType; for FORMAT_WaveFormatEx it holds a
// WAVEFORMATEX with its extra bytes.
typedef struct _DMOMediaType {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
} DMO_MEDIA_TYPE;

typedef struct _DMO_OUTPUT_DATA_BUFFER {
    IMediaBuffer* pBuffer;
    DWORD dwStatus;  // DMO_OUTPUT_DATA_BUFFERF_* set by ProcessOutput
    REFERENCE_TIME rtTimestamp;
    REFERENCE_TIME rtTimelength;
} DMO_OUTPUT_DATA_BUFFER, *PDMO_OUTPUT_DATA_BUFFER;

// A transform with numbered input and output streams. Types are set on each stream before data
// flows; input goes in with ProcessInput while GetInputStatus says it is accepted, and comes out
// with ProcessOutput, which appends to the buffer after its current length and sets
// DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE while it holds more.
struct IMediaObject : IUnknown {
    virtual HRESULT GetStreamCount(DWORD* pcInputStreams, DWORD* pcOutputStreams) = 0;
    virtual HRESULT GetInputStreamInfo(DWORD dwInputStreamIndex, DWORD* pdwFlags) = 0;
    virtual HRESULT GetOutputStreamInfo(DWORD dwOutputStreamIndex, DWORD* pdwFlags) = 0;
    // A null pmt only tells whether the index exists. The caller frees a filled type with
    // MoFreeMediaType.
    virtual HRESULT GetInputType(DWORD dwInputStreamIndex, DWORD dwTypeIndex, DMO_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT GetOutputType(DWORD dwOutputStreamIndex, DWORD dwTypeIndex, DMO_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT SetInputType(DWORD dwInputStreamIndex, const DMO_MEDIA_TYPE* pmt, DWORD dwFlags) = 0;
    virtual HRESULT SetOutputType(DWORD dwOutputStreamIndex, const DMO_MEDIA_TYPE* pmt, DWORD dwFlags) = 0;
    virtual HRESULT GetInputCurrentType(DWORD dwInputStreamIndex, DMO_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT GetOutputCurrentType(DWORD dwOutputStreamIndex, DMO_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT GetInputSizeInfo(DWORD dwInputStreamIndex, DWORD* pcbSize, DWORD* pcbMaxLookahead,
                                     DWORD* pcbAlignment) = 0;
    virtual HRESULT GetOutputSizeInfo(DWORD dwOutputStreamIndex, DWORD* pcbSize, DWORD* pcbAlignment) = 0;
    virtual HRESULT GetInputMaxLatency(DWORD dwInputStreamIndex, REFERENCE_TIME* prtMaxLatency) = 0;
    virtual HRESULT SetInputMaxLatency(DWORD dwInputStreamIndex, REFERENCE_TIME rtMaxLatency) = 0;
    virtual HRESULT Flush() = 0;
    virtual HRESULT Discontinuity(DWORD dwInputStreamIndex) = 0;
    virtual HRESULT AllocateStreamingResources() = 0;
    virtual HRESULT FreeStreamingResources() = 0;
    virtual HRESULT GetInputStatus(DWORD dwInputStreamIndex, DWORD* dwFlags) = 0;
    virtual HRESULT ProcessInput(DWORD dwInputStreamIndex, IMediaBuffer* pBuffer, DWORD dwFlags,
                                 REFERENCE_TIME rtTimestamp, REFERENCE_TIME rtTimelength) = 0;
    virtual HRESULT ProcessOutput(DWORD dwFlags, DWORD cOutputBufferCount,
                                  DMO_OUTPUT_DATA_BUFFER* pOutputBuffers, DWORD* pdwStatus) = 0;
    virtual HRESULT Lock(LONG bLock) = 0;
};
VIREOLA_DEFINE_UUID(IMediaObject, "d8ad0f58-5494-4102-97c5-ec798e59bcf4");
VIREOLA_GUID_CONST(IID_IMediaObject, "d8ad0f58-5494-4102-97c5-ec798e59bcf4");

// Flags of SetInputType and SetOutputType.
#define DMO_SET_TYPEF_TEST_ONLY 0x00000001
#define DMO_SET_TYPEF_CLEAR 0x00000002

// Input status.
#define DMO_INPUT_STATUSF_ACCEPT_DATA 0x00000001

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

// Major types, subtypes and format types of media types.
VIREOLA_GUID_CONST(MEDIATYPE_Audio, "73647561-0000-0010-8000-00aa00389b71");
VIREOLA_GUID_CONST(MEDIASUBTYPE_PCM, "00000001-0000-0010-8000-00aa00389b71");
VIREOLA_GUID_CONST(MEDIASUBTYPE_IEEE_FLOAT, "00000003-0000-0010-8000-00aa00389b71");
VIREOLA_GUID_CONST(FORMAT_WaveFormatEx, "05589f81-c356-11ce-bf01-00aa0055595a");
