/*
 * Clears the canvas to grey and copies one or two cuts of the source picture onto it, unscaled,
 * since each cut has the same size in source and canvas.
 */
#include "vireola/app/lyric_preview.h"

BOOL ComposeLyricPreview(Gdiplus::Image* source, std::shared_ptr<Gdiplus::Bitmap>& canvas, int width,
                         int height, int layout) {
    using namespace Gdiplus;
    if (!source || width <= 0 || height <= 0)
        return FALSE;
    if (!canvas) {
        canvas = std::make_shared<Bitmap>(width, height, PixelFormat32bppARGB);
        if (canvas->GetLastStatus() != Ok) {
            canvas.reset();
            return FALSE;
        }
    }
    Graphics graphics(canvas.get());
    graphics.Clear(Color(0xFF808080));
    ImageAttributes attributes;
    attributes.SetWrapMode(WrapModeTileFlipXY, Color(0xFF000000));
    // A source rectangle reaching past the picture's edges shows it mirrored there.
    auto draw = [&](int x, int y, int w, int h, int sx, int sy) {
        graphics.DrawImage(source, Rect(x, y, w, h), sx, sy, w, h, UnitPixel, &attributes);
    };
    const int W = static_cast<int>(source->GetWidth()), H = static_cast<int>(source->GetHeight());
    // Centres vertically. A picture 100 high in a preview of 60 gives 20, so rows 20 to 79 are
    // taken; one 40 high gives -10, so it is drawn whole from row 10 with grey above and below.
    const int dy = (H - height) / 2;
    if (layout != LYRIC_PREVIEW_TWO_LINES) {
        const int dx = (W - width) / 2;
        if (dy > 0)
            draw(0, 0, width, height, dx, dy);
        else
            draw(0, -dy, width, H, dx, 0);
        return TRUE;
    }
    const int hw = width / 2;
    if (dy > 0) {
        draw(0, 0, hw, height / 2, 0, dy);
        // With a picture 400 wide and a preview of 300, the left half shows columns 0 to 149 and
        // this one 250 to 399.
        draw(hw, height / 2, hw, height / 2, W - hw, dy + height / 2);
    } else {
        const int hh = H / 2;
        draw(0, -dy, hw, hh, 0, 0);
        draw(hw, -dy + hh, hw, hh, W - hw, hh);
    }
    return TRUE;
}
