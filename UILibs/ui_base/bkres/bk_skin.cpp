#include "UILibs/ui_base/bkres/bk_skin.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>

#include "UILibs/ui_base/bkres/bk_draw.h"
#include "UILibs/ui_base/bkres/bk_png_pool.h"
#include "platform/base/utf.h"
#include "platform/base/wide_string.h"

using namespace Gdiplus;

namespace bkattr {

bool Is(const std::string& name, const char* expected) {
    return lstrcmpiA(name.c_str(), expected) == 0;
}

int Int(const std::string& value) {
    return StrToIntA(value.c_str());
}

Image* ImageOf(const std::string& utf8Name) {
    const std::u16string name = vireola::Utf8ToUtf16(utf8Name);
    return BkPngPool::GetImage(name.c_str());
}

int Keyword(const std::string& value, std::initializer_list<const char*> words) {
    int i = 0;
    for (const char* w : words) {
        if (Is(value, w))
            return i;
        ++i;
    }
    return -1;
}

}  // namespace bkattr

using bkattr::Int;
using bkattr::Is;

namespace {

// Look index of the picture skins: extra 5, checked 4, disabled 3, pushed 2, hover 1, else 0.
int PngLookIndex(DWORD state) {
    if (state & BkWndState_Extra)
        return 5;
    if (state & BkWndState_Check)
        return 4;
    if (state & BkWndState_Disable)
        return 3;
    if (state & BkWndState_PushDown)
        return 2;
    if (state & BkWndState_Hover)
        return 1;
    return 0;
}

// Slot of the button-like skins: checked 4, disabled 3, pushed 2, hover 1, else 0.
int ButtonSlot(DWORD state) {
    if (state & BkWndState_Check)
        return 4;
    if (state & BkWndState_Disable)
        return 3;
    if (state & BkWndState_PushDown)
        return 2;
    if (state & BkWndState_Hover)
        return 1;
    return 0;
}

COLORREF ColorOf(const std::string& value) {
    return BkParseColor(value.c_str());
}

// Three pieces along x: first m columns, last m columns, middle stretched; at height h.
void DrawStretchX(Graphics& g, Image* image, int sx, int w, int h, int m, const RECT& rc) {
    if (rc.right <= rc.left)
        return;
    m = std::clamp(m, 0, w / 2);
    BkDrawImage(g, image, rc.left, rc.top, m, h, sx, 0, m, h);
    BkDrawImage(g, image, rc.right - m, rc.top, m, h, sx + w - m, 0, m, h);
    BkDrawImage(g, image, rc.left + m, rc.top, rc.right - rc.left - 2 * m, h, sx + m, 0, w - 2 * m, h);
}

void DrawStretchY(Graphics& g, Image* image, int sx, int w, int h, int m, const RECT& rc) {
    if (rc.bottom <= rc.top)
        return;
    m = std::clamp(m, 0, h / 2);
    BkDrawImage(g, image, rc.left, rc.top, w, m, sx, 0, w, m);
    BkDrawImage(g, image, rc.left, rc.bottom - m, w, m, sx, h - m, w, m);
    BkDrawImage(g, image, rc.left, rc.top + m, w, rc.bottom - rc.top - 2 * m, sx, m, w, h - 2 * m);
}

// Nine parts with a uniform margin m: corners kept, edges and centre stretched.
void DrawNine(Graphics& g, Image* image, int sx, int w, int h, int m, const RECT& rc) {
    m = std::clamp(m, 0, std::min(w, h) / 2);
    const int l = rc.left, t = rc.top, r = rc.right, b = rc.bottom;
    const int iw = r - l - 2 * m, ih = b - t - 2 * m, sw = w - 2 * m, sh = h - 2 * m;
    if (m > 0) {
        BkDrawImage(g, image, l, t, m, m, sx, 0, m, m);
        BkDrawImage(g, image, r - m, t, m, m, sx + w - m, 0, m, m);
        BkDrawImage(g, image, l, b - m, m, m, sx, h - m, m, m);
        BkDrawImage(g, image, r - m, b - m, m, m, sx + w - m, h - m, m, m);
        BkDrawImage(g, image, l + m, t, iw, m, sx + m, 0, sw, m);
        BkDrawImage(g, image, l + m, b - m, iw, m, sx + m, h - m, sw, m);
        BkDrawImage(g, image, l, t + m, m, ih, sx, m, m, sh);
        BkDrawImage(g, image, r - m, t + m, m, ih, sx + w - m, m, m, sh);
    }
    BkDrawImage(g, image, l + m, t + m, iw, ih, sx + m, m, sw, sh);
}

}  // namespace

BOOL CBkObject::IsClass(LPCSTR tag) const {
    return tag != nullptr && std::strcmp(tag, GetClassName()) == 0;
}

