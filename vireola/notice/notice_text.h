// A notice of the program's language texts through the notice strip's class, from code below the
// window that holds the strip (list stores, the download view).
#pragma once

#include <string>

// Shows the language text of `key` in the notice strip (through StripeTipCtrl), its "%s" replaced by
// `detail`; nothing when the text or the strip's class is missing. User-interface thread only.
void ShowNoticeText(const char16_t* key, const std::u16string& detail = {});
