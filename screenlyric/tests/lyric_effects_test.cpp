#include "screenlyric/lyric_effects.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

LOGFONTW Font(int height, int scale) {
    LOGFONTW f{};
    f.lfHeight = -height * scale;
    f.lfWeight = 700;
    std::u16string face = u"DejaVu Sans";
    std::copy(face.begin(), face.end(), f.lfFaceName);
    return f;
}

uint32_t Alpha(uint32_t p) {
    return p >> 24;
}

// Premultiplied ARGB of a COLORREF at full alpha.
uint32_t Opaque(COLORREF c) {
    return 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

TEST(GradientTableTest, RunsFromTheLastStopAtTheBottomToTheFirstAtTheTop) {
    struct Case {
        LyricGradient gradient;
        int length;
        COLORREF bottom, middle, top;
    } cases[] = {
        {{1, {0x123456, 0, 0}}, 7, 0x123456, 0x123456, 0x123456},
        {{3, {0x0000FF, 0x00FF00, 0xFF0000}}, 9, 0xFF0000, 0x00FF00, 0x0000FF},
        {{2, {0x000000, 0xFFFFFF}}, 5, 0xFFFFFF, 0x7F7F7F, 0x000000},
    };
    for (const Case& c : cases) {
        GradientTable t = BuildGradientTable(c.gradient, c.length);
        ASSERT_EQ(t.size(), static_cast<size_t>(c.length));
        EXPECT_EQ(t.front(), c.bottom);
        EXPECT_EQ(t.back(), c.top);
        EXPECT_EQ(t[t.size() / 2], c.middle);
    }
    EXPECT_TRUE(BuildGradientTable(LyricGradient{}, 0).empty());
}

TEST(GradientTableTest, ExtendingCentresTheOldTableAndRepeatsItsEnds) {
    GradientTable t = {1, 2, 3};
    GradientTable e = ExtendGradientTable(t, 7);
    EXPECT_EQ(e, (GradientTable{1, 1, 1, 2, 3, 3, 3}));
    EXPECT_EQ(ExtendGradientTable(t, 2), t);
}

LyricCoverage Transposed(const LyricCoverage& b) {
    LyricCoverage t(b.height, b.width);
    for (int y = 0; y < b.height; ++y) {
        for (int x = 0; x < b.width; ++x)
            t.Row(x)[y] = b.pixels[static_cast<size_t>(y) * b.width + x];
    }
    return t;
}

// Down the columns the outline is what it is along the rows of the picture turned: runs at both ends,
// runs closer than the outline's width, marks that are text themselves (a bolder text).
TEST(DilateLyricTextTest, ColumnsAreMarkedAsTheRowsOfThePictureTurned) {
    uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    for (int round = 0; round < 200; ++round) {
        const int w = 1 + static_cast<int>(next() % 23), h = 1 + static_cast<int>(next() % 23);
        const int d = 1 + round % 4;
        const uint16_t mark = round % 2 ? 0xFF00 : 0x00FF;
        LyricCoverage picture(w, h);
        for (uint16_t& p : picture.pixels) {
            const uint32_t r = next() % 8;
            p = r < 4 ? 0 : r < 7 ? 0xFF : 0x7F;  // clear, text, or partly covered
        }
        LyricCoverage down = picture;
        DilateLyricText(down, d, mark, false);
        LyricCoverage across = Transposed(picture);
        DilateLyricText(across, d, mark, true);
        ASSERT_EQ(down.pixels, Transposed(across).pixels) << w << "x" << h << " d " << d << " round " << round;
    }
}

TEST(ColourLyricBitmapTest, CoverageBecomesPremultipliedColour) {
    // A full text pixel, a half one, an outline pixel and an empty one.
    LyricBitmap image(4, 1);
    image.pixels = {0xFF, 0x80, 0xFF00, 0};
    GradientTable table = {0x0000FF};  // red
    LyricLook look;
    look.outline = true;
    look.outlineColor = 0xFFFFFF;
    LyricBitmap a = image;
    ColourLyricBitmap(a, table, look);
    EXPECT_EQ(a.pixels[0], 0xFFFF0000u);  // exactly the gradient colour
    EXPECT_EQ(a.pixels[1], 0x80800000u);  // half the colour and half the alpha
    EXPECT_EQ(a.pixels[2], 0xFFFFFFFFu);  // the outline colour
    EXPECT_EQ(a.pixels[3], 0u);

    look.opacity = 0;
    LyricBitmap b = image;
    ColourLyricBitmap(b, table, look);
    EXPECT_TRUE(std::all_of(b.pixels.begin(), b.pixels.end(), [](uint32_t p) { return p == 0; }));
}

TEST(ColourLyricBitmapTest, ShadowFallsRightAndDownWhereTheTextIsWeaker) {
    LyricBitmap image(8, 4);
    image.Row(1)[2] = 0xFF;  // one text pixel
    GradientTable table = {0xFFFFFF};
    LyricLook look;
    look.outline = false;
    look.shadow = true;
    look.shadowColor = 0x000000;
    ColourLyricBitmap(image, table, look);
    EXPECT_EQ(image.Row(1)[2], 0xFFFFFFFFu);
    // The text moved one right (f = 1 without outline) and one down: an opaque black shadow pixel.
    EXPECT_EQ(image.Row(2)[3], 0xFF000000u);
    EXPECT_EQ(image.Row(2)[2], 0u);
}

class LyricTextRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderer.SetFont(Font(40, 3), 3);
        first = BuildGradientTable(LyricGradient{1, {0x00FF00, 0, 0}}, 44);
        second = BuildGradientTable(LyricGradient{1, {0xFF0000, 0, 0}}, 44);
    }
    CLyricTextRenderer renderer;
    GradientTable first, second;
};

