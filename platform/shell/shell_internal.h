// Internal: what the shell's parts share.
#pragma once

#include <string>

#include "platform/shell/shlobj.h"

namespace vireola::shell {
// The path an item list of the layer's names (any length); false for any other list.
bool PathOfItem(PCIDLIST_ABSOLUTE pidl, std::u16string* path);
// Starts a program by argument vector without waiting for it (or hands the vector to the test's
// launcher); false when it could not start.
bool Launch(const char* const* argv);
}  // namespace vireola::shell
