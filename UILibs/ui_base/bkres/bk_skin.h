// Skins: named drawing recipes from "skin.xml" that paint a rectangle for an element's state.
#pragma once

#include <string>
#include <vector>

#include "platform/gdiplus/gdiplus.h"
#include "platform/ui/wingdi.h"

class TiXmlElement;

// A null image counts as size 0, so callers can pass an image that was never set;
// CBkSkinScroll::BackgroundSize relies on this. Passing true for width picks the width, false the
// height.
inline int BkImageSizeOf(Gdiplus::Image* image, bool width) {
    return image ? static_cast<int>(width ? image->GetWidth() : image->GetHeight()) : 0;
}

// Element state bits handed to CBkSkinBase::Draw.
enum : DWORD {
    // The values are single bits, so states combine with OR: hover plus check is 0x01 | 0x04 =
    // 0x05. Test them with a mask rather than with equality.
    BkWndState_Hover = 0x01,
    BkWndState_PushDown = 0x02,
    BkWndState_Check = 0x04,
    BkWndState_Invisible = 0x08,
    BkWndState_Disable = 0x10,
    BkWndState_Extra = 0x20,
};

#ifndef CLR_INVALID
// RGB() leaves the top byte zero, so no colour it builds can equal this value. That lets the skins
// below use it as the default for a colour that has not been set, while 0 remains plain black.
#define CLR_INVALID 0xFFFFFFFF
#endif

// Base of skins and styles: loaded from an XML element attribute by attribute.
class CBkObject {
public:
    // Virtual because skins are handed around as base pointers, for example from
    // BkCreateSkinByTag, and deleting through such a pointer needs it.
    virtual ~CBkObject() = default;
    virtual BOOL IsClass(LPCSTR tag) const;
    virtual LPCSTR GetClassName() const = 0;
    // SetAttribute for every attribute in document order; results ignored; TRUE.
    virtual BOOL Load(TiXmlElement* element);
    // Non-negative for a known attribute, E_FAIL otherwise.
    virtual HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL loading);
};

// The interface through which callers paint without knowing the concrete skin. The last argument
// of Draw is not the same thing everywhere: CBkImageSkin takes a sub-image index and
// CBkProgressSkin an end cap flag or an angle, so code that passes state bits must know which kind
// of skin it holds.
class CBkSkinBase : public CBkObject {
public:
    // The four integers are edges, not a position followed by a width and height.
    virtual void Draw(HDC dc, int left, int top, int right, int bottom, DWORD state) = 0;
    virtual void OnLoaded() {}
    virtual void OnRelease() {}
    virtual SIZE GetSkinSize() = 0;
    virtual BOOL IgnoreState() = 0;
};

// A new skin with its defaults for the tag (exact comparison), or null for an unknown tag.
CBkSkinBase* BkCreateSkinByTag(const char* tag);

// Shared attribute parsing of skins and styles.
namespace bkattr {
bool Is(const std::string& name, const char* expected);  // letter case ignored
// Text that does not start with a number gives 0 and trailing text is dropped: "12px" gives 12 and
// "abc" gives 0. A bad value therefore cannot be told from an explicit 0.
int Int(const std::string& value);                       // StrToIntA rules
Gdiplus::Image* ImageOf(const std::string& utf8Name);    // resolved through BkPngPool
// The index of value among the keywords (letter case ignored); -1 when none matches.
int Keyword(const std::string& value, std::initializer_list<const char*> words);
}  // namespace bkattr

// Picture skins with sub-images side by side.
class CBkImageSkin : public CBkSkinBase {
public:
    static CBkSkinBase* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "imglst"; }
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL loading) override;
    // The last argument is the sub-image index itself.
    void Draw(HDC dc, int left, int top, int right, int bottom, DWORD index) override;
    SIZE GetSkinSize() override;
    // With no sub-image width set there is only one picture to show, so a change of state cannot
    // select another.
    BOOL IgnoreState() override { return m_subWidth == 0; }

protected:
    int SubWidth() const;
    Gdiplus::Image* m_image = nullptr;
    int m_subWidth = 0;
};

