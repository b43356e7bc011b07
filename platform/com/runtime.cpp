// Initialisation counting, task memory, identifier texts and thread identifiers.
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/com/objbase.h"

namespace {
thread_local int t_comInits = 0;
thread_local int t_oleInits = 0;
thread_local IMessageFilter* t_messageFilter = nullptr;
}  // namespace

HRESULT CoInitialize(LPVOID) {
    return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(LPVOID, DWORD) {
    return t_comInits++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (t_comInits > 0)
        --t_comInits;
}

HRESULT OleInitialize(LPVOID) {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ++t_oleInits;
    return hr;
}

void OleUninitialize() {
    if (t_oleInits == 0)
        return;
    --t_oleInits;
    CoUninitialize();
}

LPVOID CoTaskMemAlloc(SIZE_T cb) {
    return std::malloc(cb ? cb : 1);
}

LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
    if (cb == 0) {
        std::free(pv);
        return nullptr;
    }
    return std::realloc(pv, cb);
}

void CoTaskMemFree(LPVOID pv) {
    std::free(pv);
}

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
    if (!lplpsz)
        return E_INVALIDARG;
    *lplpsz = static_cast<LPOLESTR>(CoTaskMemAlloc(39 * sizeof(OLECHAR)));
    if (!*lplpsz)
        return E_OUTOFMEMORY;
    StringFromGUID2(rclsid, *lplpsz, 39);
    return S_OK;
}

HRESULT StringFromIID(REFIID riid, LPOLESTR* lplpsz) {
    return StringFromCLSID(riid, lplpsz);
}

HRESULT CoCreateGuid(GUID* pguid) {
    if (!pguid)
        return E_INVALIDARG;
    thread_local std::mt19937_64 rng{std::random_device{}()};
    uint64_t a = rng(), b = rng();
    std::memcpy(pguid, &a, 8);
    std::memcpy(reinterpret_cast<BYTE*>(pguid) + 8, &b, 8);
    pguid->Data3 = static_cast<WORD>((pguid->Data3 & 0x0fff) | 0x4000);  // version 4
    pguid->Data4[0] = static_cast<BYTE>((pguid->Data4[0] & 0x3f) | 0x80);
    return S_OK;
}

HRESULT CoGetCurrentLogicalThreadId(GUID* pguid) {
    if (!pguid)
        return E_INVALIDARG;
    thread_local GUID id = [] {
        GUID g{};
        CoCreateGuid(&g);
        return g;
    }();
    *pguid = id;
    return S_OK;
}

HRESULT CoRegisterMessageFilter(IMessageFilter* lpMessageFilter, IMessageFilter** lplpMessageFilter) {
    if (lpMessageFilter)
        lpMessageFilter->AddRef();
    IMessageFilter* previous = t_messageFilter;
    t_messageFilter = lpMessageFilter;
    if (lplpMessageFilter)
        *lplpMessageFilter = previous;
    else if (previous)
        previous->Release();
    return S_OK;
}
