// The class library's error exception: an HRESULT carried by a C++ exception inside a component.
//
// Differs from Windows: only the HRESULT holder and the throw helpers; no debug tracing. Never let
// one cross an interface method, a thread or a C callback.
#pragma once

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"
#include "platform/kernel/error.h"

class CAtlException {
public:
    CAtlException() noexcept : m_hr(E_FAIL) {}
    CAtlException(HRESULT hr) noexcept : m_hr(hr) {}
    operator HRESULT() const noexcept { return m_hr; }

    HRESULT m_hr;
};

[[noreturn]] inline void AtlThrow(HRESULT hr) {
    throw CAtlException(hr);
}

// The last Win32 error as an HRESULT (0x8007xxxx for a positive code, the value itself otherwise).
[[noreturn]] inline void AtlThrowLastWin32() {
    AtlThrow(HRESULT_FROM_WIN32(GetLastError()));
}
