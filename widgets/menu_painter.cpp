/*
 * Turns a window's menus into owner-drawn ones by answering the window messages that the owner
 * passes in. Opening a menu marks its items, the menu layer then asks for each item's size, and
 * later asks for it to be drawn. Measuring and drawing both read the item afresh from the menu, so
 * no text or state is cached between messages. They share the fonts, brushes and pictures built
 * once at construction, and the handle of the top menu, which is held from WM_INITMENU until the
 * menu loop ends.
 */
#include "widgets/menu_painter.h"

#include <algorithm>
#include <string>

#include "common/zip_image_loader.h"
#include "platform/base/debug_channel.h"

namespace {

constexpr UINT kArchiveId = 201;

}  // namespace

// Returns S_OK even when pictures are missing: Measure and Draw test each picture pointer before
// using it, so the menus still work without them.
HRESULT CMenuPainter::FinalConstruct() {
    Gdiplus::FontFamily verdana(u"Verdana");
    // May point at the local verdana, so both fonts have to be built before this function returns.
    const Gdiplus::FontFamily* family =
        verdana.GetLastStatus() == Gdiplus::Ok ? &verdana : Gdiplus::FontFamily::GenericSansSerif();
    m_font = std::make_unique<Gdiplus::Font>(family, 11.0f, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    m_boldFont = std::make_unique<Gdiplus::Font>(family, 11.0f, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    CZipImageLoader& pictures = CZipImageLoader::Get(kArchiveId);
    m_separator = pictures.GetImage(u"menu_sep.png");
    m_check = pictures.GetImage(u"menu_checked_icon.png");
    m_arrow = pictures.GetImage(u"menu_arrow.png");
    if (!pictures.HasArchive())
        vireola::debug::Trace(vireola::debug::Area::app,
                              "menus: their pictures are missing, drawn without them");
    m_format = std::make_unique<Gdiplus::StringFormat>();
    // Keeps an item on one line; text too wide for its rectangle is cut with an ellipsis by the
    // trimming set below.
    m_format->SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap | Gdiplus::StringFormatFlagsNoClip);
    m_format->SetAlignment(Gdiplus::StringAlignmentNear);
    m_format->SetLineAlignment(Gdiplus::StringAlignmentCenter);
    m_format->SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
    m_background = std::make_unique<Gdiplus::SolidBrush>(Gdiplus::Color(0xFFFFFFFF));
    m_selectedBackground = std::make_unique<Gdiplus::SolidBrush>(Gdiplus::Color(0xFFD9EAFA));
    m_text = std::make_unique<Gdiplus::SolidBrush>(Gdiplus::Color(0xFF4B4B4B));
    m_checkedText = std::make_unique<Gdiplus::SolidBrush>(Gdiplus::Color(0xFF1787CB));
    m_disabledText = std::make_unique<Gdiplus::SolidBrush>(Gdiplus::Color(0xFFACACAC));
    return S_OK;
}

// Returns 1 with *lResult set when the message is dealt with. On 0, *lResult is left untouched and
// the owner goes on with its own handling.
LONG CMenuPainter::ProcessWindowMessage(HWND hWnd, UINT uMsg, UINT_PTR wParam, LONG_PTR lParam,
                                        ULONG dwMsgMapID, LONG_PTR* lResult) {
    if (dwMsgMapID != 0 || !lResult)
        return 0;
    switch (uMsg) {
        case WM_INITMENU:
            MarkOwnerDrawn(reinterpret_cast<HMENU>(wParam));
            // A measure request carries only an item identifier, no menu handle, so Measure looks
            // items up here. WM_INITMENUPOPUP leaves the field alone, because a lookup by
            // identifier from the top menu also searches its submenus.
            m_menu = reinterpret_cast<HMENU>(wParam);
            *lResult = 0;
            return 1;
        case WM_INITMENUPOPUP:
            MarkOwnerDrawn(reinterpret_cast<HMENU>(wParam));
            *lResult = 0;
            return 1;
        case WM_ENTERMENULOOP:
            *lResult = 0;
            return 1;
        case WM_EXITMENULOOP:
            // The menu may be destroyed after the loop; with null here ReadItem fails instead of
            // querying an old handle.
            m_menu = nullptr;
            *lResult = 0;
            return 1;
        case WM_MEASUREITEM: {
            auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            if (!mis || mis->CtlType != ODT_MENU)
                return 0;
            Measure(mis);
            *lResult = TRUE;
            return 1;
        }
        case WM_DRAWITEM: {
            auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            // A request that reports only a focus change (ODA_FOCUS) is passed back, since no
            // focus mark is drawn.
            if (!dis || dis->CtlType != ODT_MENU || !(dis->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)))
                return 0;
            Draw(dis);
            *lResult = TRUE;
            return 1;
        }
        default:
            return 0;
    }
}

