// Language tables shipped with the Settings library: localized texts by key.
#pragma once

#include <span>
#include <string_view>

namespace vireola::settings {

struct TextEntry {
    std::u16string_view key;
    std::u16string_view text;
};

struct LanguageTable {
    std::u16string_view code;  // "en-US"
    std::span<const TextEntry> entries;
};

// Every shipped table; the first is the fallback language.
std::span<const LanguageTable> LanguageTables();

// The table for the user's locale (LC_ALL, LC_MESSAGES, LANG), else the fallback.
const LanguageTable& ActiveLanguage();

// The text of a key in a table; null when the table has none.
const std::u16string_view* FindText(const LanguageTable& table, std::u16string_view key);

}  // namespace vireola::settings
