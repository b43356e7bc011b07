// The visual-style functions, bound only when the process has already loaded the theme library
// (this program never loads it; on this system it is never present, so every entry stays null and
// the classic look is drawn).
#pragma once

#include "platform/ui/wingdi.h"

typedef void* HTHEME;

struct BkUxThemeApi {
    BOOL bLoaded;
    HTHEME (*OpenThemeData)(HWND, LPCWSTR);
    HRESULT (*CloseThemeData)(HTHEME);
    HRESULT (*DrawThemeBackground)(HTHEME, HDC, int part, int state, const RECT*, const RECT* clip);
    HRESULT (*SetWindowTheme)(HWND, LPCWSTR, LPCWSTR);
};

// The process-wide table, filled on first use.
const BkUxThemeApi& GetUxThemeApi();

// FALSE (and *theme null) without OpenThemeData; else the "BUTTON" theme, TRUE when it opened.
BOOL OpenButtonTheme(HTHEME* theme);
// Part 3 (check box) or 2 (radio button) of the button theme in the state (1..4 unchecked normal,
// hot, pressed, disabled; 5..8 the same checked); nothing without DrawThemeBackground.
void DrawThemeCheckBox(HTHEME* theme, HDC dc, int state, const RECT* rc);
void DrawThemeRadioButton(HTHEME* theme, HDC dc, int state, const RECT* rc);
