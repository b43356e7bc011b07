// Texts of the Settings library's language table for the settings window and its pages.
#pragma once

#include <string>

// The text of the key; empty when the table has none for it or the library cannot be reached.
std::u16string SettingText(const char16_t* key);