BOOL CBkObject::Load(TiXmlElement* element) {
    if (element == nullptr)
        return TRUE;
    for (TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next())
        SetAttribute(a->Name(), a->Value(), TRUE);
    return TRUE;
}

HRESULT CBkObject::SetAttribute(const std::string&, const std::string&, BOOL) {
    return E_FAIL;
}

// imglst ---------------------------------------------------------------------------------------------

CBkSkinBase* CBkImageSkin::NewByTag(const char* tag) {
    return std::strcmp(tag, "imglst") == 0 ? new CBkImageSkin : nullptr;
}

HRESULT CBkImageSkin::SetAttribute(const std::string& name, const std::string& value, BOOL loading) {
    if (Is(name, "src")) {
        m_image = bkattr::ImageOf(value);
        return S_OK;
    }
    if (Is(name, "subwidth")) {
        m_subWidth = Int(value);
        return S_OK;
    }
    return CBkSkinBase::SetAttribute(name, value, loading);
}

int CBkImageSkin::SubWidth() const {
    return m_subWidth > 0 ? m_subWidth : BkImageWidth(m_image);
}

SIZE CBkImageSkin::GetSkinSize() {
    if (m_image == nullptr)
        return {0, 0};
    return {SubWidth(), BkImageHeight(m_image)};
}

void CBkImageSkin::Draw(HDC dc, int left, int top, int, int, DWORD index) {
    const int w = SubWidth(), h = BkImageHeight(m_image);
    if (m_image == nullptr || w <= 0 || static_cast<LONG64>(index + 1) * w > BkImageWidth(m_image))
        return;
    Graphics g(dc);
    BkDrawImage(g, m_image, left, top, w, h, static_cast<int>(index) * w, 0, w, h);
}

// png ------------------------------------------------------------------------------------------------

CBkSkinBase* CBkPngSkin::NewByTag(const char* tag) {
    return std::strcmp(tag, "png") == 0 ? new CBkPngSkin : nullptr;
}

HRESULT CBkPngSkin::SetAttribute(const std::string& name, const std::string& value, BOOL loading) {
    int k;
    if (Is(name, "fixed_size")) {
        m_fixedSize = Int(value);
        return S_OK;
    }
    if (Is(name, "horizontal_align")) {
        if ((k = bkattr::Keyword(value, {"left", "center", "right"})) >= 0)
            m_hAlign = k;
        return S_OK;
    }
    if (Is(name, "vertical_align")) {
        if ((k = bkattr::Keyword(value, {"top", "center", "bottom"})) >= 0)
            m_vAlign = k;
        return S_OK;
    }
    if (Is(name, "drawmode")) {
        static const int modes[] = {Tile, Clamp, Stretch, StretchX, StretchY};
        if ((k = bkattr::Keyword(value, {"tile", "clamp", "stretch", "stretchx", "stretchy"})) >= 0)
            m_drawMode = modes[k];
        return S_OK;
    }
    return CBkImageSkin::SetAttribute(name, value, loading);
}

