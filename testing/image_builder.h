// Builds small images in memory for tests: PNG from pixels, and an animated GIF.
#pragma once

#include <cstdint>
#include <vector>

namespace vireola::testing {

// PNG bytes of a w x h image; pixels are premultiplied 0xAARRGGBB, row by row.
std::vector<uint8_t> MakePng(int w, int h, const std::vector<uint32_t>& pixels);
// PNG bytes of a w x h image of one opaque colour per column band: band i (of bandWidth columns)
// has colours[i].
std::vector<uint8_t> MakeBandsPng(int bandWidth, int h, const std::vector<uint32_t>& colours);
// A 2x1 animated GIF with a red and a blue palette entry: frames [R B], [B R], [R B] with delays
// 10, 20, 5 (hundredths of a second).
std::vector<uint8_t> MakeThreeFrameGif();

}  // namespace vireola::testing
