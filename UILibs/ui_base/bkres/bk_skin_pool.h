// The process-wide tables built from the description files of the skin package: skins ("skin.xml"),
// styles ("style.xml") and numbered texts ("string.xml"), and the load order of those files.
//
// Skin and style names are hashed and compared without regard to ASCII letter case, so a lookup
// finds the entry whatever case it uses (the layouts use the exact spelling anyway).
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "UILibs/ui_base/bkres/bk_skin.h"

struct BkNameHash {
    size_t operator()(const std::string& s) const;
};
struct BkNameEqual {
    bool operator()(const std::string& a, const std::string& b) const;
};

class BkSkinPool {
public:
    // Clears the pool, then makes every named skin of "skin.xml". False when the file is missing or
    // its root is not "skins" (the pool stays empty).
    static BOOL LoadSkinXml();
    static BOOL LoadSkinXmlText(const std::string& text);
    static CBkSkinBase* GetSkin(const std::string& name);
    static void Clear();

private:
    struct Deleter {
        void operator()(CBkSkinBase* skin) const;
    };
    using Map =
        std::unordered_map<std::string, std::unique_ptr<CBkSkinBase, Deleter>, BkNameHash, BkNameEqual>;
    static Map& Skins();
};

class BkStyle : public CBkObject {
public:
    BkStyle();
    LPCSTR GetClassName() const override { return "style"; }
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL loading) override;

    // Empties the table, enters the fallback style (empty name), then applies every "class" element.
    static BOOL LoadStyleXml();
    static BOOL LoadStyleXmlText(const std::string& text);
    // The style of that name, or the fallback style for an unknown name. Never fails.
    static BkStyle& GetStyle(const std::string& name);

    std::string m_strName;
    std::string m_strSkinName;
    std::string m_strScrollV;
    std::string m_strScrollH;
    UINT m_nTextAlign = 0x28;
    COLORREF m_crBg = CLR_INVALID;
    COLORREF m_crBgHover = CLR_INVALID;
    COLORREF m_crBgCheck = CLR_INVALID;
    COLORREF m_crText = CLR_INVALID;
    COLORREF m_crHoverText = CLR_INVALID;
    COLORREF m_crPushText = CLR_INVALID;
    COLORREF m_crDisabledText = RGB(0xCC, 0xCC, 0xCC);
    int m_nAlpha = 254;
    HFONT m_ftText = nullptr;
    HFONT m_ftHover = nullptr;
    int m_nMarginX = 0;
    int m_nMarginY = 0;
    int m_nSpacing = 0;
    int m_nLineSpacing = 20;
    BOOL m_bBackground = FALSE;
    BOOL m_bOwnDC = FALSE;
    int m_nRound = 0;
    LPCWSTR m_lpCursorName;  // IDC_ARROW or IDC_HAND

private:
    using Map = std::unordered_map<std::string, BkStyle, BkNameHash, BkNameEqual>;
    static Map& Styles();
};

class BkString {
public:
    // Adds the texts of "string.xml" (root "string", children "s" with "id"); the table is not
    // emptied first and a later id replaces an earlier one.
    static BOOL LoadStringXml();
    static BOOL LoadStringXmlText(const std::string& text);
    // Null for an unknown id.
    static LPCWSTR GetString(UINT id);
    static void Clear();

private:
    static std::unordered_map<UINT, std::u16string>& Strings();
};

// Loads "string.xml", "skin.xml", "style.xml" and "effect.xml" in this order, ignoring each result.
void BkLoadAllResources();
