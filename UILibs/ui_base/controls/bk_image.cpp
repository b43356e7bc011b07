/*
 * Implements picture elements that borrow what they draw: skins come from BkSkinPool by name,
 * memory images from a map of keys that does not delete them. For a GIF skin the "img" element
 * runs a chain of timers: StartAnimation selects the first frame, and each OnElementTimer stops
 * the timer, selects the next frame and starts it again with that frame's delay. The other
 * elements store their attributes in fields and draw from those without a timer. Each SetAttribute
 * asks CBkWnd first and tries its own names when the answer is E_FAIL.
 */
#include "UILibs/ui_base/controls/bk_image.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "UILibs/ui_base/bkres/bk_png_pool.h"
#include "platform/base/wide_string.h"

namespace {

// The base rule, then the skin's own size for an element placed by its top-left corner.
void SkinSize(CBkSkinBase* skin, int count, SIZE* size) {
    // Any other count keeps the size of the base rule. A zero side of the skin also keeps that
    // side: a base of 100 x 20 and a skin of 32 x 0 give 32 x 20.
    if (!skin || !size || count != 2)
        return;
    const SIZE s = skin->GetSkinSize();
    if (s.cx)
        size->cx = s.cx;
    if (s.cy)
        size->cy = s.cy;
}

// Key("skin", 2) gives "skin2", the name under which a list in the layout sets the third picture.
std::string Key(const char* prefix, int i) {
    return prefix + std::to_string(i);
}

}  // namespace

// ---- img ----

CBkWnd* CBkImageWnd::NewByTag(const char* tag) {
    return BkNewIfTag<CBkImageWnd>(tag, "img");
}

HRESULT CBkImageWnd::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkWnd::SetAttribute(name, value, bLoading);
    if (hr != E_FAIL)
        return hr;
    if (name == "skin")
        m_pSkin = BkSkinPool::GetSkin(value);
    else if (name == "sub")
        m_nSub = StrToIntA(value.c_str());
    else
        return E_FAIL;
    return 1;
}

IBkWnd* CBkImageWnd::Clone() {
    return new CBkImageWnd(*this);
}

CBkGifSkin* CBkImageWnd::Gif() {
    // static_cast checks nothing at run time, so the class name has to be tested first.
    return m_pSkin && m_pSkin->IsClass("gif") ? static_cast<CBkGifSkin*>(m_pSkin) : nullptr;
}

void CBkImageWnd::StartAnimation() {
    CBkGifSkin* gif = Gif();
    if (!gif)
        return;
    // Both creation and showing lead here, so a timer may already be running.
    StopElementTimer();
    m_nFrame = gif->SelectFirstFrame();
    StartElementTimer(gif->FrameDelay(m_nFrame));
}

// Rewinds as well as stopping, so a hidden animation does not resume in the middle.
void CBkImageWnd::StopAnimation() {
    StopElementTimer();
    if (CBkGifSkin* gif = Gif())
        m_nFrame = gif->SelectFirstFrame();
}

void CBkImageWnd::OnElementTimer() {
    CBkGifSkin* gif = Gif();
    StopElementTimer();
    if (!gif)
        return;
    // The request goes no higher than FrameCount(), and the frame the skin answers with is the one
    // kept. With a count of 4 and frame 3 showing, 4 is requested: an answer of 3 ends the run,
    // another frame continues it.
    const int next = gif->SelectFrame(std::min(m_nFrame + 1, gif->FrameCount()));
    // A run that played once stays on its last frame: nothing changes any more, so no timer.
    if (next == m_nFrame)
        return;
    m_nFrame = next;
    InvalidateRect();
    StartElementTimer(gif->FrameDelay(m_nFrame));
}

BOOL CBkImageWnd::CreateInContainer(HWND host) {
    const BOOL result = CBkWnd::CreateInContainer(host);
    StartAnimation();
    return result;
}

void CBkImageWnd::OnShowWindow(BOOL bShown) {
    CBkWnd::OnShowWindow(bShown);
    if (bShown)
        StartAnimation();
    else
        StopAnimation();
}

BOOL CBkImageWnd::OnDestroy() {
    const BOOL result = CBkWnd::OnDestroy();
    // Without this a tick could still reach the element after its destruction.
    StopElementTimer();
    return result;
}

// The skin is borrowed and must outlive its use here. No timer is started: that happens on
// creation and on showing.
void CBkImageWnd::SetSkin(CBkSkinBase* skin) {
    m_pSkin = skin;
    InvalidateRect();
}

void CBkImageWnd::SetSubImage(int index) {
    m_nSub = index;
    InvalidateRect();
}

int CBkImageWnd::GetDesiredSize(SIZE* size) {
    CBkWnd::GetDesiredSize(size);
    SkinSize(m_pSkin, m_dlgpos.nCount, size);
    return 1;
}

