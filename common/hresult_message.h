// Texts for failure codes, shared by components that report errors with the system's message.
#pragma once

#include <string>

#include "platform/base/wintypes.h"

// The system text of a failure code without its trailing line breaks, or "HRESULT 0x%8.8x" when the
// system has none.
std::u16string GetHResultMessage(HRESULT hr);