void CBkPngSkin::DrawSubImage(Graphics& g, Image* image, int index, int w, int mode, int m, int hAlign,
                              int vAlign, const RECT& rc) {
    const int h = BkImageHeight(image);
    const int sx = index * w;
    switch (mode) {
        case Tile: {
            if (w <= 0 || h <= 0)
                return;
            Bitmap tile(w, h, PixelFormat32bppARGB);
            {
                Graphics tg(&tile);
                BkDrawImage(tg, image, 0, 0, w, h, sx, 0, w, h);
            }
            TextureBrush brush(&tile, WrapModeTile);
            brush.TranslateTransform(static_cast<REAL>(rc.left), static_cast<REAL>(rc.top));
            g.FillRectangle(&brush, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
            break;
        }
        case Clamp: {
            const int x = hAlign == 1   ? (rc.left + rc.right) / 2 - w / 2
                          : hAlign == 2 ? rc.right - w
                                        : rc.left;
            const int y = vAlign == 1   ? (rc.top + rc.bottom) / 2 - h / 2
                          : vAlign == 2 ? rc.bottom - h
                                        : rc.top;
            BkDrawImage(g, image, x, y, w, h, sx, 0, w, h);
            break;
        }
        case Stretch:
            DrawNine(g, image, sx, w, h, m, rc);
            break;
        case StretchX:
            DrawStretchX(g, image, sx, w, h, m, rc);
            break;
        case StretchY:
            DrawStretchY(g, image, sx, w, h, m, rc);
            break;
        default:
            break;
    }
}

void CBkPngSkin::Draw(HDC dc, int left, int top, int right, int bottom, DWORD state) {
    if (m_image == nullptr)
        return;
    const int w = SubWidth();
    int index = PngLookIndex(state);
    if (BkImageWidth(m_image) < (index + 1) * w)
        index = 0;
    Graphics g(dc);
    DrawSubImage(g, m_image, index, w, m_drawMode, m_fixedSize, m_hAlign, m_vAlign,
                 RECT{left, top, right, bottom});
}

// button ---------------------------------------------------------------------------------------------

CBkSkinBase* CBkSkinButton::NewByTag(const char* tag) {
    return std::strcmp(tag, "button") == 0 ? new CBkSkinButton : nullptr;
}

HRESULT CBkSkinButton::SetAttribute(const std::string& name, const std::string& value, BOOL loading) {
    static const char* const slots[] = {"sub-normal", "sub-hover", "sub-down", "sub-disabled", "sub-check"};
    for (int i = 0; i < 5; ++i) {
        if (Is(name, slots[i])) {
            m_sub[i] = Int(value);
            return S_OK;
        }
    }
    if (Is(name, "fixed_size")) {
        m_fixedSize = Int(value);
        return S_OK;
    }
    if (Is(name, "drawmode")) {
        static const int modes[] = {CBkPngSkin::Clamp, CBkPngSkin::Stretch, CBkPngSkin::StretchX,
                                    CBkPngSkin::StretchY};
        int k = bkattr::Keyword(value, {"clamp", "stretch", "stretchx", "stretchy"});
        m_drawMode = k >= 0 ? modes[k] : -1;  // other values (tile) draw nothing
        return S_OK;
    }
    return CBkImageSkin::SetAttribute(name, value, loading);
}

void CBkSkinButton::Draw(HDC dc, int left, int top, int right, int bottom, DWORD state) {
    if (m_image == nullptr || state == static_cast<DWORD>(-1))
        return;
    const int index = m_sub[ButtonSlot(state)];
    if (index < 0)
        return;
    const int w = SubWidth(), h = BkImageHeight(m_image);
    const RECT rc{left, top, right, bottom};
    Graphics g(dc);
    switch (m_drawMode) {
        case CBkPngSkin::Clamp:
            BkDrawImage(g, m_image, left, top, w, h, index * w, 0, w, h);
            break;
        case CBkPngSkin::Stretch:
            BkDrawImage(g, m_image, left, top, right - left, bottom - top, index * w, 0, w, h);
            break;
        case CBkPngSkin::StretchX:
        case CBkPngSkin::StretchY:
            CBkPngSkin::DrawSubImage(g, m_image, index, w, m_drawMode, m_fixedSize, 0, 0, rc);
            break;
        default:
            break;
    }
}

// progress -------------------------------------------------------------------------------------------

CBkSkinBase* CBkProgressSkin::NewByTag(const char* tag) {
    return std::strcmp(tag, "progress") == 0 ? new CBkProgressSkin : nullptr;
}

HRESULT CBkProgressSkin::SetAttribute(const std::string& name, const std::string& value, BOOL loading) {
    if (Is(name, "src")) {
        m_image = bkattr::ImageOf(value);
        return S_OK;
    }
    if (Is(name, "fixed_size")) {
        m_fixedSize = Int(value);
        return S_OK;
    }
    if (Is(name, "type")) {
        int k = bkattr::Keyword(value, {"binding", "ring"});
        if (k >= 0)
            m_type = k + 1;
        return S_OK;
    }
    return CBkSkinBase::SetAttribute(name, value, loading);
}

void CBkProgressSkin::Draw(HDC dc, int left, int top, int right, int bottom, DWORD arg) {
    if (m_image == nullptr)
        return;
    const int iw = BkImageWidth(m_image), h = BkImageHeight(m_image);
    Graphics g(dc);
    if (m_type == 2) {
        const int angle = static_cast<int>(arg);
        if (angle == 0)
            return;
        if (angle % 360 == 0) {
            BkDrawImage(g, m_image, left, top, iw, h, 0, 0, iw, h);
            return;
        }
        GraphicsPath pie;
        pie.AddPie(left, top, right - left, bottom - top, -90.0f, static_cast<REAL>(angle));
        g.SetClip(&pie, CombineModeIntersect);
        BkDrawImageStretched(g, m_image, RECT{left, top, right, bottom});
        g.ResetClip();
        return;
    }
    const int W = right - left;
    const int m = std::clamp(m_fixedSize < 0 ? 0 : m_fixedSize, 0, iw / 2);
    if (W < m) {
        BkDrawImage(g, m_image, left, top, W, h, 0, 0, W, h);
        return;
    }
    BkDrawImage(g, m_image, left, top, m, h, 0, 0, m, h);
    if (arg != 0) {
        BkDrawImage(g, m_image, right - m, top, m, h, iw - m, 0, m, h);
        BkDrawImage(g, m_image, left + m, top, W - 2 * m, h, m, 0, iw - 2 * m, h);
    } else {
        BkDrawImage(g, m_image, left + m, top, W - m, h, m, 0, iw - 2 * m, h);
    }
}

// bgborder -------------------------------------------------------------------------------------------

CBkSkinBase* CBkSkinBgBorder::NewByTag(const char* tag) {
    return std::strcmp(tag, "bgborder") == 0 ? new CBkSkinBgBorder : nullptr;
}

HRESULT CBkSkinBgBorder::SetAttribute(const std::string& name, const std::string& value, BOOL loading) {
    static const char* const corners[] = {"src_tl", "src_tr", "src_bl", "src_br"};
    for (int i = 0; i < 4; ++i) {
        if (Is(name, corners[i])) {
            m_corner[i] = bkattr::ImageOf(value);
            return S_OK;
        }
    }
    if (Is(name, "cr_background"))
        m_background = ColorOf(value);
    else if (Is(name, "cr_border"))
        m_border = ColorOf(value);
    else if (Is(name, "border"))
        m_borderWidth = Int(value);
    else if (Is(name, "alpha"))
        m_alpha = Int(value);
    else
        return CBkSkinBase::SetAttribute(name, value, loading);
    return S_OK;
}

void CBkSkinBgBorder::Draw(HDC dc, int l, int t, int r, int b, DWORD) {
    Graphics g(dc);
    if (m_background != CLR_INVALID)
        BkFillColorAlpha(g, m_background, static_cast<BYTE>(std::clamp(m_alpha, 0, 255)), RECT{l, t, r, b});
    if (m_borderWidth > 0 && m_border != CLR_INVALID) {
        Pen pen(Color(255, GetRValue(m_border), GetGValue(m_border), GetBValue(m_border)),
                static_cast<REAL>(m_borderWidth));
        g.DrawRectangle(&pen, l, t, r - m_borderWidth - l, b - m_borderWidth - t);
    }
    auto draw = [&](Image* image, int x, int y) {
        if (image)
            BkDrawImage(g, image, x, y, BkImageWidth(image), BkImageHeight(image), 0, 0, BkImageWidth(image),
                        BkImageHeight(image));
    };
    draw(m_corner[0], l, t);
    draw(m_corner[1], r - BkImageWidth(m_corner[1]), t);
    draw(m_corner[2], l, b - BkImageHeight(m_corner[2]));
    draw(m_corner[3], r - BkImageWidth(m_corner[3]), b - BkImageHeight(m_corner[3]));
}

// background -----------------------------------------------------------------------------------------

CBkSkinBase* CBkSkinBackground::NewByTag(const char* tag) {
    return std::strcmp(tag, "background") == 0 ? new CBkSkinBackground : nullptr;
}

int CBkSkinBackground::WrapModeOf(const std::string& value) {
    return bkattr::Keyword(value, {"tile", "clamp", "stretch", "stretchtilex", "stretchtiley"});
}

HRESULT CBkSkinBackground::SetAttribute(const std::string& name, const std::string& value, BOOL loading) {
    static const char* const parts[] = {"src_t",  "src_tl", "src_tr", "src_b", "src_bl",
                                        "src_br", "src_c",  "src_l",  "src_r", "overlay"};
    for (int i = 0; i < PartCount; ++i) {
        if (Is(name, parts[i])) {
            m_images[i] = bkattr::ImageOf(value);
            return S_OK;
        }
    }
    int* wrap = Is(name, "top_wrapmode")      ? &m_wrapTop
                : Is(name, "bottom_wrapmode") ? &m_wrapBottom
                : Is(name, "left_wrapmode")   ? &m_wrapLeft
                : Is(name, "right_wrapmode")  ? &m_wrapRight
                : Is(name, "center_wrapmode") ? &m_wrapCenter
                                              : nullptr;
    if (wrap != nullptr) {
        const int mode = WrapModeOf(value);
        if (mode >= 0)
            *wrap = mode;
        return S_OK;
    }
    if (Is(name, "cr_center")) {
        m_center = ColorOf(value);
        return S_OK;
    }
    return CBkSkinBase::SetAttribute(name, value, loading);
}

void CBkSkinBackground::DrawPart(Graphics& g, Image* image, const RECT& part, int wrapMode) {
    if (image == nullptr)
        return;
    switch (wrapMode) {
        case WrapTile:
        case WrapStretchTileX:
        case WrapStretchTileY:
            if (part.right > part.left)
                BkFillTiled(g, image, part, wrapMode);
            break;
        case WrapClamp:
            BkDrawImage(g, image, part.left, part.top, BkImageWidth(image), BkImageHeight(image), 0, 0,
                        BkImageWidth(image), BkImageHeight(image));
            break;
        case WrapStretch:
            BkDrawImageStretched(g, image, part);
            break;
        default:
            break;
    }
}

void CBkSkinBackground::Draw(HDC dc, int l, int t, int r, int b, DWORD) {
    Graphics g(dc);
    g.SetClip(Rect(l, t, r - l, b - t), CombineModeIntersect);
    auto w = [&](Part p) { return BkImageWidth(m_images[p]); };
    auto h = [&](Part p) { return BkImageHeight(m_images[p]); };
    auto own = [&](Part p, int x, int y) {
        if (m_images[p])
            BkDrawImage(g, m_images[p], x, y, w(p), h(p), 0, 0, w(p), h(p));
    };
    own(TL, l, t);
    own(TR, r - w(TR), t);
    own(BL, l, b - h(BL));
    own(BR, r - w(BR), b - h(BR));
    DrawPart(g, m_images[T], RECT{l + w(TL), t, r - w(TR), t + h(T)}, m_wrapTop);
    DrawPart(g, m_images[B], RECT{l + w(BL), b - h(B), r - w(BR), b}, m_wrapBottom);
    DrawPart(g, m_images[L], RECT{l, t + h(TL), l + w(L), b - h(BL)}, m_wrapLeft);
    DrawPart(g, m_images[R], RECT{r - w(R), t + h(TR), r, b - h(BR)}, m_wrapRight);
    const RECT center{l + w(L), t + h(T), r - w(R), b - h(B)};
    if (m_images[C])
        DrawPart(g, m_images[C], center, m_wrapCenter);
    else if (m_center != CLR_INVALID)
        BkFillColor(g, m_center, center);
    own(Overlay, l, b - h(Overlay));
    g.ResetClip();
}

// tile -----------------------------------------------------------------------------------------------

CBkSkinBase* CBkSkinTile::NewByTag(const char* tag) {
    return std::strcmp(tag, "tile") == 0 ? new CBkSkinTile : nullptr;
}

HRESULT CBkSkinTile::SetAttribute(const std::string& name, const std::string& value, BOOL loading) {
    if (Is(name, "src_c"))
        m_center = bkattr::ImageOf(value);
    else if (Is(name, "src_l"))
        m_left = bkattr::ImageOf(value);
    else if (Is(name, "src_r"))
        m_right = bkattr::ImageOf(value);
    else if (Is(name, "center_wrapmode")) {
        const int mode = CBkSkinBackground::WrapModeOf(value);
        if (mode >= 0)
            m_centerWrap = mode;
    } else if (Is(name, "tile_wrapmode")) {
        const int k = bkattr::Keyword(value, {"tile", "stretchtilex", "stretchtiley"});
        if (k >= 0)
            m_tileWrap = k == 0 ? CBkSkinBackground::WrapTile : k + 2;
    } else if (Is(name, "margin_x"))
        m_marginX = Int(value);
    else if (Is(name, "margin_y"))
        m_marginY = Int(value);
    else
        return CBkSkinBase::SetAttribute(name, value, loading);
    return S_OK;
}

void CBkSkinTile::Draw(HDC dc, int l, int t, int r, int b, DWORD) {
    const int lw = BkImageWidth(m_left), rw = BkImageWidth(m_right);
    int cw = BkImageWidth(m_center);
    int th = BkImageHeight(m_center);
    if (m_tileWrap == CBkSkinBackground::WrapStretchTileX)
        cw = r - l - lw - rw;
    // In stretchtiley the centre keeps its width and takes the rectangle's height less the sides'.
    if (m_tileWrap == CBkSkinBackground::WrapStretchTileY)
        th = b - t - BkImageHeight(m_left) - BkImageHeight(m_right);
    const int tw = lw + cw + rw;
    if (tw <= 0 || th <= 0)
        return;  // nothing to tile with (a missing centre image)
    Bitmap tile(tw, th, PixelFormat32bppARGB);
    {
        Graphics tg(&tile);
        if (m_left)
            BkDrawImage(tg, m_left, 0, 0, lw, BkImageHeight(m_left), 0, 0, lw, BkImageHeight(m_left));
        if (m_right && tw - rw >= 0)
            BkDrawImage(tg, m_right, tw - rw, 0, rw, BkImageHeight(m_right), 0, 0, rw,
                        BkImageHeight(m_right));
        if (m_center && lw + cw <= r - l)
            CBkSkinBackground::DrawPart(tg, m_center, RECT{lw, 0, lw + cw, th}, m_centerWrap);
    }
    if (t < 0)
        t %= th;
    Graphics g(dc);
    g.SetClip(Rect(l, t, r - l, b - t), CombineModeIntersect);
    TextureBrush brush(&tile, WrapModeTile);
    brush.TranslateTransform(static_cast<REAL>(l + m_marginX), static_cast<REAL>(t + m_marginY));
    g.FillRectangle(&brush, l + m_marginX, t + m_marginY, r - l - m_marginX, b - t - m_marginY);
    g.ResetClip();
}

// color ----------------------------------------------------------------------------------------------

CBkSkinBase* CBkSkinColor::NewByTag(const char* tag) {
    return std::strcmp(tag, "color") == 0 ? new CBkSkinColor : nullptr;
}

HRESULT CBkSkinColor::SetAttribute(const std::string& name, const std::string& value, BOOL loading) {
    static const char* const up[] = {"bgup", "bguphover", "bguppush", "bgupdisable"};
    static const char* const down[] = {"bgdown", "bgdownhover", "bgdownpush", "bgdowndisable"};
    for (int i = 0; i < 4; ++i) {
        if (Is(name, up[i])) {
            m_up[i] = ColorOf(value);
            return S_OK;
        }
        if (Is(name, down[i])) {
            m_down[i] = ColorOf(value);
            return S_OK;
        }
    }
    if (Is(name, "border_width"))
        m_borderWidth = Int(value);
    else if (Is(name, "border"))
        m_border = ColorOf(value);
    else if (Is(name, "alpha-up"))
        m_alphaUp = Int(value);
    else if (Is(name, "alpha-down"))
        m_alphaDown = Int(value);
    else
        return CBkSkinBase::SetAttribute(name, value, loading);
    return S_OK;
}

void CBkSkinColor::Draw(HDC dc, int l, int t, int r, int b, DWORD state) {
    const int pair = (state & BkWndState_Check)      ? Push
                     : (state & BkWndState_Disable)  ? Disable
                     : (state & BkWndState_PushDown) ? Push
                     : (state & BkWndState_Hover)    ? Hover
                                                     : Plain;
    if (r <= l || b <= t)
        return;
    auto color = [](COLORREF c, int alpha) {
        return Color(static_cast<BYTE>(std::clamp(alpha, 0, 255)), GetRValue(c), GetGValue(c), GetBValue(c));
    };
    Graphics g(dc);
    LinearGradientBrush brush(Rect(l, t, r - l, b - t), color(m_up[pair], m_alphaUp),
                              color(m_down[pair], m_alphaDown), LinearGradientModeVertical);
    g.FillRectangle(&brush, l, t, r - l, b - t);
    if (m_borderWidth > 0) {
        Pen pen(color(m_border, 255), static_cast<REAL>(m_borderWidth));
        g.DrawRectangle(&pen, l, t, r - l, b - t);
    }
}

// gradation ------------------------------------------------------------------------------------------

CBkSkinBase* CBkSkinGradation::NewByTag(const char* tag) {
    return std::strcmp(tag, "gradation") == 0 ? new CBkSkinGradation : nullptr;
}

HRESULT CBkSkinGradation::SetAttribute(const std::string& name, const std::string& value, BOOL loading) {
    if (Is(name, "from"))
        m_from = ColorOf(value);
    else if (Is(name, "to"))
        m_to = ColorOf(value);
    else if (Is(name, "size"))
        m_size = Int(value);
    else if (Is(name, "direction")) {
        const int k = bkattr::Keyword(value, {"horz", "vert"});
        if (k >= 0)
            m_vertical = k;
    } else
        return CBkSkinBase::SetAttribute(name, value, loading);
    return S_OK;
}

void CBkSkinGradation::Draw(HDC dc, int l, int t, int r, int b, DWORD) {
    RECT rc{l, t, r, b};
    if (m_to != CLR_INVALID) {
        HBRUSH brush = CreateSolidBrush(m_to);
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
    }
    if (m_from == CLR_INVALID || m_to == CLR_INVALID)
        return;
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, l, t, r, b);
    TRIVERTEX v[2] = {};
    v[0].x = l;
    v[0].y = t;
    v[0].Red = static_cast<COLOR16>(GetRValue(m_from) << 8);
    v[0].Green = static_cast<COLOR16>(GetGValue(m_from) << 8);
    v[0].Blue = static_cast<COLOR16>(GetBValue(m_from) << 8);
    if (m_vertical) {
        v[1].x = r;
        v[1].y = m_size > 0 ? t + m_size : b;
    } else {
        v[1].x = m_size >= 1 ? l + m_size : r;
        v[1].y = b;
    }
    v[1].Red = static_cast<COLOR16>(GetRValue(m_to) << 8);
    v[1].Green = static_cast<COLOR16>(GetGValue(m_to) << 8);
    v[1].Blue = static_cast<COLOR16>(GetBValue(m_to) << 8);
    GRADIENT_RECT mesh{0, 1};
    GradientFill(dc, v, 2, &mesh, 1, m_vertical ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H);
    RestoreDC(dc, saved);
}

