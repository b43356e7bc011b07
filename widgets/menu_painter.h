// CMenuPainter (class MenuPainter): pop-up menus in the skin's style. Every item of a menu being
// opened becomes owner-drawn; items are 25 pixels high and drawn with GDI+ on white, the selected one
// on light blue, a checked one in bold blue with the check picture, a submenu with the arrow picture,
// separators with the separator picture, all from the widgets' picture archive.
#pragma once

#include <memory>

#include "interfaces/widgets.h"
#include "platform/atl/atlcom.h"
#include "platform/gdiplus/gdiplus.h"

class ATL_NO_VTABLE CMenuPainter : public CComObjectRootEx<CComSingleThreadModel>,
                                   public CComCoClass<CMenuPainter, &CLSID_MenuPainter>,
                                   public IMenuPainter {
public:
    BEGIN_COM_MAP(CMenuPainter)
    COM_INTERFACE_ENTRY(IMenuPainter)
    END_COM_MAP()

    static constexpr int kItemHeight = 25;
    static constexpr int kColumn = 17;  // the check column at the left, the arrow column at the right
    static constexpr int kTextMargin = 34;

    HRESULT FinalConstruct();

    LONG ProcessWindowMessage(HWND hWnd, UINT uMsg, UINT_PTR wParam, LONG_PTR lParam, ULONG dwMsgMapID,
                              LONG_PTR* lResult) override;

private:
    static void MarkOwnerDrawn(HMENU menu);
    void Measure(MEASUREITEMSTRUCT* mis);
    void Draw(const DRAWITEMSTRUCT* dis);

    HMENU m_menu = nullptr;
    std::unique_ptr<Gdiplus::Font> m_font;
    std::unique_ptr<Gdiplus::Font> m_boldFont;
    std::shared_ptr<Gdiplus::Bitmap> m_separator;
    std::shared_ptr<Gdiplus::Bitmap> m_check;
    std::shared_ptr<Gdiplus::Bitmap> m_arrow;
    std::unique_ptr<Gdiplus::StringFormat> m_format;
    std::unique_ptr<Gdiplus::SolidBrush> m_background;
    std::unique_ptr<Gdiplus::SolidBrush> m_selectedBackground;
    std::unique_ptr<Gdiplus::SolidBrush> m_text;
    std::unique_ptr<Gdiplus::SolidBrush> m_checkedText;
    std::unique_ptr<Gdiplus::SolidBrush> m_disabledText;
};
