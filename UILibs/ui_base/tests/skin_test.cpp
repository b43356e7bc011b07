/*
 * Builds skins from short XML strings and checks them, mostly by drawing on a white memory surface
 * and reading single pixels back. The fixture caches a few generated images before each test, and
 * the XML names them by file name, so caching has to come first. Skin() passes the text through
 * the tag factory and the skin's own loading. What the state argument of Draw means depends on the
 * skin: flag bits, an image index or an angle. The solid colours of the images tell which source
 * part reached a pixel, and white means nothing was painted there.
 */
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <memory>

#include "UILibs/ui_base/bkres/bk_skin.h"
#include "UILibs/ui_base/bkres/bk_skin_pool.h"
#include "UILibs/ui_base/bkres/bk_png_pool.h"
#include "UILibs/ui_base/tests/skin_fixture.h"
#include "testing/image_builder.h"

namespace {

using namespace skintest;
using vireola::testing::MakeBandsPng;

// Images of the test package: 'bands' has three 4-pixel bands red, green, blue (12x4); 'quad' is a
// 4x4 image with red, green, blue and black quarters; 'dot' is 2x2 blue.
void CacheImages() {
    std::vector<uint32_t> quad(16);
    // Pixels are stored row by row, so (x, y) sits at y * 4 + x; for example (2, 1) is element 6
    // and falls in the green quarter.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            quad[y * 4 + x] = y < 2 ? (x < 2 ? kArgbRed : kArgbGreen) : (x < 2 ? kArgbBlue : kArgbBlack);
    CachePackage({{"bands.png", Bytes(MakeBandsPng(4, 4, {kArgbRed, kArgbGreen, kArgbBlue}))},
                  {"wide.png", Bytes(MakeBandsPng(20, 4, {kArgbRed, kArgbGreen, kArgbBlue}))},
                  {"quad.png", Bytes(vireola::testing::MakePng(4, 4, quad))},
                  {"dot.png", Bytes(MakeBandsPng(2, 2, {kArgbBlue}))},
                  {"anim.gif", Bytes(vireola::testing::MakeThreeFrameGif())}});
}

// A skin made from its XML text, as "skin.xml" makes it.
std::unique_ptr<CBkSkinBase> Skin(const char* xml) {
    // The document owns the element and dies on return, while the skin lives on, so the element is
    // only good for the Load call. Text without a root element and a tag the factory does not know
    // both give a null pointer.
    TiXmlDocument doc;
    doc.Parse(xml, nullptr, TIXML_ENCODING_UTF8);
    TiXmlElement* e = doc.RootElement();
    std::unique_ptr<CBkSkinBase> skin(e ? BkCreateSkinByTag(e->Value()) : nullptr);
    if (skin) {
        // Load comes first because OnLoaded runs on the attributes it has read.
        skin->Load(e);
        skin->OnLoaded();
    }
    return skin;
}

class SkinDraw : public ::testing::Test {
protected:
    void SetUp() override { CacheImages(); }
};

// Tags match by exact case, so "PNG" yields null. An unknown attribute does not stop the load: src
// after "bogus" is still read, giving the 12 pixel width of the image.
TEST_F(SkinDraw, FactoryKnowsEveryTagExactly) {
    for (const char* tag : {"imglst", "color", "gradation", "png", "gif", "button", "edit", "background",
                            "tile", "bgborder", "progress", "scroll"}) {
        std::unique_ptr<CBkSkinBase> skin(BkCreateSkinByTag(tag));
        ASSERT_NE(skin, nullptr) << tag;
        EXPECT_TRUE(skin->IsClass(tag));
    }
    EXPECT_EQ(BkCreateSkinByTag("PNG"), nullptr);
    EXPECT_EQ(BkCreateSkinByTag("dyncImg"), nullptr);
    EXPECT_EQ(Skin("<png bogus=\"1\" src=\"bands.png\"/>")->GetSkinSize().cx, 12);
}

TEST_F(SkinDraw, PngPicksTheSubImageOfTheState) {
    // The image is 60 x 4, so a subwidth of 20 cuts it into three sub-images of one colour each.
    // Clamp with left and top alignment keeps a sub-image at its own size in the corner, covering
    // x 0-19 and y 0-3, which is why the pixels just past those limits must stay white.
    auto png = Skin(
        "<png src=\"wide.png\" subwidth=\"20\" drawmode=\"clamp\" horizontal_align=\"left\" "
        "vertical_align=\"top\"/>");
    EXPECT_EQ(png->GetSkinSize().cx, 20);
    EXPECT_FALSE(png->IgnoreState());
    struct Case {
        DWORD state;
        COLORREF expected;
    } cases[] = {{0, kRed},
                 {BkWndState_Hover, kGreen},
                 {BkWndState_PushDown, kBlue},
                 {BkWndState_Check | BkWndState_PushDown, kRed},  // index 4 lies past the image: index 0
                 {BkWndState_Disable, kRed}};
    // Each case gets a fresh white surface, so paint from an earlier state cannot satisfy a later
    // check.
    for (const Case& c : cases) {
        Surface s(30, 10);
        png->Draw(s.dc(), 0, 0, 30, 10, c.state);
        EXPECT_EQ(s.At(0, 0), c.expected) << c.state;
        EXPECT_EQ(s.At(19, 3), c.expected) << c.state;
        EXPECT_EQ(s.At(20, 0), kWhite) << c.state;
        EXPECT_EQ(s.At(0, 4), kWhite) << c.state;
    }
}

TEST_F(SkinDraw, PngStretchKeepsItsCorners) {
    Surface plain(40, 40);
    // Each source pixel becomes 10 x 10, so the quarters meet between 19 and 20.
    Skin("<png src=\"quad.png\" drawmode=\"stretch\"/>")->Draw(plain.dc(), 0, 0, 40, 40, 0);
    EXPECT_EQ(plain.At(19, 19), kRed);
    EXPECT_EQ(plain.At(20, 19), kGreen);
    EXPECT_EQ(plain.At(39, 39), RGB(0, 0, 0));

    Surface nine(40, 40);
    Skin("<png src=\"quad.png\" drawmode=\"stretch\" fixed_size=\"1\"/>")->Draw(nine.dc(), 0, 0, 40, 40, 0);
    EXPECT_EQ(nine.At(0, 0), kRed);
    EXPECT_EQ(nine.At(39, 0), kGreen);  // the top-right corner keeps its single pixel
    EXPECT_EQ(nine.At(0, 39), kBlue);
    EXPECT_EQ(nine.At(39, 39), RGB(0, 0, 0));

    Surface center(10, 10);
    // Without alignment attributes clamp centres the image: (10 - 2) / 2 = 4, so it covers pixels
    // 4 and 5 on both axes.
    Skin("<png src=\"dot.png\" drawmode=\"clamp\"/>")->Draw(center.dc(), 0, 0, 10, 10, 0);
    EXPECT_EQ(center.At(4, 4), kBlue);
    EXPECT_EQ(center.At(3, 3), kWhite);
}

TEST_F(SkinDraw, ImageListAndButtonSlots) {
    Surface list(10, 10);
    // Here the state is the sub-image index itself, and 2 selects the third band. Drawn at x = 2
    // with its own width of 4, it ends before x = 6.
    Skin("<imglst src=\"bands.png\" subwidth=\"4\"/>")->Draw(list.dc(), 2, 2, 10, 10, 2);
    EXPECT_EQ(list.At(2, 2), kBlue);
    EXPECT_EQ(list.At(6, 2), kWhite);

    // A slot of -1 means nothing is drawn for that state, and "sub-down" picks the second band. A
    // state of -1 draws nothing either.
    auto button = Skin("<button src=\"bands.png\" subwidth=\"4\" sub-hover=\"-1\" sub-down=\"1\"/>");
    struct Case {
        DWORD state;
        COLORREF expected;
    } cases[] = {{0, kRed},
                 {BkWndState_Hover, kWhite},
                 {BkWndState_PushDown, kGreen},
                 {static_cast<DWORD>(-1), kWhite}};
    for (const Case& c : cases) {
        Surface s(8, 8);
        button->Draw(s.dc(), 0, 0, 8, 8, c.state);
        EXPECT_EQ(s.At(1, 1), c.expected) << c.state;
    }
}

// The state is the swept angle in degrees, running clockwise from the top. A partial sweep is
// stretched over the whole target, so 90 uncovers the green quarter at x 20-39, y 0-19. A full 360
// draws the image unscaled at 4 x 4, and 0 draws nothing.
TEST_F(SkinDraw, ProgressRingShowsTheSweptQuarter) {
    auto ring = Skin("<progress src=\"quad.png\" type=\"ring\"/>");
    Surface quarter(40, 40);
    ring->Draw(quarter.dc(), 0, 0, 40, 40, 90);
    EXPECT_EQ(quarter.At(30, 10), kGreen);  // top-right
    EXPECT_EQ(quarter.At(10, 10), kWhite);
    EXPECT_EQ(quarter.At(30, 30), kWhite);
    Surface whole(40, 40);
    ring->Draw(whole.dc(), 0, 0, 40, 40, 360);
    EXPECT_EQ(whole.At(0, 0), kRed);
    EXPECT_EQ(whole.At(3, 3), RGB(0, 0, 0));
    EXPECT_EQ(whole.At(5, 5), kWhite);  // at its own size
    Surface none(40, 40);
    ring->Draw(none.dc(), 0, 0, 40, 40, 0);
    EXPECT_EQ(none.At(30, 10), kWhite);
}

// The fixed size of 4 makes the first and last 4 image columns the caps. State 1 draws both, so
// the blue one fills x 26-29; state 0 leaves the right end to the green middle. A bar of 3 pixels
// is narrower than one cap and shows only the left one, cut at its right edge.
TEST_F(SkinDraw, ProgressBarCapsItsEnds) {
    auto bar = Skin("<progress src=\"bands.png\" fixed_size=\"4\"/>");
    Surface capped(30, 4);
    bar->Draw(capped.dc(), 0, 0, 30, 4, 1);
    EXPECT_EQ(capped.At(0, 0), kRed);
    EXPECT_EQ(capped.At(15, 0), kGreen);
    EXPECT_EQ(capped.At(29, 0), kBlue);
    Surface open(30, 4);
    bar->Draw(open.dc(), 0, 0, 30, 4, 0);
    EXPECT_EQ(open.At(29, 0), kGreen);
    Surface tiny(30, 4);
    bar->Draw(tiny.dc(), 0, 0, 3, 4, 1);
    EXPECT_EQ(tiny.At(2, 0), kRed);
    EXPECT_EQ(tiny.At(3, 0), kWhite);
}

// Check is tested before disable, and disable before push-down: check with disable gives the push
// pair, push-down with disable the disabled pair. Both colours of a pair are equal here, so the
// gradient is flat and the middle pixel is exact.
TEST_F(SkinDraw, ColourSkinChoosesItsPairByState) {
    auto color = Skin(
        "<color bgup=\"FF0000\" bgdown=\"FF0000\" bguppush=\"00FF00\" bgdownpush=\"00FF00\" "
        "bgupdisable=\"0000FF\" bgdowndisable=\"0000FF\" alpha-up=\"255\" alpha-down=\"255\"/>");
    struct Case {
        DWORD state;
        COLORREF expected;
    } cases[] = {{0, kRed},
                 {BkWndState_Check | BkWndState_Disable, kGreen},
                 {BkWndState_PushDown | BkWndState_Disable, kBlue},
                 {BkWndState_PushDown, kGreen}};
    for (const Case& c : cases) {
        Surface s(10, 10);
        color->Draw(s.dc(), 0, 0, 10, 10, c.state);
        EXPECT_EQ(s.At(5, 5), c.expected) << c.state;
    }
}

TEST_F(SkinDraw, BackgroundPartsAndDefaultTile) {
    Surface tiled(10, 10);
    Skin("<background src_c=\"dot.png\"/>")->Draw(tiled.dc(), 0, 0, 10, 10, 0);
    EXPECT_EQ(tiled.At(0, 0), kBlue);
    EXPECT_EQ(tiled.At(9, 9), kBlue);

    // Corners first, the edges between them, then the centre inside the edges.
    Surface framed(20, 20);
    Skin("<background src_tl=\"dot.png\" src_t=\"bands.png\" src_b=\"dot.png\" cr_center=\"00FF00\"/>")
        ->Draw(framed.dc(), 0, 0, 20, 20, 0);
    EXPECT_EQ(framed.At(0, 0), kBlue);
    EXPECT_EQ(framed.At(2, 0), kRed);  // the top edge starts after the corner, stretched
    EXPECT_EQ(framed.At(10, 10), kGreen);
    EXPECT_EQ(framed.At(10, 19), kBlue);

    Surface clipped(20, 20);
    // The last two coordinates are the right and bottom edges, not a size, and lie outside the
    // painted area: 5 to 10 covers pixels 5-9. Taken as a width and height they would reach pixel
    // 14 and colour (10, 10).
    Skin("<background src_c=\"dot.png\"/>")->Draw(clipped.dc(), 5, 5, 10, 10, 0);
    EXPECT_EQ(clipped.At(4, 4), kWhite);
    EXPECT_EQ(clipped.At(10, 10), kWhite);
}

TEST_F(SkinDraw, TileAndBorderSkins) {
    Surface tile(20, 8);
    Skin("<tile src_l=\"dot.png\" src_c=\"bands.png\"/>")->Draw(tile.dc(), 0, 0, 20, 8, 0);
    EXPECT_EQ(tile.At(0, 0), kBlue);  // the left piece, then the centre
    EXPECT_EQ(tile.At(2, 0), kRed);
    EXPECT_EQ(tile.At(14, 0), kBlue);  // the tile (2 + 12 wide) repeats
    Surface empty(20, 8);
    Skin("<tile src_l=\"dot.png\"/>")->Draw(empty.dc(), 0, 0, 20, 8, 0);  // no centre image: nothing
    EXPECT_EQ(empty.At(0, 0), kWhite);

    Surface border(20, 20);
    // The fill covers the area first and the 2 x 2 corner image lands on top of it, at pixels
    // 18-19.
    Skin("<bgborder cr_background=\"00FF00\" alpha=\"255\" border=\"0\" src_br=\"dot.png\"/>")
        ->Draw(border.dc(), 0, 0, 20, 20, 0);
    EXPECT_EQ(border.At(5, 5), kGreen);
    EXPECT_EQ(border.At(19, 19), kBlue);
}

TEST_F(SkinDraw, GradationFillsItsBand) {
    Surface s(10, 20);
    // The ramp takes only the first 10 of the 20 rows, and the rest gets the end colour. Row 8 is
    // about 8/10 of the way, near 204 of 255; the loose bound of 100 leaves room for rounding.
    Skin("<gradation from=\"000000\" to=\"FF0000\" direction=\"vert\" size=\"10\"/>")
        ->Draw(s.dc(), 0, 0, 10, 20, 0);
    EXPECT_EQ(s.At(5, 0), RGB(0, 0, 0));
    EXPECT_EQ(s.At(5, 15), kRed);
    EXPECT_GT(GetRValue(s.At(5, 8)), 100);
}

TEST_F(SkinDraw, GifFramesFollowTheDrawMode) {
    auto gif = Skin("<gif src=\"anim.gif\" drawmode=\"repeat-frame\" frame-repeat=\"1\"/>");
    auto* skin = static_cast<CBkGifSkin*>(gif.get());
    ASSERT_EQ(skin->FrameCount(), 3);
    EXPECT_EQ(skin->FrameDelay(1), 200u);
    // Valid frames are 0 to 2; an index past them has a delay of 0 instead of failing.
    EXPECT_EQ(skin->FrameDelay(3), 0u);
    EXPECT_EQ(skin->SelectFrame(1), 1);
    Surface s(4, 4);
    gif->Draw(s.dc(), 0, 0, 4, 4, 0);
    EXPECT_EQ(s.At(0, 0), kBlue);
    EXPECT_EQ(skin->SelectFrame(3), 1);  // past the last frame: back to frame-repeat
    // Only the index equal to the frame count goes to frame-repeat; one further falls back to
    // frame 0.
    EXPECT_EQ(skin->SelectFrame(4), 0);
    auto once = Skin("<gif src=\"anim.gif\" drawmode=\"once\"/>");
    // In "once" mode the index just past the last frame is kept, whereas the default mode wraps it
    // to 0.
    EXPECT_EQ(static_cast<CBkGifSkin*>(once.get())->SelectFrame(3), 3);
    auto repeat = Skin("<gif src=\"anim.gif\"/>");
    EXPECT_EQ(static_cast<CBkGifSkin*>(repeat.get())->SelectFrame(3), 0);
}

// The colours are chosen in the order check, disable, push-down, hover, so the combined states
// show which flag wins. Push-down selects the read-only colour. Attributes left out of the XML,
// such as the border and the disabled text, keep built-in defaults.
TEST_F(SkinDraw, EditColoursByState) {
    auto edit =
        Skin("<edit bgselect=\"010101\" bgdisable=\"020202\" bgreadonly=\"030303\" bghover=\"040404\"/>");
    auto* skin = static_cast<CBkSkinEdit*>(edit.get());
    EXPECT_EQ(skin->GetStateColors(BkWndState_Check | BkWndState_Disable).background, RGB(1, 1, 1));
    EXPECT_EQ(skin->GetStateColors(BkWndState_Disable | BkWndState_PushDown).background, RGB(2, 2, 2));
    EXPECT_EQ(skin->GetStateColors(BkWndState_PushDown).background, RGB(3, 3, 3));
    EXPECT_EQ(skin->GetStateColors(BkWndState_Hover).background, RGB(4, 4, 4));
    EXPECT_EQ(skin->GetStateColors(0).border, RGB(0xA4, 0xC2, 0xD4));
    EXPECT_EQ(skin->GetStateColors(BkWndState_Disable).text, RGB(0xAC, 0xA8, 0x99));
}

TEST_F(SkinDraw, ScrollAndDynamicImage) {
    auto scroll = Skin("<scroll bg=\"dot.png\" thumb=\"bands.png\" type=\"vert\"/>");
    auto* skin = static_cast<CBkSkinScroll*>(scroll.get());
    Surface s(10, 30);
    skin->DrawBackground(s.dc(), RECT{0, 0, 10, 30});
    EXPECT_EQ(s.At(1, 15), kBlue);  // a vertical background keeps the image's width
    EXPECT_EQ(s.At(5, 15), kWhite);
    // The thumb image is divided into four states, 12 / 4 = 3 columns each, whatever its colour
    // bands are.
    skin->DrawThumb(s.dc(), RECT{0, 0, 10, 30}, BkWndState_Hover, 0);
    EXPECT_EQ(s.At(9, 15), kGreen);  // the hover quarter (columns 3-5) stretched: red then green

    // The factory has no tag for this skin, so it is constructed directly and gets its image at
    // run time. Until SetImage is called, Draw leaves the surface untouched.
    CBkDyncImageSkin dynamic;
    Surface d(6, 6);
    dynamic.Draw(d.dc(), 0, 0, 6, 6, 0);
    EXPECT_EQ(d.At(3, 3), kWhite);
    dynamic.SetImage(BkPngPool::GetImage(u"dot.png"));
    dynamic.Draw(d.dc(), 0, 0, 6, 6, 0);
    EXPECT_EQ(d.At(3, 3), kBlue);
    EXPECT_EQ(dynamic.GetSkinSize().cx, 2);
}

}  // namespace