// gif ------------------------------------------------------------------------------------------------

CBkSkinBase* CBkGifSkin::NewByTag(const char* tag) {
    return std::strcmp(tag, "gif") == 0 ? new CBkGifSkin : nullptr;
}

HRESULT CBkGifSkin::SetAttribute(const std::string& name, const std::string& value, BOOL loading) {
    if (Is(name, "src"))
        m_image = bkattr::ImageOf(value);
    else if (Is(name, "frame-first"))
        m_frameFirst = Int(value);
    else if (Is(name, "frame-repeat"))
        m_frameRepeat = Int(value);
    else if (Is(name, "drawmode")) {
        const int k = bkattr::Keyword(value, {"once", "repeat", "repeat-frame"});
        if (k >= 0)
            m_drawMode = k + 1;
    } else
        return CBkSkinBase::SetAttribute(name, value, loading);
    return S_OK;
}

void CBkGifSkin::OnLoaded() {
    m_frameCount = 0;
    m_delays.clear();
    if (m_image == nullptr)
        return;
    const UINT dims = m_image->GetFrameDimensionsCount();
    if (dims == 0)
        return;
    std::vector<GUID> ids(dims);
    m_image->GetFrameDimensionsList(ids.data(), dims);
    m_frameCount = static_cast<int>(m_image->GetFrameCount(&ids[0]));
    const UINT size = m_image->GetPropertyItemSize(0x5100);
    if (size < sizeof(PropertyItem))
        return;
    std::vector<BYTE> buffer(size);
    auto* item = reinterpret_cast<PropertyItem*>(buffer.data());
    if (m_image->GetPropertyItem(0x5100, size, item) != Ok || item->value == nullptr)
        return;
    // Only as many delays as the property really holds.
    const size_t count = item->length / sizeof(UINT);
    m_delays.resize(count);
    std::memcpy(m_delays.data(), item->value, count * sizeof(UINT));
}

