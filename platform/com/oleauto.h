// Automation run time: system strings (BSTR), VARIANT handling, SAFEARRAY and error information.
//
// Differs from Windows:
// - BSTR memory comes from the C heap with Windows' layout (a 32-bit byte length before the text,
//   a 16-bit terminator after it); there is no string cache. Lengths that cannot be represented
//   give a null result instead of a crash.
// - SafeArrayCreate makes one-dimensional arrays only; more dimensions give a null result.
//   Element types: VT_UI1, VT_I2, VT_I4, VT_UI4, VT_I8, VT_R8, VT_BOOL, VT_BSTR, VT_UNKNOWN,
//   VT_DISPATCH, VT_VARIANT.
// - VariantChangeType converts among VT_EMPTY, VT_I1/I2/I4/I8, VT_UI1/UI2/UI4/UI8, VT_INT, VT_UINT,
//   VT_R4, VT_R8, VT_BOOL, VT_BSTR, VT_UNKNOWN and VT_DISPATCH; text is parsed and printed in the
//   invariant (C) locale. Anything else answers DISP_E_TYPEMISMATCH.
// - Error information is kept per thread, as on Windows, but never crosses a process.
#pragma once

#include "platform/com/oaidl.h"

// System strings. Every function accepts a null BSTR where Windows does.
BSTR SysAllocString(const OLECHAR* psz);                // null psz gives null
BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);  // null strIn gives a zero-filled string
BSTR SysAllocStringByteLen(LPCSTR psz, UINT len);       // copies len bytes; null psz gives zero bytes
INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);  // FALSE (and *pbstr kept) when out of memory
INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
void SysFreeString(BSTR bstrString);
UINT SysStringLen(BSTR pbstr);     // in characters; 0 for null
UINT SysStringByteLen(BSTR bstr);  // in bytes; 0 for null

// Variants.
#define VARIANT_NOVALUEPROP 0x01
#define VARIANT_ALPHABOOL 0x02  // VT_BOOL to text as "True"/"False" instead of "-1"/"0"
#define VARIANT_NOUSEROVERRIDE 0x04
#define VARIANT_LOCALBOOL 0x10

void VariantInit(VARIANTARG* pvarg);
// Frees what the variant owns (string, array, reference) and leaves it VT_EMPTY.
// DISP_E_BADVARTYPE for an unknown type (the variant is left as it was).
HRESULT VariantClear(VARIANTARG* pvarg);
// Deep copy: strings and arrays are duplicated, interfaces get a reference. The destination is
// cleared first; on failure it is left VT_EMPTY.
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
// pvargDest may equal pvarSrc. On failure the destination is not changed.
// DISP_E_TYPEMISMATCH when no conversion exists or text does not parse, DISP_E_OVERFLOW when the
// value does not fit the target type.
HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags,
                            VARTYPE vt);

// Safe arrays.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// DISP_E_ARRAYISLOCKED while AccessData/Lock is outstanding; S_OK for null.
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
// Deep copy (strings duplicated, interfaces referenced, variants copied); a null source gives null.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
// Copies out an element: the caller owns the copy (a new BSTR, an added reference, a copied VARIANT).
// DISP_E_BADINDEX outside the bounds.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
// Stores a copy of *pv (for VT_BSTR/VT_UNKNOWN/VT_DISPATCH pv is the BSTR or the pointer itself),
// releasing what the slot held. DISP_E_BADINDEX outside the bounds.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);  // E_UNEXPECTED when not accessed
HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData);
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);  // nDim counts from 1
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
// Changes the element count (and lower bound) of the one dimension; dropped elements are released,
// new ones are zero. DISP_E_ARRAYISLOCKED while locked.
HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew);

// Error information, per thread. SetErrorInfo(0, NULL) clears it; GetErrorInfo hands it over
// (the thread's slot is emptied) and answers S_FALSE when there is none.
HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo);
HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo);
HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo);
