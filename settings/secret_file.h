// A secret of the store (the listener's login token) kept in a file of its own beside it, readable by
// the user alone, instead of in the store's table.
#pragma once

#include <optional>
#include <string>

namespace vireola::settings {

// The file of the store at storePath.
std::string SecretPath(const std::string& storePath);
// The secret (UTF-8), or nothing when there is no file or it cannot be read as one; a file that is no
// regular file of this user's, or that others may read, is not trusted.
std::optional<std::string> ReadSecret(const std::string& path);
// Replaces the file whole: a new file (0600) written and synced, then renamed over the old one; an
// empty secret removes the file. False when nothing changed.
bool WriteSecret(const std::string& path, const std::string& secret);

}  // namespace vireola::settings
