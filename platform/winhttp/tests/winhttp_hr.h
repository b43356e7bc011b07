#pragma once

#include "platform/base/winerror.h"

// The HRESULT a WinHTTP error code comes back as.
constexpr HRESULT WinHttpHr(LONG code) {
    return HRESULT_FROM_WIN32(static_cast<unsigned long>(code));
}
