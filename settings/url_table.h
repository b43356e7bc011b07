// Addresses of the online service by key: a shipped table of paths under the service's base address.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vireola::settings {

// True for an address the service may live at: "http://" or "https://" (any case), a host, and no
// white space, control characters, quotes, '<', '>', '\\', '?' or '#'.
bool IsServiceBaseUrl(std::u16string_view url);

// The address of a key under base (a trailing '/' of base is dropped). For keys whose address is a
// printf template, '%' in base is doubled so that only the table's placeholders remain. Nothing for an
// unknown key.
std::optional<std::u16string> ComposeUrl(std::u16string_view base, std::u16string_view key);

}  // namespace vireola::settings
