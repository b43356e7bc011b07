// What the codec objects share: their COM identity (vireola::com::Object) and the hand-out helpers.
#pragma once

#include <new>

#include "platform/com/object.h"

// Hands out a new object through its interface; E_POINTER for a null slot, E_OUTOFMEMORY when it
// cannot be made.
template <class Object, class Interface>
HRESULT CreateCodecObject(Interface** out) {
    if (!out) {
        return E_POINTER;
    }
    *out = new (std::nothrow) Object;
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Stores a value through an out-pointer: E_POINTER when it is null.
template <class T, class V>
HRESULT SetOut(T* out, V value) {
    if (!out) {
        return E_POINTER;
    }
    *out = static_cast<T>(value);
    return S_OK;
}

// A task-allocator copy of a fixed text in *out: E_POINTER for a null slot, E_OUTOFMEMORY.
HRESULT HandOutText(const char16_t* text, LPWSTR* out);

struct IMediaBuffer;
// The memory and room of a buffer that is to be written from its start; a failing buffer call's
// result is returned.
HRESULT GetBufferRoom(IMediaBuffer* buffer, BYTE** memory, DWORD* room);
