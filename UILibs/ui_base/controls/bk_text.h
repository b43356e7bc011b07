// Text elements: one string drawn in its rectangle in the colour and font of the element's state,
// aligned and trimmed by its attributes, sized to its content when placed by its top-left corner.
#pragma once

#include <string>

#include "UILibs/ui_base/core/bk_wnd.h"

class CBkText : public CBkWnd {
public:
    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "text"; }
    // The element's load, then the first child text node as the text with "%strN%" replaced by the
    // string table's entry N.
    BOOL Load(TiXmlElement* node) override;
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    void SetInnerText(LPCWSTR text, BOOL bRedraw) override;
    LRESULT OnRButtonUp(UINT flags, int x, int y, BOOL bClick) override;
    int GetDesiredSize(SIZE* size) override;
    void DrawContent(HDC dc) override;
    BOOL CanShowToolTip(CBkWnd* element) override;
    BOOL HasToolTip(CBkWnd* element) override;

    IBkWnd* Clone() override { return new CBkText(*this); }
    void SetText(LPCWSTR text) override { SetInnerText(text, TRUE); }
    LPCWSTR GetText() override { return m_strText.c_str(); }

    virtual void SetTextColor(COLORREF color);
    virtual void SetBold(BOOL bold) { SetBoldEx(bold, TRUE); }
    virtual void SetBoldEx(BOOL bold, BOOL bRedraw);

    // The text's extent in the font of the current state, without width limit, at the element's
    // top-left corner (0 x 0 when it cannot be measured).
    void MeasureText(RECT* out);
    // The font and colour of the current state.
    HFONT StateFont();
    COLORREF StateColor();
    // The text with the string-table placeholders replaced.
    static std::u16string ExpandStrings(const std::u16string& text);

protected:
    // Draws the text into rc (the element's rectangle less the margins).
    void DrawTextIn(HDC dc, const RECT& rc);

    std::u16string m_strText;
    BOOL m_bBold = FALSE;
    int m_nTooltipWhenOver = 0;
    int m_nVAlign = 2;
    int m_nHAlign = 0;
    int m_nTrimming = 0;
};

// A text whose release opens its target ("href") when it completes a click on it. Like a button it
// tells its receiver of the press (WM_LBUTTONDOWN) and of the click (WM_LBUTTONUP).
class CBkLink : public CBkText {
public:
    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "link"; }
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    LRESULT OnLButtonDown(UINT flags, int x, int y) override;
    LRESULT OnLButtonUp(UINT flags, int x, int y, BOOL bClick) override;
    IBkWnd* Clone() override { return new CBkLink(*this); }

    const std::u16string& GetTarget() const { return m_strTarget; }
    void SetTarget(LPCWSTR target) { m_strTarget = target ? target : u""; }

private:
    std::u16string m_strTarget;
};

// TRUE for an absolute http or https URL without blanks or control characters: the only targets a
// link hands to the shell (other schemes and local paths could start programs).
BOOL BkIsOpenableUrl(const std::u16string& url);
// Hands an openable URL to the shell; anything else is refused and traced. TRUE when it was handed on.
BOOL BkOpenUrl(const std::u16string& url);
