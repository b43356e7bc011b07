// The persisted values of the Settings library: their names in the store, kinds and defaults.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "platform/base/wintypes.h"

namespace vireola::settings {

using SettingValue = std::variant<LONG, std::u16string>;

enum class SettingKind { Long, Text };

struct SettingDef {
    std::string_view name;  // name in the store; indexed values are stored as "<name>.<index>"
    SettingKind kind;
    LONG long_default;
    std::u16string_view text_default;
    int index_count;  // 0 for a plain value, else the number of valid indexes
};

// The definition of a stored name ("volume", "window_left.3"); null for an unknown name, an index on
// a plain value, a missing index on an indexed value, or an index out of range.
const SettingDef* FindSetting(std::string_view name);

// A value kept out of the store's table, in a file of its own (the login token, see secret_file.h).
inline bool IsSecretSetting(std::string_view name) {
    return name == "login_user_token";
}

// "<name>.<index>" for an indexed value.
std::string IndexedName(std::string_view name, LONG index);

// The default of a definition. Some defaults depend on the user's folders (the download folder).
SettingValue DefaultValue(const SettingDef& def);

// Longest text a value may hold, in UTF-16 code units.
inline constexpr size_t kMaxTextLength = 32767;

}  // namespace vireola::settings
