// The DMO run time ("msdmo"): media-type helpers and the enumeration of registered media objects,
// served by libplatform_dmo.so, which callers load at run time by the name below and bind by
// function name.
//
// Differs from Windows:
// - The registration table is fixed in the library, not read from the registry: it lists the
//   media objects this platform serves (the Windows Media audio decoder of libplatform_wmadmod.so,
//   whose class is activated through the application manifest). DMORegister does not exist.
// - Keyed (locked) objects do not exist, so DMO_ENUMF_INCLUDE_KEYED changes nothing.
#pragma once

#include "platform/dmo/mediaobj.h"

typedef struct _DMO_PARTIAL_MEDIATYPE {
    GUID type;     // GUID_NULL matches every major type
    GUID subtype;  // GUID_NULL matches every subtype
} DMO_PARTIAL_MEDIATYPE, *PDMO_PARTIAL_MEDIATYPE;

struct IEnumDMO : IUnknown {
    // Names, when asked for, are CoTaskMemAlloc texts freed by the caller. S_FALSE when fewer than
    // cItemsToFetch came.
    virtual HRESULT Next(DWORD cItemsToFetch, CLSID* pCLSID, LPWSTR* Names, DWORD* pcItemsFetched) = 0;
    virtual HRESULT Skip(DWORD cItemsToSkip) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumDMO** ppEnum) = 0;
};
VIREOLA_DEFINE_UUID(IEnumDMO, "2c3cd98a-2bfa-4a53-9c27-5249ba64ba0f");
VIREOLA_GUID_CONST(IID_IEnumDMO, "2c3cd98a-2bfa-4a53-9c27-5249ba64ba0f");

#define DMO_ENUMF_INCLUDE_KEYED 0x00000001

VIREOLA_GUID_CONST(DMOCATEGORY_AUDIO_DECODER, "57f2db8b-e6bb-4513-9d43-dcd2a6593125");

// The Windows Media audio decoder object (formats 0x0160 and 0x0161), served by the library below.
VIREOLA_GUID_CONST(CLSID_CWMADecMediaObject, "2eeb4adf-4578-4d10-bca7-bb955f56320a");

// The libraries standing in for "msdmo.dll" and "wmadmod.dll", for LoadLibraryW.
#define VIREOLA_MSDMO_LIBRARY u"libplatform_dmo.so"
#define VIREOLA_WMADMOD_LIBRARY u"libplatform_wmadmod.so"

extern "C" {
// The registered objects of a category (GUID_NULL: every category) that accept every one of the
// input types and give every one of the output types. E_POINTER for a null ppEnum or a null type
// array with a non-zero count.
HRESULT WINAPI DMOEnum(REFGUID guidCategory, DWORD dwFlags, DWORD cInTypes,
                       const DMO_PARTIAL_MEDIATYPE* pInTypes, DWORD cOutTypes,
                       const DMO_PARTIAL_MEDIATYPE* pOutTypes, IEnumDMO** ppEnum);
// The registered input and output types of an object, up to the counts asked for.
// REGDB_E_CLASSNOTREG for an object that is not registered.
HRESULT WINAPI DMOGetTypes(REFCLSID clsidDMO, ULONG ulInputTypesRequested, ULONG* pulInputTypesSupplied,
                           DMO_PARTIAL_MEDIATYPE* pInputTypes, ULONG ulOutputTypesRequested,
                           ULONG* pulOutputTypesSupplied, DMO_PARTIAL_MEDIATYPE* pOutputTypes);

// Zero-fills the type and gives it a zeroed format block of cbFormat bytes (none for 0).
HRESULT WINAPI MoInitMediaType(DMO_MEDIA_TYPE* pmt, DWORD cbFormat);
// Frees the format block and releases pUnk; the structure itself stays.
HRESULT WINAPI MoFreeMediaType(DMO_MEDIA_TYPE* pmt);
// A deep copy of the source into a structure that holds nothing yet.
HRESULT WINAPI MoCopyMediaType(DMO_MEDIA_TYPE* pmtDest, const DMO_MEDIA_TYPE* pmtSrc);
// A new initialised type from the task allocator, freed with MoDeleteMediaType.
HRESULT WINAPI MoCreateMediaType(DMO_MEDIA_TYPE** ppmt, DWORD cbFormat);
HRESULT WINAPI MoDeleteMediaType(DMO_MEDIA_TYPE* pmt);
HRESULT WINAPI MoDuplicateMediaType(DMO_MEDIA_TYPE** ppmtDest, const DMO_MEDIA_TYPE* pmtSrc);
}

typedef HRESULT(WINAPI* PFN_DMOEnum)(REFGUID, DWORD, DWORD, const DMO_PARTIAL_MEDIATYPE*, DWORD,
                                     const DMO_PARTIAL_MEDIATYPE*, IEnumDMO**);
typedef HRESULT(WINAPI* PFN_MoCreateMediaType)(DMO_MEDIA_TYPE**, DWORD);
typedef HRESULT(WINAPI* PFN_MoDeleteMediaType)(DMO_MEDIA_TYPE*);
typedef HRESULT(WINAPI* PFN_MoFreeMediaType)(DMO_MEDIA_TYPE*);
typedef HRESULT(WINAPI* PFN_MoInitMediaType)(DMO_MEDIA_TYPE*, DWORD);
