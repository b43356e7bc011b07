// Small helpers for texts and arrays crossing the Player interfaces.
#pragma once

#include <string>
#include <vector>

#include "platform/atl/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"

namespace vireola::player {

// A task-allocator copy (null when memory is short).
LPWSTR TaskCopy(std::u16string_view text);
// Writes a task-allocator copy to *out when out is not null.
void PutTaskCopy(LPWSTR* out, std::u16string_view text);
// Takes ownership of a task-allocator text; null gives the empty text.
std::u16string TakeTaskText(LPWSTR text);

// The elements of a one-dimensional array in order; false when its bounds cannot be read.
bool ReadUnknowns(SAFEARRAY* array, std::vector<CComPtr<IUnknown>>* out);
bool ReadLongs(SAFEARRAY* array, std::vector<LONG>* out);

}  // namespace vireola::player
