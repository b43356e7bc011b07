/*
 * Looks up the visual-style functions once and draws button parts through them, doing nothing when
 * they are absent.
 */
#include "UILibs/ui_base/bkres/bk_theme.h"

#include "platform/kernel/module.h"

namespace {

// Entry points come back as untyped addresses; each is cast to its own signature.
template <class F>
void Bind(HMODULE module, const char* name, F& entry) {
    entry = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

// The lambda runs on the first call only and its result is kept, so a theme library loaded after
// that call is not noticed.
const BkUxThemeApi& GetUxThemeApi() {
    static const BkUxThemeApi api = [] {
        BkUxThemeApi a{};
        HMODULE module = GetModuleHandleW(u"uxtheme.dll");
        if (!module)
            return a;
        a.bLoaded = TRUE;
        Bind(module, "OpenThemeData", a.OpenThemeData);
        Bind(module, "CloseThemeData", a.CloseThemeData);
        Bind(module, "DrawThemeBackground", a.DrawThemeBackground);
        Bind(module, "SetWindowTheme", a.SetWindowTheme);
        return a;
    }();
    return api;
}

BOOL OpenButtonTheme(HTHEME* theme) {
    if (!theme)
        return FALSE;
    const BkUxThemeApi& api = GetUxThemeApi();
    // Tests the entry itself rather than bLoaded, since GetProcAddress can return null for a
    // single function even when the module is there.
    if (!api.OpenThemeData) {
        *theme = nullptr;
        return FALSE;
    }
    *theme = api.OpenThemeData(nullptr, u"BUTTON");
    return *theme != nullptr;
}

namespace {

// Shared by both drawing functions, which differ only in the part number they pass.
void DrawPart(HTHEME* theme, HDC dc, int part, int state, const RECT* rc) {
    const BkUxThemeApi& api = GetUxThemeApi();
    if (theme && api.DrawThemeBackground)
        api.DrawThemeBackground(*theme, dc, part, state, rc, nullptr);
}

}  // namespace

void DrawThemeCheckBox(HTHEME* theme, HDC dc, int state, const RECT* rc) {
    DrawPart(theme, dc, 3, state, rc);
}

void DrawThemeRadioButton(HTHEME* theme, HDC dc, int state, const RECT* rc) {
    DrawPart(theme, dc, 2, state, rc);
}
