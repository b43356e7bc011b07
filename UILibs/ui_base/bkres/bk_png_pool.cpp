#include "UILibs/ui_base/bkres/bk_png_pool.h"

#include "UILibs/ui_base/bkres/bk_res_manager.h"
#include "platform/base/wide_string.h"

BkPngPool& BkPngPool::Instance() {
    static BkPngPool pool;
    return pool;
}

BkPngPool::BkPngPool() {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&m_token, &input, nullptr);
}

Gdiplus::Image* BkPngPool::GetImage(LPCWSTR name) {
    if (name == nullptr)
        return nullptr;
    BkPngPool& pool = Instance();
    auto it = pool.m_images.find(name);
    if (it != pool.m_images.end())
        return it->second;
    Gdiplus::Image* image = nullptr;
    if (!BkResManager::LoadResourceImage(name, &image) || image == nullptr)
        return nullptr;
    pool.m_images[name] = image;
    return image;
}

void BkPngPool::Shutdown() {
    Instance().ShutdownImpl();
}

void BkPngPool::ShutdownImpl() {
    for (auto& entry : m_images)
        delete entry.second;
    m_images.clear();
    if (m_token != 0)
        Gdiplus::GdiplusShutdown(m_token);
    m_token = 0;
}

BkFontPool& BkFontPool::Instance() {
    static BkFontPool pool;
    return pool;
}

BkFontPool::BkFontPool() {
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(LOGFONTW), &m_base);
    m_base.lfHeight = -11;
    lstrcpynW(m_base.lfFaceName, u"Tahoma", LF_FACESIZE);
    m_base.lfQuality = ANTIALIASED_QUALITY;
    HFONT font = CreateFontIndirectW(&m_base);
    if (font != nullptr)
        m_fonts[0] = font;
}

BkFontPool::~BkFontPool() {
    for (auto& entry : m_fonts)
        DeleteObject(entry.second);
}

HFONT BkFontPool::Get(WORD key) {
    auto it = m_fonts.find(key);
    if (it != m_fonts.end())
        return it->second;
    LOGFONTW lf = m_base;
    lf.lfWeight = (key & 4) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = (key & 1) ? TRUE : FALSE;
    lf.lfUnderline = (key & 2) ? TRUE : FALSE;
    lf.lfHeight -= static_cast<int8_t>(key >> 8);
    HFONT font = CreateFontIndirectW(&lf);
    if (font != nullptr)
        m_fonts[key] = font;
    return font;
}

HFONT BkFontPool::GetFont(WORD key) {
    return Instance().Get(key);
}

HFONT BkFontPool::GetBoldFont(HFONT font) {
    BkFontPool& pool = Instance();
    for (const auto& entry : pool.m_fonts)
        if (entry.second == font)
            return pool.Get(static_cast<WORD>((entry.first & 0xFF03) | 4));
    return font;
}

UINT BkHexToUInt(const char* text, int maxDigits) {
    if (text == nullptr)
        return 0;
    UINT value = 0;
    for (int i = 0; i < maxDigits && text[i] != 0; ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return 0;
        value = value * 16 + static_cast<UINT>(d);
    }
    return value;
}

COLORREF BkParseColor(const char* text) {
    if (text == nullptr)
        return RGB(0, 0, 0);
    // Fixed two-character fields; reading stops at the terminator so a short text never reads past it.
    size_t length = 0;
    while (length < 6 && text[length] != 0)
        ++length;
    auto field = [&](size_t at) -> BYTE {
        if (at + 2 > length)
            return 0;
        return static_cast<BYTE>(BkHexToUInt(text + at, 2));
    };
    return RGB(field(0), field(2), field(4));
}

Gdiplus::ARGB BkColorRefToArgb(COLORREF color) {
    return 0xFF000000u | (static_cast<Gdiplus::ARGB>(GetRValue(color)) << 16) |
           (static_cast<Gdiplus::ARGB>(GetGValue(color)) << 8) | GetBValue(color);
}
