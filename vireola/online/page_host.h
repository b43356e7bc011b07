// What the windows that show the service's pages share: the page's address from the Settings library,
// the window a page host makes its page in, and the page window put into the skin element that holds
// it.
#pragma once

#include <string>

#include "UILibs/ui_base/windows/bk_dialog.h"

// False (address untouched) when the Settings library's addresses cannot be had; an address that
// cannot be read is empty.
bool ReadPageAddress(LPCWSTR key, std::u16string* address);
// The dialog's element host window: its layer when it has one, else the dialog itself.
HWND PageParent(CBkDialog* dialog);
// Puts the page (when it is a window) into the dialog's element id (one that holds native windows),
// placed, or takes it out again for null. FALSE when either is missing.
BOOL HostPageWindow(CBkDialog* dialog, int id, HWND page);
