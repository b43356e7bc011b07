// The desktop lyric's preview: a picture of known colours fitted into the preview's size, cut to its
// middle or centred on grey, mirrored where it is too narrow, and split for two lines.
#include "vireola/app/lyric_preview.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Gdiplus::Bitmap;
using Gdiplus::Color;

constexpr uint32_t kGrey = 0xFF808080, kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00,
                   kWhite = 0xFFFFFFFF;

// Left half red, right half blue; in the lower half of the rows the colours are green and white.
std::shared_ptr<Bitmap> Picture(int width, int height) {
    auto picture = std::make_shared<Bitmap>(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture->SetPixel(
                x, y,
                Color(y < height / 2 ? (x < width / 2 ? kRed : kBlue) : (x < width / 2 ? kGreen : kWhite)));
    return picture;
}

uint32_t At(Bitmap& canvas, int x, int y) {
    Color c;
    canvas.GetPixel(x, y, &c);
    return c.GetValue();
}

TEST(LyricPreview, RefusesWhatCannotBeDrawn) {
    std::shared_ptr<Bitmap> canvas;
    auto picture = Picture(10, 10);
    EXPECT_FALSE(ComposeLyricPreview(nullptr, canvas, 10, 10, LYRIC_PREVIEW_ONE_LINE));
    EXPECT_FALSE(ComposeLyricPreview(picture.get(), canvas, 0, 0, LYRIC_PREVIEW_ONE_LINE));
    EXPECT_FALSE(ComposeLyricPreview(picture.get(), canvas, 10, -1, LYRIC_PREVIEW_ONE_LINE));
    EXPECT_FALSE(canvas);
}

TEST(LyricPreview, PlacesOneAndTwoLinesAsTheDesktopLyricShowsThem) {
    struct Probe {
        int x, y;
        uint32_t colour;
    };
    struct Case {
        const char* name;
        int width, height, layout;
        std::vector<Probe> probes;
    } cases[] = {
        // 100 x 20 in 472 x 84: centred, grey above and below, mirrored beyond both ends.
        {"narrow and low",
         100,
         20,
         LYRIC_PREVIEW_ONE_LINE,
         {{236, 10, kGrey},
          {236, 75, kGrey},
          {196, 35, kRed},
          {276, 35, kBlue},
          {196, 45, kGreen},
          {176, 35, kRed},
          {296, 35, kBlue},
          {300, 35, kBlue}}},
        // 600 x 120: cut to the middle 472 x 84, nothing grey.
        {"wide and high",
         600,
         120,
         LYRIC_PREVIEW_ONE_LINE,
         {{0, 0, kRed}, {471, 0, kBlue}, {0, 83, kGreen}, {471, 83, kWhite}, {240, 30, kBlue}}},
        // Two lines from a high picture: the upper line's left end on the left, the lower line's right
        // end on the right, below it.
        {"two lines, high",
         600,
         120,
         LYRIC_PREVIEW_TWO_LINES,
         {{10, 10, kRed},
          {225, 30, kRed},
          {10, 60, kGrey},
          {246, 60, kWhite},
          {460, 70, kWhite},
          {246, 10, kGrey}}},
        // Two lines from a low picture: both halves at their full height, centred.
        {"two lines, low",
         600,
         40,
         LYRIC_PREVIEW_TWO_LINES,
         {{10, 5, kGrey}, {10, 30, kRed}, {246, 30, kGrey}, {246, 50, kWhite}, {10, 80, kGrey}}},
    };
    for (const Case& c : cases) {
        std::shared_ptr<Bitmap> canvas;
        auto picture = Picture(c.width, c.height);
        ASSERT_TRUE(ComposeLyricPreview(picture.get(), canvas, 472, 84, c.layout)) << c.name;
        ASSERT_EQ(canvas->GetWidth(), 472u);
        ASSERT_EQ(canvas->GetHeight(), 84u);
        for (const Probe& p : c.probes)
            EXPECT_EQ(At(*canvas, p.x, p.y), p.colour) << c.name << " at " << p.x << "," << p.y;
    }
}

TEST(LyricPreview, TheCanvasIsMadeOnceAndKept) {
    std::shared_ptr<Bitmap> canvas;
    auto picture = Picture(50, 10);
    ASSERT_TRUE(ComposeLyricPreview(picture.get(), canvas, 40, 20, LYRIC_PREVIEW_ONE_LINE));
    Bitmap* first = canvas.get();
    ASSERT_TRUE(ComposeLyricPreview(picture.get(), canvas, 80, 30, LYRIC_PREVIEW_ONE_LINE));
    EXPECT_EQ(canvas.get(), first);
    EXPECT_EQ(canvas->GetWidth(), 40u);
}

}  // namespace