void CBkGifSkin::OnRelease() {
    m_delays.clear();
    m_frameCount = 0;
}

UINT CBkGifSkin::FrameDelay(int index) const {
    return index >= 0 && static_cast<size_t>(index) < m_delays.size() ? m_delays[index] * 10 : 0;
}

SIZE CBkGifSkin::GetSkinSize() {
    return {BkImageWidth(m_image), BkImageHeight(m_image)};
}

int CBkGifSkin::SelectFrame(int index) {
    if (m_image == nullptr || index < 0 || index > m_frameCount)
        return 0;
    if (index == m_frameCount) {
        if (m_drawMode == Once)
            return index;
        index = m_drawMode == RepeatFrame ? std::clamp(m_frameRepeat, 0, std::max(0, m_frameCount - 1)) : 0;
    }
    m_image->SelectActiveFrame(&FrameDimensionTime, static_cast<UINT>(index));
    return index;
}

void CBkGifSkin::Draw(HDC dc, int left, int top, int, int, DWORD) {
    if (m_image == nullptr)
        return;
    Graphics g(dc);
    const int w = BkImageWidth(m_image), h = BkImageHeight(m_image);
    BkDrawImage(g, m_image, left, top, w, h, 0, 0, w, h);
}

// edit -----------------------------------------------------------------------------------------------