void CBkImageWnd::DrawContent(HDC dc) {
    // The frame number is not passed along; StartAnimation and OnElementTimer have already
    // selected the frame in the skin itself.
    if (m_pSkin)
        m_pSkin->Draw(dc, m_rcWindow.left, m_rcWindow.top, m_rcWindow.right, m_rcWindow.bottom,
                      static_cast<DWORD>(m_nSub));
}

// ---- memimage ----

namespace {

// Built on first use, so an image can be registered even from a static initialiser in another
// source file.
std::map<std::string, Gdiplus::Image*>& MemoryImages() {
    static std::map<std::string, Gdiplus::Image*> images;
    return images;
}

}  // namespace

// A key already in use gets the new pointer, and a null image removes the key. The map does not
// delete images, so the owner must unregister one before destroying it, or DrawContent would use a
// dead pointer.
void BkRegisterMemoryImage(const std::string& key, Gdiplus::Image* image) {
    if (image)
        MemoryImages()[key] = image;
    else
        MemoryImages().erase(key);
}

void BkUnregisterMemoryImage(const std::string& key) {
    MemoryImages().erase(key);
}

Gdiplus::Image* BkFindMemoryImage(const std::string& key) {
    auto it = MemoryImages().find(key);
    return it == MemoryImages().end() ? nullptr : it->second;
}

CBkWnd* CBkMemoryImage::NewByTag(const char* tag) {
    return BkNewIfTag<CBkMemoryImage>(tag, "memimage");
}

HRESULT CBkMemoryImage::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkWnd::SetAttribute(name, value, bLoading);
    if (hr != E_FAIL)
        return hr;
    if (name == "mempointer") {
        m_strKey = value;
    } else if (name == "autosize") {
        m_nAutoSize = StrToIntA(value.c_str());
    } else if (name == "alpha") {
        m_nAlpha = StrToIntA(value.c_str());
    } else if (name == "flip") {
        // The index in this list is the number that DrawContent tests (1 for "horz", 2 for
        // "vert"), so the order matters. An unknown word keeps the previous flip.
        const int flip = BkExactChoice(value, {"none", "horz", "vert"});
        if (flip < 0)
            return E_FAIL;
        m_nFlip = flip;
    } else {
        return E_FAIL;
    }
    return 1;
}

void CBkMemoryImage::DrawContent(HDC dc) {
    Gdiplus::Image* image = BkFindMemoryImage(m_strKey);
    if (!image)
        return;
    const Gdiplus::RotateFlipType flip = m_nFlip == 1   ? Gdiplus::RotateNoneFlipX
                                         : m_nFlip == 2 ? Gdiplus::RotateNoneFlipY
                                                        : Gdiplus::RotateNoneFlipNone;
    // This flips the registered image itself, which other elements may share. The same flip after
    // drawing undoes it, since mirroring twice restores the picture; an early return in between
    // would leave it mirrored.
    if (m_nFlip)
        image->RotateFlip(flip);
    // With "autosize" the image is stretched to the element; at 0 it keeps its own pixel size from
    // the top-left corner and may reach beyond the element.
    const int w = m_nAutoSize ? m_rcWindow.right - m_rcWindow.left : static_cast<int>(image->GetWidth());
    const int h = m_nAutoSize ? m_rcWindow.bottom - m_rcWindow.top : static_cast<int>(image->GetHeight());
    {
        Gdiplus::Graphics g(dc);
        const Gdiplus::Rect dest(m_rcWindow.left, m_rcWindow.top, w, h);
        // An alpha outside 0..255, such as the initial 256, means plain drawing without a colour
        // matrix.
        if (m_nAlpha >= 0 && m_nAlpha <= 255) {
            Gdiplus::ColorMatrix matrix{};
            for (int i = 0; i < 5; ++i)
                matrix.m[i][i] = 1.0f;
            // The diagonal of ones leaves colours as they are, and this entry scales each pixel's
            // own alpha: 128 gives about 0.5, so an opaque pixel becomes half transparent.
            matrix.m[3][3] = static_cast<Gdiplus::REAL>(m_nAlpha) / 255.0f;
            Gdiplus::ImageAttributes attributes;
            attributes.SetColorMatrix(&matrix);
            g.DrawImage(image, dest, 0, 0, static_cast<INT>(image->GetWidth()),
                        static_cast<INT>(image->GetHeight()), Gdiplus::UnitPixel, &attributes);
        } else {
            g.DrawImage(image, dest);
        }
    }
    if (m_nFlip)
        image->RotateFlip(flip);
}

// ---- hr ----

CBkWnd* CBkLine::NewByTag(const char* tag) {
    return BkNewIfTag<CBkLine>(tag, "hr");
}

HRESULT CBkLine::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkWnd::SetAttribute(name, value, bLoading);
    if (hr != E_FAIL)
        return hr;
    if (name == "size") {
        // "5000" becomes 1024 and "-3" becomes 0.
        m_nWidth = std::clamp(StrToIntA(value.c_str()), 0, 1024);
    } else if (name == "style") {
        // The words stand in the order of GDI+'s DashStyle values, solid 0 to dashdotdot 4, so
        // DrawContent can cast the index directly.
        const int style = BkExactChoice(value, {"solid", "dash", "dot", "dashdot", "dashdotdot"});
        if (style < 0)
            return E_FAIL;
        m_nDashStyle = style;
    } else {
        return E_FAIL;
    }
    return 1;
}