// Works by position because separators can share one identifier. A failed count is -1, which skips
// the loop, and marking a menu again changes nothing.
void CMenuPainter::MarkOwnerDrawn(HMENU menu) {
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW mi{};
        mi.cbSize = sizeof mi;
        // Only the type is read and written back, so text, state and submenu stay as they were,
        // and OR-ing the flag in keeps bits such as MFT_SEPARATOR.
        mi.fMask = MIIM_FTYPE;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &mi))
            continue;
        mi.fType |= MFT_OWNERDRAW;
        SetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &mi);
    }
}

namespace {

// The defaults describe a plain item without text, which is what Draw paints when neither lookup
// succeeds.
struct ItemFacts {
    UINT type = 0;
    UINT state = 0;
    bool submenu = false;
    std::u16string text;
};

// Leaves *out untouched on failure. If only the text query fails, the item still counts as read,
// with empty text.
bool ReadItem(HMENU menu, UINT id, ItemFacts* out) {
    MENUITEMINFOW mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_SUBMENU;
    if (!menu || !GetMenuItemInfoW(menu, id, FALSE, &mi))
        return false;
    out->type = mi.fType;
    out->state = mi.fState;
    out->submenu = mi.hSubMenu != nullptr;
    WCHAR buffer[512] = {};
    MENUITEMINFOW text{};
    text.cbSize = sizeof text;
    text.fMask = MIIM_STRING;
    text.dwTypeData = buffer;
    // One less than the zeroed buffer, so a terminating zero remains even if all 511 units are
    // filled.
    text.cch = 511;
    if (GetMenuItemInfoW(menu, id, FALSE, &text))
        out->text = buffer;
    // The layer draws no prefix: "&&" stands for one "&", a single "&" marks the mnemonic.
    std::u16string shown;
    // A tab ends the text, so a shortcut after it is neither measured nor drawn: "&Open\tCtrl+O"
    // gives "Open" and "A && B" gives "A & B". A lone "&" at the very end is kept.
    for (size_t i = 0; i < out->text.size(); ++i) {
        if (out->text[i] == u'\t')
            break;
        if (out->text[i] == u'&' && i + 1 < out->text.size())
            ++i;
        shown += out->text[i];
    }
    out->text = shown;
    return true;
}

}  // namespace

