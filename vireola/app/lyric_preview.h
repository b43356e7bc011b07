// The desktop lyric's preview on its settings page: the desktop lyric's last picture fitted into the
// preview's size over grey, one line cut to its middle, or two lines side by side (the upper line from
// its left end on the left, the lower from its right end on the right, one below the other). Where
// the picture is narrower than the preview it is continued mirrored at its edges.
#pragma once

#include <memory>

#include "platform/gdiplus/gdiplus.h"

enum : int { LYRIC_PREVIEW_ONE_LINE = 10, LYRIC_PREVIEW_TWO_LINES = 11 };

// Draws source into canvas, which is made width x height (32-bit ARGB) when null and otherwise kept
// at its size. FALSE, with nothing drawn, for no source or a size that is not positive.
BOOL ComposeLyricPreview(Gdiplus::Image* source, std::shared_ptr<Gdiplus::Bitmap>& canvas, int width,
                         int height, int layout);
