// The class library's error exception: an HRESULT carried by a C++ exception.
//
// Differs from Windows: none in behaviour. AtlThrow always throws (there is no build without
// exceptions). Like every exception here it must be caught before an interface method returns;
// the object creators of atlcom.h turn one thrown by a constructor into the creation's result.
#pragma once

#include "platform/base/winerror.h"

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