class CBkPngSkin : public CBkImageSkin {
public:
    // The values have a gap after 2, so an index returned by bkattr::Keyword cannot be stored
    // directly for the later modes: fourth in a list is index 3, while StretchX is 5.
    enum DrawMode { Tile = 0, Clamp = 1, Stretch = 2, StretchX = 5, StretchY = 6 };
    static CBkSkinBase* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "png"; }
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL loading) override;
    // Overrides the base's Draw but takes state bits where the base takes an index. A call through
    // a CBkImageSkin pointer lands here too, so the caller must pass what the actual class
    // expects.
    void Draw(HDC dc, int left, int top, int right, int bottom, DWORD state) override;

    // Draws sub-image `index` by mode with margin m; shared with the button skin.
    static void DrawSubImage(Gdiplus::Graphics& g, Gdiplus::Image* image, int index, int w, int mode, int m,
                             int hAlign, int vAlign, const RECT& rc);

private:
    int m_fixedSize = 0;
    int m_hAlign = 1;
    int m_vAlign = 1;
    int m_drawMode = Clamp;
};

class CBkSkinButton : public CBkImageSkin {
public:
    static CBkSkinBase* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "button"; }
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL loading) override;
    void Draw(HDC dc, int left, int top, int right, int bottom, DWORD state) override;

private:
    int m_fixedSize = 0;
    // Maps a state slot to the sub-image drawn for it; by default each slot uses its own position.
    // Setting slot 3 to 0 would make the disabled state reuse the normal picture. The slots do not
    // follow the state bits: check is bit 0x04 but slot 4, and disabled is bit 0x10 but slot 3.
    int m_sub[5] = {0, 1, 2, 3, 4};  // normal, hover, down, disabled, check
    int m_drawMode = CBkPngSkin::Clamp;
};

class CBkProgressSkin : public CBkSkinBase {
public:
    static CBkSkinBase* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "progress"; }
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL loading) override;
    // Bar: the last argument asks for the right end cap. Ring: it is the angle in degrees.
    void Draw(HDC dc, int left, int top, int right, int bottom, DWORD arg) override;
    SIZE GetSkinSize() override { return {0, 0}; }
    BOOL IgnoreState() override { return TRUE; }

private:
    Gdiplus::Image* m_image = nullptr;
    // Starts at -1, unlike the fixed size of the other skins, so an explicit 0 stays distinct from
    // the default.
    int m_fixedSize = -1;
    int m_type = 1;
};

class CBkSkinBgBorder : public CBkSkinBase {
public:
    static CBkSkinBase* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "bgborder"; }
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL loading) override;
    void Draw(HDC dc, int left, int top, int right, int bottom, DWORD state) override;
    SIZE GetSkinSize() override { return {0, 0}; }
    BOOL IgnoreState() override { return TRUE; }

private:
    Gdiplus::Image* m_corner[4] = {};  // tl, tr, bl, br
    COLORREF m_background = CLR_INVALID;
    COLORREF m_border = CLR_INVALID;
    int m_borderWidth = 1;
    int m_alpha = 254;
};

class CBkSkinBackground : public CBkSkinBase {
public:
    // Not interchangeable with CBkPngSkin::DrawMode: 0 to 2 have matching names, but 3 and 4 exist
    // only here, and 5 and 6 only there.
    enum WrapMode {
        WrapTile = 0,
        WrapClamp = 1,
        WrapStretch = 2,
        WrapStretchTileX = 3,
        WrapStretchTileY = 4
    };
    static CBkSkinBase* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "background"; }
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL loading) override;
    void Draw(HDC dc, int left, int top, int right, int bottom, DWORD state) override;
    SIZE GetSkinSize() override { return {0, 0}; }
    BOOL IgnoreState() override { return TRUE; }

    static void DrawPart(Gdiplus::Graphics& g, Gdiplus::Image* image, const RECT& part, int wrapMode);
    static int WrapModeOf(const std::string& value);

private:
    // These index m_images. PartCount must stay last because it sizes the array: Overlay is 9, so
    // there are 10 slots. Add a new part before it.
    enum Part { T, TL, TR, B, BL, BR, C, L, R, Overlay, PartCount };
    Gdiplus::Image* m_images[PartCount] = {};
    // The four edges stretch by default while the centre tiles. Corners and the overlay have no
    // wrap setting of their own.
    int m_wrapTop = WrapStretch, m_wrapBottom = WrapStretch, m_wrapLeft = WrapStretch,
        m_wrapRight = WrapStretch;
    int m_wrapCenter = WrapTile;
    // A colour, unlike the member of the same name in CBkSkinTile, which is an image.
    COLORREF m_center = CLR_INVALID;
};