CBkSkinBase* CBkSkinEdit::NewByTag(const char* tag) {
    return std::strcmp(tag, "edit") == 0 ? new CBkSkinEdit : nullptr;
}

HRESULT CBkSkinEdit::SetAttribute(const std::string& name, const std::string& value, BOOL loading) {
    struct Field {
        const char* name;
        COLORREF CBkSkinEdit::*member;
    };
    static const Field fields[] = {
        {"bg", &CBkSkinEdit::m_bg},
        {"bghover", &CBkSkinEdit::m_bgHover},
        {"bgreadonly", &CBkSkinEdit::m_bgReadOnly},
        {"bgdisable", &CBkSkinEdit::m_bgDisable},
        {"bgselect", &CBkSkinEdit::m_bgSelect},
        {"border", &CBkSkinEdit::m_border},
        {"borderhover", &CBkSkinEdit::m_borderHover},
        {"borderreadonly", &CBkSkinEdit::m_borderReadOnly},
        {"borderdisable", &CBkSkinEdit::m_borderDisable},
        {"bordershadow", &CBkSkinEdit::m_borderShadow},
        {"text", &CBkSkinEdit::m_text},
        {"texthover", &CBkSkinEdit::m_textHover},
        {"textreadonly", &CBkSkinEdit::m_textReadOnly},
        {"textdisable", &CBkSkinEdit::m_textDisable},
        {"textdefault", &CBkSkinEdit::m_textDefault},
    };
    for (const Field& f : fields) {
        if (Is(name, f.name)) {
            this->*f.member = ColorOf(value);
            return S_OK;
        }
    }
    return CBkSkinBase::SetAttribute(name, value, loading);
}

