// The Running Object Table and the item monikers that name its entries.
//
// Differs from Windows:
// - The table is the process's own: no other process sees its entries (a second instance of the
//   program reaches the first over the single-instance channel instead).
// - IMoniker has only the members below (no IPersistStream side, no binding); CreateItemMoniker's
//   display name is the delimiter followed by the item, as on Windows.
// - IBindCtx is a token that carries nothing; every member that takes one accepts null too.
// - Register keeps a reference to the object whatever the flags (ROTFLAGS_REGISTRATIONKEEPSALIVE is
//   what the program asks for anyway); Revoke releases it.
#pragma once

#include "platform/com/objbase.h"

struct IBindCtx : IUnknown {};

struct IMoniker : IUnknown {
    // The moniker's text in task memory (the caller frees it). E_POINTER for a null out pointer.
    virtual HRESULT GetDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR* ppszDisplayName) = 0;
    // S_OK when the other moniker has the same display name, else S_FALSE.
    virtual HRESULT IsEqual(IMoniker* pmkOtherMoniker) = 0;
};

struct IEnumMoniker : IUnknown {
    // Up to celt monikers (each with its own reference); S_FALSE when fewer were left.
    virtual HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMoniker** ppenum) = 0;
};

#define ROTFLAGS_REGISTRATIONKEEPSALIVE 0x1
#define ROTFLAGS_ALLOWANYCLIENT 0x2
#define MK_S_MONIKERALREADYREGISTERED _HRESULT_TYPEDEF_(0x000401E7L)

struct IRunningObjectTable : IUnknown {
    // Cookies are never 0. A second registration under an equal moniker succeeds with
    // MK_S_MONIKERALREADYREGISTERED; lookups find the first. E_INVALIDARG for a null object, moniker
    // or cookie pointer.
    virtual HRESULT Register(DWORD grfFlags, IUnknown* punkObject, IMoniker* pmkObjectName,
                             DWORD* pdwRegister) = 0;
    // E_INVALIDARG for an unknown cookie.
    virtual HRESULT Revoke(DWORD dwRegister) = 0;
    // S_OK when an entry has an equal moniker, else S_FALSE.
    virtual HRESULT IsRunning(IMoniker* pmkObjectName) = 0;
    // The object of the first entry with an equal moniker; MK_E_UNAVAILABLE when there is none.
    virtual HRESULT GetObject(IMoniker* pmkObjectName, IUnknown** ppunkObject) = 0;
    // The monikers of the entries at the time of the call, in registration order.
    virtual HRESULT EnumRunning(IEnumMoniker** ppenumMoniker) = 0;
};

VIREOLA_DEFINE_UUID(IBindCtx, "0000000e-0000-0000-c000-000000000046");
VIREOLA_DEFINE_UUID(IMoniker, "0000000f-0000-0000-c000-000000000046");
VIREOLA_DEFINE_UUID(IEnumMoniker, "00000102-0000-0000-c000-000000000046");
VIREOLA_DEFINE_UUID(IRunningObjectTable, "00000010-0000-0000-c000-000000000046");

// The process's table (a new reference). reserved must be 0 (E_INVALIDARG otherwise).
HRESULT GetRunningObjectTable(DWORD reserved, IRunningObjectTable** pprot);
// E_INVALIDARG for a null item; a null delimiter is the empty one.
HRESULT CreateItemMoniker(LPCOLESTR lpszDelim, LPCOLESTR lpszItem, IMoniker** ppmk);
HRESULT CreateBindCtx(DWORD reserved, IBindCtx** ppbc);