class CBkSkinTile : public CBkSkinBase {
public:
    static CBkSkinBase* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "tile"; }
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL loading) override;
    void Draw(HDC dc, int left, int top, int right, int bottom, DWORD state) override;
    SIZE GetSkinSize() override { return {0, 0}; }
    BOOL IgnoreState() override { return TRUE; }

private:
    Gdiplus::Image* m_center = nullptr;
    Gdiplus::Image* m_left = nullptr;
    Gdiplus::Image* m_right = nullptr;
    int m_centerWrap = CBkSkinBackground::WrapTile;
    int m_tileWrap = CBkSkinBackground::WrapTile;
    int m_marginX = 0;
    int m_marginY = 0;
};

class CBkSkinColor : public CBkSkinBase {
public:
    static CBkSkinBase* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "color"; }
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL loading) override;
    void Draw(HDC dc, int left, int top, int right, int bottom, DWORD state) override;
    SIZE GetSkinSize() override { return {0, 0}; }
    BOOL IgnoreState() override { return FALSE; }

private:
    // Indexes for m_up and m_down, not state bits. Hover and Push happen to equal their bits, but
    // Disable is 3 while BkWndState_Disable is 0x10, or 16, far past the end of these four-element
    // arrays. Translate the state before indexing.
    enum { Plain, Hover, Push, Disable };
    int m_borderWidth = 0;
    COLORREF m_border = RGB(0x70, 0x70, 0x70);
    COLORREF m_up[4] = {RGB(0xEE, 0xEE, 0xEE), RGB(0xEE, 0xEE, 0xEE), RGB(0xCE, 0xCE, 0xCE),
                        RGB(0xFF, 0xFF, 0xFF)};
    COLORREF m_down[4] = {RGB(0xD6, 0xD6, 0xD6), RGB(0xE0, 0xE0, 0xE0), RGB(0xC0, 0xC0, 0xC0),
                          RGB(0xFF, 0xFF, 0xFF)};
    int m_alphaUp = 254;
    int m_alphaDown = 254;
};

class CBkSkinGradation : public CBkSkinBase {
public:
    static CBkSkinBase* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "gradation"; }
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL loading) override;
    void Draw(HDC dc, int left, int top, int right, int bottom, DWORD state) override;
    SIZE GetSkinSize() override { return {0, 0}; }
    BOOL IgnoreState() override { return TRUE; }

private:
    COLORREF m_from = CLR_INVALID;
    COLORREF m_to = CLR_INVALID;
    int m_size = 0;
    int m_vertical = 0;
};

class CBkGifSkin : public CBkSkinBase {
public:
    // A separate set of values from CBkPngSkin::DrawMode, starting at 1, so 0 names no mode.
    enum DrawMode { Once = 1, Repeat = 2, RepeatFrame = 3 };
    static CBkSkinBase* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "gif"; }
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL loading) override;
    void Draw(HDC dc, int left, int top, int right, int bottom, DWORD state) override;
    void OnLoaded() override;
    void OnRelease() override;
    SIZE GetSkinSize() override;
    BOOL IgnoreState() override { return FALSE; }

    int SelectFrame(int index);
    // Goes to m_frameFirst, which need not be frame 0.
    int SelectFirstFrame() { return SelectFrame(m_frameFirst); }
    // Zero until a count has been stored, so check it before using it as a divisor when stepping
    // through frames.
    int FrameCount() const { return m_frameCount; }
    // Delay of a frame in milliseconds; 0 when the image gives none for it.
    UINT FrameDelay(int index) const;

private:
    Gdiplus::Image* m_image = nullptr;
    int m_frameFirst = 0;
    int m_frameRepeat = 0;
    int m_drawMode = Repeat;
    int m_frameCount = 0;
    // FrameDelay reports milliseconds, so an entry of 10 here corresponds to 100 there. Keep the
    // two units apart when changing either.
    std::vector<UINT> m_delays;  // hundredths of a second
};

