// One-dimensional safe arrays. The element type sits 4 bytes before the record, as with
// FADF_HAVEVARTYPE on Windows.
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/com/oleauto.h"

namespace {
// The data of one array stays below 2 GB, as on Windows, where sizes are 32-bit.
constexpr size_t kMaxDataBytes = 0x7FFFFFFF;

struct Block {
    DWORD reserved;
    DWORD vt;
    SAFEARRAY sa;
};

Block* BlockOf(SAFEARRAY* psa) {
    return reinterpret_cast<Block*>(reinterpret_cast<BYTE*>(psa) - offsetof(Block, sa));
}

// Element size and feature flags of a supported element type; 0 for any other.
ULONG ElementSize(VARTYPE vt, USHORT* features) {
    *features = FADF_HAVEVARTYPE;
    switch (vt) {
        case VT_UI1:
        case VT_I1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_ERROR:
            return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
            return 8;
        case VT_BSTR:
            *features |= FADF_BSTR;
            return sizeof(BSTR);
        case VT_UNKNOWN:
            *features |= FADF_UNKNOWN;
            return sizeof(IUnknown*);
        case VT_DISPATCH:
            *features |= FADF_DISPATCH;
            return sizeof(IDispatch*);
        case VT_VARIANT:
            *features |= FADF_VARIANT;
            return sizeof(VARIANT);
        default:
            return 0;
    }
}

BYTE* Element(SAFEARRAY* psa, ULONG index) {
    return static_cast<BYTE*>(psa->pvData) + size_t(index) * psa->cbElements;
}

void ReleaseElement(SAFEARRAY* psa, BYTE* p) {
    if (psa->fFeatures & FADF_BSTR) {
        SysFreeString(*reinterpret_cast<BSTR*>(p));
        *reinterpret_cast<BSTR*>(p) = nullptr;
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown*& unk = *reinterpret_cast<IUnknown**>(p);
        if (unk)
            unk->Release();
        unk = nullptr;
    } else if (psa->fFeatures & FADF_VARIANT) {
        VariantClear(reinterpret_cast<VARIANT*>(p));
    }
}

// Copies one element from `src` into uninitialised storage `dst`.
HRESULT CopyElement(SAFEARRAY* psa, BYTE* dst, const void* src) {
    if (psa->fFeatures & FADF_BSTR) {
        BSTR s = *static_cast<const BSTR*>(src);
        BSTR copy = nullptr;
        if (s && !(copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(s), SysStringByteLen(s))))
            return E_OUTOFMEMORY;
        *reinterpret_cast<BSTR*>(dst) = copy;
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown* unk = *static_cast<IUnknown* const*>(src);
        if (unk)
            unk->AddRef();
        *reinterpret_cast<IUnknown**>(dst) = unk;
    } else if (psa->fFeatures & FADF_VARIANT) {
        VARIANT* v = reinterpret_cast<VARIANT*>(dst);
        VariantInit(v);
        return VariantCopy(v, static_cast<const VARIANT*>(src));
    } else {
        std::memcpy(dst, src, psa->cbElements);
    }
    return S_OK;
}