void CMenuPainter::Measure(MEASUREITEMSTRUCT* mis) {
    ItemFacts item;
    if (!ReadItem(m_menu, mis->itemID, &item)) {
        mis->itemWidth = kTextMargin;
        mis->itemHeight = kItemHeight;
        return;
    }
    if (item.type & MFT_SEPARATOR) {
        // Zero width keeps a separator from widening the menu.
        mis->itemWidth = 0;
        mis->itemHeight = m_separator ? m_separator->GetHeight() : 1;
        return;
    }
    HWND desktop = GetDesktopWindow();
    HDC dc = GetDC(desktop);
    Gdiplus::Graphics g(dc);
    Gdiplus::RectF bounds;
    // Checked items are measured in bold, as Draw paints them, or their text could be cut. The
    // empty layout rectangle sets no width limit.
    g.MeasureString(item.text.c_str(), static_cast<INT>(item.text.size()),
                    (item.state & MFS_CHECKED) ? m_boldFont.get() : m_font.get(), Gdiplus::RectF(0, 0, 0, 0),
                    m_format.get(), &bounds);
    ReleaseDC(desktop, dc);
    mis->itemHeight = kItemHeight;
    // The margin equals two columns of 17: text 80 pixels wide asks for 114, and at that width
    // Draw leaves 80 for a submenu item and 97 for others.
    mis->itemWidth = static_cast<UINT>(bounds.Width) + kTextMargin;
}

void CMenuPainter::Draw(const DRAWITEMSTRUCT* dis) {
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    ItemFacts item;
    // The menu being drawn first: a command may stand in more than one of the open menus.
    if (!ReadItem(reinterpret_cast<HMENU>(dis->hwndItem), dis->itemID, &item))
        ReadItem(m_menu, dis->itemID, &item);
    const RECT& r = dis->rcItem;
    const int w = r.right - r.left, h = r.bottom - r.top;
    Gdiplus::Graphics g(dis->hDC);
    if (item.type & MFT_SEPARATOR) {
        g.FillRectangle(m_background.get(), r.left, r.top, w, h);
        if (m_separator)
            g.DrawImage(m_separator.get(), r.left + kColumn, r.top, w - kColumn, h);
    } else {
        const bool disabled = dis->itemState & (ODS_DISABLED | ODS_GRAYED);
        const bool checked = dis->itemState & ODS_CHECKED;
        // A disabled item keeps the white background even while the keyboard selection is on it.
        const bool selected = (dis->itemState & ODS_SELECTED) && !disabled;
        g.FillRectangle(selected ? m_selectedBackground.get() : m_background.get(), r.left, r.top, w, h);
        if (checked && m_check) {
            const int iw = static_cast<int>(m_check->GetWidth()), ih = static_cast<int>(m_check->GetHeight());
            // Centred in the column at its own size: a picture 9 pixels wide starts (17 - 9) / 2 =
            // 4 pixels in.
            g.DrawImage(m_check.get(), r.left + (kColumn - iw) / 2, r.top + (h - ih) / 2, iw, ih);
        }
        // The text stops before the arrow column (and before the item's end).
        const int textWidth = w - kColumn - (item.submenu ? kColumn : 0);
        Gdiplus::RectF layout(static_cast<Gdiplus::REAL>(r.left + kColumn), static_cast<Gdiplus::REAL>(r.top),
                              static_cast<Gdiplus::REAL>(std::max(textWidth, 0)),
                              static_cast<Gdiplus::REAL>(h));
        // Checked wins over disabled, so an item that is both is drawn in the checked colour.
        const Gdiplus::Brush* ink = checked    ? m_checkedText.get()
                                    : disabled ? m_disabledText.get()
                                               : m_text.get();
        g.DrawString(item.text.c_str(), static_cast<INT>(item.text.size()),
                     checked ? m_boldFont.get() : m_font.get(), layout, m_format.get(), ink);
        if (item.submenu && m_arrow) {
            const int iw = static_cast<int>(m_arrow->GetWidth()), ih = static_cast<int>(m_arrow->GetHeight());
            g.DrawImage(m_arrow.get(), r.right - kColumn + (kColumn - iw) / 2, r.top + (h - ih) / 2, iw, ih);
        }
    }
    // The menu layer draws nothing over the item (no arrow of its own).
    ExcludeClipRect(dis->hDC, r.left, r.top, r.right, r.bottom);
}

// Enters the class in ATL's object map, through which it can be created by its class identifier.
OBJECT_ENTRY_AUTO(CLSID_MenuPainter, CMenuPainter)
