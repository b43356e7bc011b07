#pragma once

#include <string>

#include "platform/base/wide_string.h"

// A wide text as an assertion shows it; a null pointer shows as "<null>".
inline std::u16string S(LPCWSTR s) {
    return s ? std::u16string(s) : u"<null>";
}
