// Texts handed out through LPWSTR out-parameters: copies in task memory, freed by the receiver with
// CoTaskMemFree.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "platform/com/objbase.h"

namespace vireola {

// A zero-terminated copy of text from CoTaskMemAlloc; null when memory is short.
inline LPWSTR TaskTextCopy(std::u16string_view text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (copy) {
        std::memcpy(copy, text.data(), text.size() * sizeof(WCHAR));
        copy[text.size()] = 0;
    }
    return copy;
}

// Takes a text out of task memory and frees it; null gives the empty text.
inline std::u16string TakeTaskText(LPWSTR text) {
    std::u16string value = text ? std::u16string(text) : std::u16string();
    CoTaskMemFree(text);
    return value;
}

}  // namespace vireola
