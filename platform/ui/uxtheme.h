// Visual styles. There are none on Linux: every theme call answers that no theme is active, so the
// callers draw their classic look.
#pragma once

#include "platform/base/winerror.h"
#include "platform/ui/wingdi.h"

typedef HANDLE HTHEME;

#define BP_PUSHBUTTON 1
#define BP_RADIOBUTTON 2
#define BP_CHECKBOX 3

BOOL IsThemeActive();
BOOL IsAppThemed();
// Null: no theme for any class.
HTHEME OpenThemeData(HWND hwnd, LPCWSTR classList);
// E_HANDLE for every handle (none exists).
HRESULT CloseThemeData(HTHEME theme);
HRESULT DrawThemeBackground(HTHEME theme, HDC dc, int part, int state, const RECT* rect, const RECT* clip);
// S_OK: windows are never themed, so there is nothing to switch off.
HRESULT SetWindowTheme(HWND hwnd, LPCWSTR appName, LPCWSTR idList);