// The rule runs along the top edge of the element, whatever its height, and takes its colour from
// the background style.
void CBkLine::DrawContent(HDC dc) {
    const COLORREF c = m_style.m_crBg;
    Gdiplus::Graphics g(dc);
    Gdiplus::Pen pen(Gdiplus::Color(0xFE, GetRValue(c), GetGValue(c), GetBValue(c)),
                     static_cast<Gdiplus::REAL>(m_nWidth));
    pen.SetDashStyle(static_cast<Gdiplus::DashStyle>(m_nDashStyle));
    g.DrawLine(&pen, static_cast<INT>(m_rcWindow.left), static_cast<INT>(m_rcWindow.top),
               static_cast<INT>(m_rcWindow.right), static_cast<INT>(m_rcWindow.top));
}

// ---- imglisth ----

CBkWnd* CBkImageListHWnd::NewByTag(const char* tag) {
    return BkNewIfTag<CBkImageListHWnd>(tag, "imglisth");
}

void CBkImageListHWnd::ParseList(const std::string& value, bool skins) {
    // The added comma closes the last piece, so the loop needs no special case for it.
    // "skin0=a,,=b,x" sets just skin0: the empty piece, the one without a key and the one without
    // "=" are passed over.
    const std::string text = value + ",";
    size_t at = 0, comma;
    while ((comma = text.find(',', at)) != std::string::npos) {
        const std::string piece = text.substr(at, comma - at);
        at = comma + 1;
        const size_t eq = piece.find('=');
        if (piece.empty() || eq == std::string::npos || eq == 0)
            continue;
        const std::string key = piece.substr(0, eq), item = piece.substr(eq + 1);
        if (skins)
            m_skins[key] = BkSkinPool::GetSkin(item);
        else
            m_subs[key] = StrToIntA(item.c_str());
    }
}

HRESULT CBkImageListHWnd::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkWnd::SetAttribute(name, value, bLoading);
    if (hr != E_FAIL)
        return hr;
    if (name == "skin") {
        m_pSkin = BkSkinPool::GetSkin(value);
    } else if (name == "sub") {
        m_nSub = StrToIntA(value.c_str());
    } else if (name == "imagecount") {
        m_nCount = std::clamp(StrToIntA(value.c_str()), 0, kMaxImages);
        if (m_nCount != StrToIntA(value.c_str()))
            BkTraceLayout("imagecount", value);
    } else if (name == "skinlist" || name == "sublist") {
        // An empty list is accepted but changes nothing: entries set earlier stay.
        if (value.empty())
            return 1;
        (name == "skinlist" ? m_strSkinList : m_strSubList) = value;
        ParseList(value, name == "skinlist");
    } else {
        return E_FAIL;
    }
    return 1;
}

BOOL CBkImageListHWnd::Load(TiXmlElement* node) {
    if (!CBkWnd::Load(node))
        return 0;
    // These defaults overwrite the entries of the first m_nCount pictures, even those a list has
    // already set through SetAttribute. That is why the lists are read from the node once more
    // afterwards; swapping the two loops would lose them.
    for (int i = 0; i < m_nCount; ++i) {
        m_skins[Key("skin", i)] = nullptr;
        m_subs[Key("sub", i)] = -1;
    }
    for (TiXmlAttribute* a = node->FirstAttribute(); a; a = a->Next()) {
        const std::string name = a->Name(), value = a->Value();
        if ((name == "skinlist" || name == "sublist") && !value.empty())
            ParseList(value, name == "skinlist");
    }
    return 1;
}

int CBkImageListHWnd::GetDesiredSize(SIZE* size) {
    CBkWnd::GetDesiredSize(size);
    if (m_pSkin && size) {
        const SIZE s = m_pSkin->GetSkinSize();
        if (s.cx)
            size->cx = s.cx;
        if (s.cy)
            size->cy = s.cy;
    }
    return 1;
}

void CBkImageListHWnd::DrawContent(HDC dc) {
    RECT rc = m_rcWindow;
    for (int i = 0; i < m_nCount; ++i) {
        // A picture without a skin is skipped and takes up no width.
        auto skin = m_skins.find(Key("skin", i));
        if (skin == m_skins.end() || !skin->second)
            continue;
        auto sub = m_subs.find(Key("sub", i));
        skin->second->Draw(dc, rc.left, rc.top, rc.right, rc.bottom,
                           static_cast<DWORD>(sub == m_subs.end() ? -1 : sub->second));
        // The next picture starts where this one's width ends, while the right edge stays the
        // element's. From left 10, widths of 16 and 20 put the third picture at 46.
        rc.left += skin->second->GetSkinSize().cx;
    }
}
