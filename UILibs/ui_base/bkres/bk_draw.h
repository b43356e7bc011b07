// Drawing functions shared by the skins, each on a GDI+ graphics object.
#pragma once

#include "platform/gdiplus/gdiplus.h"

// Draws a source rectangle of the image into a destination rectangle, pixel for pixel (nearest
// neighbour, half-pixel offset, edges mirrored); the graphics' interpolation and pixel-offset modes
// are restored afterwards. Nothing for a null image or an empty rectangle.
void BkDrawImage(Gdiplus::Graphics& g, Gdiplus::Image* image, int x, int y, int w, int h, int sx, int sy,
                 int sw, int sh);
// The whole image stretched into the rectangle, with the settings of BkDrawImage.
void BkDrawImageStretched(Gdiplus::Graphics& g, Gdiplus::Image* image, const RECT& rc);
// A plain draw with the graphics' current settings.
void BkDrawImageAt(Gdiplus::Graphics& g, Gdiplus::Image* image, int x, int y, int w, int h);
// Sub-image `index` (of width subWidth, or the whole image for 0) in three slices: ends of m pixels
// kept, the middle stretched; along the height when the rectangle is taller than the image, else
// along the width when it is wider than the sub-image, else a plain draw. m is clamped to half the
// sub-image.
void BkDrawThreeSlice(Gdiplus::Graphics& g, Gdiplus::Image* image, int index, int subWidth, int m,
                      const RECT& rc);
// The whole image stretched into the rectangle with its alpha multiplied by factor.
void BkDrawImageWithAlpha(Gdiplus::Graphics& g, Gdiplus::Image* image, const RECT& rc, float factor);
// Fills the part with the image as a tile (wrap mode 0 tile, 3 stretchtilex: the tile as wide as the
// part, 4 stretchtiley: as tall), the tile's origin at the part's top-left corner. Nothing for an
// empty part or a zero-sized tile.
void BkFillTiled(Gdiplus::Graphics& g, Gdiplus::Image* image, const RECT& part, int wrapMode);
// Opaque solid fill.
void BkFillColor(Gdiplus::Graphics& g, COLORREF color, const RECT& rc);
// Solid fill with the given opacity (0..255).
void BkFillColorAlpha(Gdiplus::Graphics& g, COLORREF color, BYTE alpha, const RECT& rc);

inline int BkImageWidth(Gdiplus::Image* image) {
    return image ? static_cast<int>(image->GetWidth()) : 0;
}
inline int BkImageHeight(Gdiplus::Image* image) {
    return image ? static_cast<int>(image->GetHeight()) : 0;
}