class CBkSkinEdit : public CBkSkinBase {
public:
    struct Colors {
        COLORREF background, border, text;
    };
    static CBkSkinBase* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "edit"; }
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL loading) override;
    // Paints nothing: this skin only supplies colours, which the edit control's code gets from
    // GetStateColors.
    void Draw(HDC, int, int, int, int, DWORD) override {}
    SIZE GetSkinSize() override { return {0, 0}; }
    BOOL IgnoreState() override { return FALSE; }
    Colors GetStateColors(DWORD state) const;

private:
    // Read-only and disabled share the same grey background by default; the text colour tells them
    // apart, black for read-only and grey for disabled.
    COLORREF m_bg = RGB(255, 255, 255), m_bgHover = RGB(255, 255, 255), m_bgReadOnly = RGB(0xF0, 0xF0, 0xF0),
             m_bgDisable = RGB(0xF0, 0xF0, 0xF0), m_bgSelect = RGB(255, 255, 255);
    // COLORREF keeps red in the lowest byte, so this default is 0x00D4C2A4 as a number. GDI+
    // colours put blue there, so convert by channel instead of passing the value through.
    COLORREF m_border = RGB(0xA4, 0xC2, 0xD4), m_borderHover = RGB(0xA4, 0xC2, 0xD4),
             m_borderReadOnly = RGB(0xA4, 0xC2, 0xD4), m_borderDisable = RGB(0xA4, 0xC2, 0xD4),
             m_borderShadow = RGB(0x60, 0xC8, 0xFD);
    COLORREF m_text = 0, m_textHover = 0, m_textReadOnly = 0, m_textDisable = RGB(0xAC, 0xA8, 0x99),
             m_textDefault = 0;
};

class CBkSkinScroll : public CBkSkinBase {
public:
    static CBkSkinBase* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "scroll"; }
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL loading) override;
    // Empty because a scroll bar is painted in pieces. The caller needs a CBkSkinScroll pointer
    // and calls DrawBackground, DrawThumb and DrawArrow with a rectangle for each.
    void Draw(HDC, int, int, int, int, DWORD) override {}
    SIZE GetSkinSize() override { return {0, 0}; }
    BOOL IgnoreState() override { return TRUE; }

    void DrawBackground(HDC dc, const RECT& rc);
    void DrawThumb(HDC dc, const RECT& rc, DWORD state, int horizontal);
    // which: 0 draws "arrow1" (the first arrow), 1 "arrow2".
    void DrawArrow(HDC dc, int which, const RECT& rc, DWORD state);
    // Size of the "bg" image (0 x 0 without one), "thumb_min_size", and whether both arrows exist.
    SIZE BackgroundSize() const { return {BkImageSizeOf(m_bg, true), BkImageSizeOf(m_bg, false)}; }
    int ThumbMinSize() const { return m_thumbMinSize; }
    // One arrow image alone counts as having none.
    BOOL HasArrows() const { return m_arrow1 != nullptr && m_arrow2 != nullptr; }

private:
    Gdiplus::Image* m_bg = nullptr;
    Gdiplus::Image* m_thumb = nullptr;
    Gdiplus::Image* m_thumb2 = nullptr;
    Gdiplus::Image* m_arrow1 = nullptr;
    Gdiplus::Image* m_arrow2 = nullptr;
    int m_bgFixedSize = 0;
    int m_thumbMinSize = 0;
    int m_type = 0;
};

// The image button's skin: an image set by its owner at run time, stretched into the rectangle.
class CBkDyncImageSkin : public CBkSkinBase {
public:
    LPCSTR GetClassName() const override { return "dyncImg"; }
    void Draw(HDC dc, int left, int top, int right, int bottom, DWORD state) override;
    SIZE GetSkinSize() override;
    BOOL IgnoreState() override { return TRUE; }
    // Stores only the pointer: the previous image is not deleted and the new one is not copied.
    // The owner must keep the image alive while it is set here, and clear or replace it before
    // destroying it.
    void SetImage(Gdiplus::Image* image) { m_image = image; }
    Gdiplus::Image* GetImage() const { return m_image; }

private:
    Gdiplus::Image* m_image = nullptr;
};
