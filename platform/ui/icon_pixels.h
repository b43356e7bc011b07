// Icons as pixels, for the code that makes icons from images or hands them to the display system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/winuser.h"

namespace vireola::ui {
// An icon from w x h pixels, 0xAARRGGBB with straight alpha, row by row.
HICON CreateIconFromPixels(int w, int h, const uint32_t* argb);
// The pixels of an icon as above; false for a handle that is no icon.
bool ReadIconPixels(HICON icon, int* w, int* h, std::vector<uint32_t>* argb);
// Reads an image file (any format gdk-pixbuf knows) at a size (0, 0: its own) as straight-alpha pixels.
bool ReadImageFile(const std::string& path, int cx, int cy, int* w, int* h, std::vector<uint32_t>* argb);
}  // namespace vireola::ui
