#include "UILibs/ui_base/bkres/bk_draw.h"

#include <algorithm>

#include "UILibs/ui_base/bkres/bk_png_pool.h"

using namespace Gdiplus;

void BkDrawImage(Graphics& g, Image* image, int x, int y, int w, int h, int sx, int sy, int sw, int sh) {
    if (image == nullptr || w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
        return;
    ImageAttributes attributes;
    attributes.SetWrapMode(WrapModeTileFlipXY, Color(255, 0, 0, 0));
    const InterpolationMode oldInterpolation = g.GetInterpolationMode();
    const PixelOffsetMode oldOffset = g.GetPixelOffsetMode();
    g.SetCompositingMode(CompositingModeSourceOver);
    g.SetCompositingQuality(CompositingQualityHighSpeed);
    g.SetInterpolationMode(InterpolationModeNearestNeighbor);
    g.SetPixelOffsetMode(PixelOffsetModeHalf);
    g.DrawImage(image, Rect(x, y, w, h), sx, sy, sw, sh, UnitPixel, &attributes);
    g.SetInterpolationMode(oldInterpolation);
    g.SetPixelOffsetMode(oldOffset);
}

void BkDrawImageStretched(Graphics& g, Image* image, const RECT& rc) {
    BkDrawImage(g, image, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, 0, 0, BkImageWidth(image),
                BkImageHeight(image));
}

void BkDrawImageAt(Graphics& g, Image* image, int x, int y, int w, int h) {
    if (image != nullptr && w > 0 && h > 0)
        g.DrawImage(image, x, y, w, h);
}

void BkDrawThreeSlice(Graphics& g, Image* image, int index, int subWidth, int m, const RECT& rc) {
    if (image == nullptr)
        return;
    const int iw = BkImageWidth(image), ih = BkImageHeight(image);
    const int w = subWidth > 0 ? subWidth : iw;
    const int sx = index * w;
    const int rw = rc.right - rc.left, rh = rc.bottom - rc.top;
    if (rh > ih) {
        m = std::clamp(m, 0, ih / 2);
        g.DrawImage(image, Rect(rc.left, rc.top, rw, m), sx, 0, w, m, UnitPixel);
        g.DrawImage(image, Rect(rc.left, rc.top + m, rw, rh - 2 * m), sx, m, w, ih - 2 * m, UnitPixel);
        g.DrawImage(image, Rect(rc.left, rc.bottom - m, rw, m), sx, ih - m, w, m, UnitPixel);
    } else if (rw > w) {
        m = std::clamp(m, 0, w / 2);
        g.DrawImage(image, Rect(rc.left, rc.top, m, rh), sx, 0, m, ih, UnitPixel);
        g.DrawImage(image, Rect(rc.left + m, rc.top, rw - 2 * m, rh), sx + m, 0, w - 2 * m, ih, UnitPixel);
        g.DrawImage(image, Rect(rc.right - m, rc.top, m, rh), sx + w - m, 0, m, ih, UnitPixel);
    } else {
        g.DrawImage(image, Rect(rc.left, rc.top, rw, rh), sx, 0, w, ih, UnitPixel);
    }
}

void BkDrawImageWithAlpha(Graphics& g, Image* image, const RECT& rc, float factor) {
    if (image == nullptr)
        return;
    ColorMatrix matrix{};
    for (int i = 0; i < 5; ++i)
        matrix.m[i][i] = 1.0f;
    matrix.m[3][3] = factor;
    ImageAttributes attributes;
    attributes.SetColorMatrix(&matrix);
    g.DrawImage(image, Rect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top), 0, 0,
                BkImageWidth(image), BkImageHeight(image), UnitPixel, &attributes);
}

void BkFillTiled(Graphics& g, Image* image, const RECT& part, int wrapMode) {
    const int pw = part.right - part.left, ph = part.bottom - part.top;
    if (image == nullptr || ph <= 0)
        return;
    int tw = BkImageWidth(image), th = BkImageHeight(image);
    if (wrapMode == 3)
        tw = pw;
    if (wrapMode == 4)
        th = ph;
    if (tw <= 0 || th <= 0)
        return;
    Bitmap tile(tw, th, PixelFormat32bppARGB);
    {
        Graphics tg(&tile);
        RECT whole{0, 0, tw, th};
        BkDrawImageStretched(tg, image, whole);
    }
    TextureBrush brush(&tile, WrapModeTile);
    brush.TranslateTransform(static_cast<REAL>(part.left), static_cast<REAL>(part.top));
    g.FillRectangle(&brush, part.left, part.top, pw, ph);
}

void BkFillColorAlpha(Graphics& g, COLORREF color, BYTE alpha, const RECT& rc) {
    SolidBrush brush(Color(alpha, GetRValue(color), GetGValue(color), GetBValue(color)));
    g.FillRectangle(&brush, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}

void BkFillColor(Graphics& g, COLORREF color, const RECT& rc) {
    BkFillColorAlpha(g, color, 255, rc);
}
