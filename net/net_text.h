// Small helpers of the Net objects: texts handed out, failure texts, and the tick count their timing
// reads (which tests replace).
#pragma once

#include <exception>
#include <string>

#include "platform/base/wintypes.h"

namespace vireola::net {

// A task-allocator copy; null when memory is short.
LPWSTR TaskCopy(const std::u16string& text);
std::u16string TextArg(LPCWSTR text);
std::u16string TakeText(LPWSTR text);
// ASCII letters in lower case, the rest as it is (how cache paths and extensions compare).
std::u16string LowerAscii(std::u16string text);
// An exception's text, read in the thread's ANSI code page.
std::u16string ExceptionText(const std::exception& e);
// The system's text of a Win32 error.
std::u16string Win32Text(DWORD error);

// The system tick count, or the test's clock.
DWORD NetTickCount();
// Replaces the clock (null restores the system's).
void SetNetTickSource(DWORD (*source)());

}  // namespace vireola::net
