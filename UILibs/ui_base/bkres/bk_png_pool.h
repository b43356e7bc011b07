// Process-wide pools: GDI+ images of the skin package by item name, and GDI fonts by font key.
#pragma once

#include <string>
#include <unordered_map>

#include "platform/gdiplus/gdiplus.h"
#include "platform/ui/wingdi.h"

class BkPngPool {
public:
    // The pooled image of the item, loaded on first request; null when the package has no such item
    // (a miss is not remembered, so a later request asks the resource manager again).
    static Gdiplus::Image* GetImage(LPCWSTR name);
    // Deletes every pooled image and shuts the pool's GDI+ start-up down.
    static void Shutdown();

private:
    BkPngPool();
    ~BkPngPool() { ShutdownImpl(); }
    static BkPngPool& Instance();
    void ShutdownImpl();

    ULONG_PTR m_token = 0;
    std::unordered_map<std::u16string, Gdiplus::Image*> m_images;
};

// Font key: bit 0 italic, bit 1 underline, bit 2 bold, bits 8-15 a signed size step added to the
// base height of 11 pixels (the base font is "Tahoma", antialiased).
class BkFontPool {
public:
    static HFONT GetFont(WORD key);
    // The bold member of the font's family (same italic, underline and size); a font that is not
    // pooled comes back unchanged.
    static HFONT GetBoldFont(HFONT font);
    static HFONT GetDefaultFont() { return GetFont(0); }

private:
    BkFontPool();
    ~BkFontPool();
    static BkFontPool& Instance();
    HFONT Get(WORD key);

    LOGFONTW m_base{};
    std::unordered_map<WORD, HFONT> m_fonts;
};

// Six hexadecimal digits RRGGBB; a field with another character (or past the end) is 0.
COLORREF BkParseColor(const char* text);
// Up to maxDigits hexadecimal digits from the start; any other character before the end makes 0.
UINT BkHexToUInt(const char* text, int maxDigits);
// Opaque ARGB for GDI+.
Gdiplus::ARGB BkColorRefToArgb(COLORREF color);