CBkSkinEdit::Colors CBkSkinEdit::GetStateColors(DWORD state) const {
    if (state & BkWndState_Check)
        return {m_bgSelect, m_borderShadow, m_textDefault};
    if (state & BkWndState_Disable)
        return {m_bgDisable, m_borderDisable, m_textDisable};
    if (state & BkWndState_PushDown)
        return {m_bgReadOnly, m_borderReadOnly, m_textReadOnly};
    if (state & BkWndState_Hover)
        return {m_bgHover, m_borderHover, m_textHover};
    return {m_bg, m_border, m_text};
}

// scroll ---------------------------------------------------------------------------------------------

CBkSkinBase* CBkSkinScroll::NewByTag(const char* tag) {
    return std::strcmp(tag, "scroll") == 0 ? new CBkSkinScroll : nullptr;
}

HRESULT CBkSkinScroll::SetAttribute(const std::string& name, const std::string& value, BOOL loading) {
    if (Is(name, "bg"))
        m_bg = bkattr::ImageOf(value);
    else if (Is(name, "thumb"))
        m_thumb = bkattr::ImageOf(value);
    else if (Is(name, "thumb2"))
        m_thumb2 = bkattr::ImageOf(value);
    else if (Is(name, "arrow1"))
        m_arrow1 = bkattr::ImageOf(value);
    else if (Is(name, "arrow2"))
        m_arrow2 = bkattr::ImageOf(value);
    else if (Is(name, "bg_fixed_size"))
        m_bgFixedSize = Int(value);
    else if (Is(name, "thumb_min_size"))
        m_thumbMinSize = Int(value);
    else if (Is(name, "type")) {
        const int k = bkattr::Keyword(value, {"vert", "horz"});
        if (k >= 0)
            m_type = k + 1;
    } else
        return CBkSkinBase::SetAttribute(name, value, loading);
    return S_OK;
}

