// Media-type helpers of the DMO run time.
#include <cstring>

#include "platform/com/objbase.h"
#include "platform/dmo/dmo.h"

HRESULT WINAPI MoInitMediaType(DMO_MEDIA_TYPE* pmt, DWORD cbFormat) {
    if (!pmt)
        return E_POINTER;
    std::memset(pmt, 0, sizeof(*pmt));
    if (cbFormat == 0)
        return S_OK;
    pmt->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(cbFormat));
    if (!pmt->pbFormat)
        return E_OUTOFMEMORY;
    std::memset(pmt->pbFormat, 0, cbFormat);
    pmt->cbFormat = cbFormat;
    return S_OK;
}

HRESULT WINAPI MoFreeMediaType(DMO_MEDIA_TYPE* pmt) {
    if (!pmt)
        return E_POINTER;
    if (pmt->pUnk) {
        pmt->pUnk->Release();
        pmt->pUnk = nullptr;
    }
    CoTaskMemFree(pmt->pbFormat);
    pmt->pbFormat = nullptr;
    pmt->cbFormat = 0;
    return S_OK;
}

HRESULT WINAPI MoCopyMediaType(DMO_MEDIA_TYPE* pmtDest, const DMO_MEDIA_TYPE* pmtSrc) {
    if (!pmtDest || !pmtSrc)
        return E_POINTER;
    const DWORD cbFormat = pmtSrc->pbFormat ? pmtSrc->cbFormat : 0;
    DMO_MEDIA_TYPE copy = *pmtSrc;
    copy.pbFormat = nullptr;
    copy.cbFormat = 0;
    if (cbFormat != 0) {
        copy.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(cbFormat));
        if (!copy.pbFormat)
            return E_OUTOFMEMORY;
        std::memcpy(copy.pbFormat, pmtSrc->pbFormat, cbFormat);
        copy.cbFormat = cbFormat;
    }
    if (copy.pUnk)
        copy.pUnk->AddRef();
    *pmtDest = copy;
    return S_OK;
}

HRESULT WINAPI MoCreateMediaType(DMO_MEDIA_TYPE** ppmt, DWORD cbFormat) {
    if (!ppmt)
        return E_POINTER;
    *ppmt = static_cast<DMO_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(DMO_MEDIA_TYPE)));
    if (!*ppmt)
        return E_OUTOFMEMORY;
    const HRESULT hr = MoInitMediaType(*ppmt, cbFormat);
    if (FAILED(hr)) {
        CoTaskMemFree(*ppmt);
        *ppmt = nullptr;
    }
    return hr;
}

HRESULT WINAPI MoDeleteMediaType(DMO_MEDIA_TYPE* pmt) {
    if (!pmt)
        return E_POINTER;
    MoFreeMediaType(pmt);
    CoTaskMemFree(pmt);
    return S_OK;
}

HRESULT WINAPI MoDuplicateMediaType(DMO_MEDIA_TYPE** ppmtDest, const DMO_MEDIA_TYPE* pmtSrc) {
    if (!ppmtDest || !pmtSrc)
        return E_POINTER;
    *ppmtDest = static_cast<DMO_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(DMO_MEDIA_TYPE)));
    if (!*ppmtDest)
        return E_OUTOFMEMORY;
    const HRESULT hr = MoCopyMediaType(*ppmtDest, pmtSrc);
    if (FAILED(hr)) {
        CoTaskMemFree(*ppmtDest);
        *ppmtDest = nullptr;
    }
    return hr;
}