TEST_F(LyricTextRendererTest, OneStopGivesSolidTextInsideAnOutline) {
    LyricLook look;
    look.outlineColor = 0xFFFFFF;
    look.smooth = false;  // keeps whole coverages whole
    LyricBitmap a, b, coverage;
    ASSERT_TRUE(renderer.Render(u"Hello lyric", look, first, second, &a, &b, &coverage));
    ASSERT_FALSE(a.Empty());
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, coverage.height);
    // The tables were extended to the picture's height.
    EXPECT_EQ(static_cast<int>(first.size()), a.height);
    int solid = 0, outline = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const uint32_t p = a.Row(y)[x];
            const uint32_t cov = coverage.Row(y)[x];
            if ((cov & 0xFF) == 0xFF) {
                EXPECT_EQ(p, Opaque(0x00FF00));
                EXPECT_EQ(b.Row(y)[x], Opaque(0xFF0000));
                ++solid;
            } else if (cov == 0xFF00) {
                EXPECT_EQ(p, 0xFFFFFFFFu);
                ++outline;
            }
            // Premultiplied: no channel above the alpha.
            EXPECT_LE((p >> 16) & 0xFF, Alpha(p));
            EXPECT_LE(p & 0xFF, Alpha(p));
        }
    }
    EXPECT_GT(solid, 50);
    EXPECT_GT(outline, 20);
    // The one-pixel empty border.
    for (int x = 0; x < a.width; ++x)
        EXPECT_EQ(a.Row(0)[x], 0u);
}

TEST_F(LyricTextRendererTest, SmoothingChangesOnlyPixelsAtGlyphEdges) {
    LyricLook plain;
    plain.outline = false;
    plain.smooth = false;
    LyricLook smooth = plain;
    smooth.smooth = true;
    LyricBitmap rough, soft;
    ASSERT_TRUE(renderer.Render(u"Wide", plain, first, second, nullptr, nullptr, &rough));
    ASSERT_TRUE(renderer.Render(u"Wide", smooth, first, second, nullptr, nullptr, &soft));
    ASSERT_EQ(rough.width, soft.width);
    int changed = 0;
    for (int y = 1; y < rough.height - 1; ++y) {
        for (int x = 1; x < rough.width - 1; ++x) {
            if (rough.Row(y)[x] == soft.Row(y)[x])
                continue;
            ++changed;
            // A changed pixel borders on empty and covered pixels (or is one of such a pair).
            bool edge = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    edge |= (rough.Row(y + dy)[x + dx] == 0) != (rough.Row(y)[x] == 0);
            EXPECT_TRUE(edge) << x << "," << y;
        }
    }
    EXPECT_GT(changed, 0);
    EXPECT_GT(renderer.WeightCacheSize(), 0u);
}

TEST_F(LyricTextRendererTest, BadTextIsDrawnAndAHugeLineIsCutToTheWidestPicture) {
    LyricLook look;
    LyricBitmap a;
    // A lone surrogate and a zero unit inside the text.
    const char16_t odd[] = {u'a', 0xD800, u'b', 0, u'c'};
    EXPECT_TRUE(renderer.Render(std::u16string_view(odd, 5), look, first, second, &a, nullptr, nullptr));
    EXPECT_FALSE(a.Empty());
    std::u16string huge(4095, u'W');
    ASSERT_TRUE(renderer.Render(huge, look, first, second, &a, nullptr, nullptr));
    EXPECT_LE(a.width, kMostLyricLineWidth + 2);
    EXPECT_GT(a.width, kMostLyricLineWidth / 2);
}

TEST_F(LyricTextRendererTest, ScaleFollowsTheFontSize) {
    EXPECT_EQ(LyricScaleForSize(24), 4);
    EXPECT_EQ(LyricScaleForSize(36), 4);
    EXPECT_EQ(LyricScaleForSize(37), 3);
    EXPECT_EQ(LyricScaleForSize(64), 3);
    EXPECT_EQ(LyricScaleForSize(65), 2);
}

}  // namespace