HRESULT IndexOf(SAFEARRAY* psa, const LONG* rgIndices, ULONG* index) {
    if (!psa || !rgIndices)
        return E_INVALIDARG;
    LONGLONG i = LONGLONG(rgIndices[0]) - psa->rgsabound[0].lLbound;
    if (i < 0 || i >= LONGLONG(psa->rgsabound[0].cElements))
        return DISP_E_BADINDEX;
    *index = static_cast<ULONG>(i);
    return S_OK;
}
}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
    if (cDims != 1 || !rgsabound)
        return nullptr;
    USHORT features;
    ULONG size = ElementSize(vt, &features);
    if (size == 0)
        return nullptr;
    ULONG count = rgsabound[0].cElements;
    if (count > kMaxDataBytes / size)
        return nullptr;
    void* data = nullptr;
    if (count) {
        data = std::calloc(count, size);
        if (!data)
            return nullptr;
    }
    Block* b = static_cast<Block*>(std::calloc(1, sizeof(Block)));
    if (!b) {
        std::free(data);
        return nullptr;
    }
    b->vt = vt;
    b->sa.cDims = 1;
    b->sa.fFeatures = features;
    b->sa.cbElements = size;
    b->sa.pvData = data;
    b->sa.rgsabound[0] = rgsabound[0];
    return &b->sa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    SAFEARRAYBOUND bound{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa)
        return S_OK;
    if (psa->cLocks)
        return DISP_E_ARRAYISLOCKED;
    for (ULONG i = 0; i < psa->rgsabound[0].cElements; ++i)
        ReleaseElement(psa, Element(psa, i));
    std::free(psa->pvData);
    std::free(BlockOf(psa));
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (!ppsaOut)
        return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (!psa)
        return S_OK;
    SAFEARRAY* copy = SafeArrayCreate(static_cast<VARTYPE>(BlockOf(psa)->vt), 1, psa->rgsabound);
    if (!copy)
        return E_OUTOFMEMORY;
    for (ULONG i = 0; i < psa->rgsabound[0].cElements; ++i) {
        HRESULT hr = CopyElement(copy, Element(copy, i), Element(psa, i));
        if (FAILED(hr)) {
            SafeArrayDestroy(copy);
            return hr;
        }
    }
    *ppsaOut = copy;
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    ULONG index;
    HRESULT hr = IndexOf(psa, rgIndices, &index);
    if (FAILED(hr))
        return hr;
    if (!pv)
        return E_INVALIDARG;
    return CopyElement(psa, static_cast<BYTE*>(pv), Element(psa, index));
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    ULONG index;
    HRESULT hr = IndexOf(psa, rgIndices, &index);
    if (FAILED(hr))
        return hr;
    // BSTRs and interfaces are passed as the value itself, everything else by address.
    const void* src = pv;
    if (psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH))
        src = &pv;
    else if (!pv)
        return E_INVALIDARG;
    alignas(VARIANT) BYTE fresh[sizeof(VARIANT)];
    hr = CopyElement(psa, fresh, src);
    if (FAILED(hr))
        return hr;
    BYTE* slot = Element(psa, index);
    ReleaseElement(psa, slot);
    std::memcpy(slot, fresh, psa->cbElements);
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (!psa)
        return E_INVALIDARG;
    if (psa->cLocks == 0xFFFF)
        return E_UNEXPECTED;
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (!psa)
        return E_INVALIDARG;
    if (psa->cLocks == 0)
        return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (!psa || !ppvData)
        return E_INVALIDARG;
    HRESULT hr = SafeArrayLock(psa);
    *ppvData = SUCCEEDED(hr) ? psa->pvData : nullptr;
    return hr;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
    return SafeArrayUnlock(psa);
}

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
    ULONG index;
    HRESULT hr = IndexOf(psa, rgIndices, &index);
    if (FAILED(hr))
        return hr;
    if (!ppvData)
        return E_INVALIDARG;
    *ppvData = Element(psa, index);
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (!psa || !plLbound)
        return E_INVALIDARG;
    if (nDim != 1)
        return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (!psa || !plUbound)
        return E_INVALIDARG;
    if (nDim != 1)
        return DISP_E_BADINDEX;
    *plUbound = static_cast<LONG>(LONGLONG(psa->rgsabound[0].lLbound) + psa->rgsabound[0].cElements - 1);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) {
    return psa ? psa->cDims : 0;
}

UINT SafeArrayGetElemsize(SAFEARRAY* psa) {
    return psa ? psa->cbElements : 0;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (!psa || !pvt)
        return E_INVALIDARG;
    *pvt = static_cast<VARTYPE>(BlockOf(psa)->vt);
    return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew) {
    if (!psa || !psaboundNew)
        return E_INVALIDARG;
    if (psa->cLocks)
        return DISP_E_ARRAYISLOCKED;
    ULONG oldCount = psa->rgsabound[0].cElements, newCount = psaboundNew->cElements;
    if (newCount > oldCount) {
        if (newCount > kMaxDataBytes / psa->cbElements)
            return E_OUTOFMEMORY;
        void* data = std::realloc(psa->pvData, size_t(newCount) * psa->cbElements);
        if (!data)
            return E_OUTOFMEMORY;
        psa->pvData = data;
        std::memset(Element(psa, oldCount), 0, size_t(newCount - oldCount) * psa->cbElements);
    } else {
        for (ULONG i = newCount; i < oldCount; ++i)
            ReleaseElement(psa, Element(psa, i));
        if (newCount == 0) {
            std::free(psa->pvData);
            psa->pvData = nullptr;
        }
    }
    psa->rgsabound[0] = *psaboundNew;
    return S_OK;
}
