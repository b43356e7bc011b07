/*
 * Copies UTF-16 text into and out of task-allocator memory and turns one-dimensional SAFEARRAYs
 * into vectors. Both array readers clear their output first and then share one template, which
 * checks shape and element type before it stores anything.
 */
#include "player/com_text.h"

#include <cstring>

namespace vireola::player {

LPWSTR TaskCopy(std::u16string_view text) {
    // The extra WCHAR is for the terminator: "abc" takes 8 bytes, and an empty text still gets a
    // block of its own.
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (copy) {
        std::memcpy(copy, text.data(), text.size() * sizeof(WCHAR));
        copy[text.size()] = 0;
    }
    return copy;
}

void PutTaskCopy(LPWSTR* out, std::u16string_view text) {
    if (out)
        *out = TaskCopy(text);
}

std::u16string TakeTaskText(LPWSTR text) {
    std::u16string result = text ? std::u16string(text) : std::u16string();
    CoTaskMemFree(text);
    return result;
}

namespace {

template <class T, class Store>
bool ReadArray(SAFEARRAY* array, VARTYPE expected, Store store) {
    VARTYPE vt = VT_EMPTY;
    LONG lower = 0, upper = -1;
    if (!array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &vt)) || vt != expected ||
        FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)))
        return false;
    // An empty array has its upper bound one below its lower, so nothing is stored and the result
    // is true.
    for (LONG i = lower; i <= upper; ++i) {
        T value{};
        // A failure here leaves the elements read so far in the caller's vector.
        if (FAILED(SafeArrayGetElement(array, &i, &value)))
            return false;
        store(value);
    }
    return true;
}

}  // namespace

bool ReadUnknowns(SAFEARRAY* array, std::vector<CComPtr<IUnknown>>* out) {
    out->clear();
    // SafeArrayGetElement hands out a reference; Attach keeps it.
    return ReadArray<IUnknown*>(array, VT_UNKNOWN, [out](IUnknown* unk) {
        out->emplace_back();
        out->back().Attach(unk);
    });
}

bool ReadLongs(SAFEARRAY* array, std::vector<LONG>* out) {
    out->clear();
    return ReadArray<LONG>(array, VT_I4, [out](LONG v) { out->push_back(v); });
}

}  // namespace vireola::player