void CBkSkinScroll::DrawBackground(HDC dc, const RECT& rc) {
    if (m_bg == nullptr)
        return;
    Graphics g(dc);
    const int w = BkImageWidth(m_bg), h = BkImageHeight(m_bg);
    if (m_type == 1)
        DrawStretchY(g, m_bg, 0, w, h, m_bgFixedSize, rc);
    else if (m_type == 2)
        DrawStretchX(g, m_bg, 0, w, h, m_bgFixedSize, rc);
    else
        BkDrawImageStretched(g, m_bg, rc);
}

void CBkSkinScroll::DrawThumb(HDC dc, const RECT& rc, DWORD state, int horizontal) {
    if (m_thumb == nullptr)
        return;
    Graphics g(dc);
    const int sub = BkImageWidth(m_thumb) / 4;
    const int m = horizontal ? sub / 2 - 2 : BkImageHeight(m_thumb) / 2 - 2;
    BkDrawThreeSlice(g, m_thumb, ButtonSlot(state) == 4 ? 0 : ButtonSlot(state), sub, m, rc);
    if (m_thumb2 == nullptr)
        return;
    const int gw = BkImageWidth(m_thumb2), gh = BkImageHeight(m_thumb2);
    if (!horizontal)
        BkDrawImageAt(g, m_thumb2, rc.left, (rc.top + rc.bottom) / 2 - gh / 2, rc.right - rc.left, gh);
    else
        BkDrawImageAt(g, m_thumb2, (rc.left + rc.right) / 2 - gw / 2, rc.top, gw, rc.bottom - rc.top);
}

void CBkSkinScroll::DrawArrow(HDC dc, int which, const RECT& rc, DWORD state) {
    Image* image = which == 0 ? m_arrow1 : m_arrow2;
    if (image == nullptr)
        return;
    Graphics g(dc);
    const int sub = BkImageWidth(image) / 4;
    BkDrawThreeSlice(g, image, ButtonSlot(state) == 4 ? 0 : ButtonSlot(state), sub, sub / 2, rc);
}

// dyncImg --------------------------------------------------------------------------------------------

void CBkDyncImageSkin::Draw(HDC dc, int l, int t, int r, int b, DWORD) {
    if (m_image == nullptr)
        return;
    Graphics g(dc);
    BkDrawImageStretched(g, m_image, RECT{l, t, r, b});
}

SIZE CBkDyncImageSkin::GetSkinSize() {
    return {BkImageWidth(m_image), BkImageHeight(m_image)};
}

// factory --------------------------------------------------------------------------------------------

CBkSkinBase* BkCreateSkinByTag(const char* tag) {
    if (tag == nullptr)
        return nullptr;
    using Maker = CBkSkinBase* (*)(const char*);
    static const Maker makers[] = {
        CBkImageSkin::NewByTag,    CBkSkinColor::NewByTag,      CBkSkinGradation::NewByTag,
        CBkPngSkin::NewByTag,      CBkGifSkin::NewByTag,        CBkSkinButton::NewByTag,
        CBkSkinEdit::NewByTag,     CBkSkinBackground::NewByTag, CBkSkinTile::NewByTag,
        CBkSkinBgBorder::NewByTag, CBkProgressSkin::NewByTag,   CBkSkinScroll::NewByTag};
    for (Maker make : makers)
        if (CBkSkinBase* skin = make(tag))
            return skin;
    return nullptr;
}
