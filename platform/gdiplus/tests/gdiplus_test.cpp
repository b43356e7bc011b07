/*
 * Exercises the GDI+ classes through their public calls: decoding images, locking and reading
 * pixels, drawing, clipping, brushes, text, and drawing into a GDI device context. The usual path
 * builds a tiny image in memory, wraps it in a stream or bitmap, runs the call, and reads the
 * result back through PixelAt, or through Row for a whole line of pixels. Expected colours are
 * straight ARGB written as 0xAARRGGBB, while the PNG builder takes premultiplied ones. The tests
 * share helpers but no state, so they can run in any order. A fresh Bitmap is expected to be fully
 * transparent, which several tests use to tell untouched pixels from painted ones.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/base/utf.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/ui/icon_pixels.h"
#include "platform/ui/ui_test.h"
#include "testing/image_builder.h"
#include "testing/test_stream.h"

using namespace Gdiplus;

namespace {

using vireola::testing::MakePng;
using vireola::testing::Stream;

// The tests below rely on its content: frames two pixels wide whose left pixels are red, blue and
// red, with the right pixel in the other colour, and delays of 10, 20 and 5 hundredths of a
// second.
std::vector<uint8_t> ThreeFrameGif() {
    return vireola::testing::MakeThreeFrameGif();
}
// Colours must already be multiplied by their alpha, so no channel may exceed it: half-transparent
// red is 0x80400000, not 0x80800000.
std::vector<uint8_t> PngOf(int w, int h, const std::vector<uint32_t>& premultiplied) {
    return MakePng(w, h, premultiplied);
}

// Returns straight, not premultiplied, colour. A failing GetPixel is recorded as a test failure
// but does not stop the caller, so further mismatches may follow from it.
ARGB PixelAt(Bitmap& b, int x, int y) {
    Color c;
    EXPECT_EQ(b.GetPixel(x, y, &c), Ok);
    return c.GetValue();
}

TEST(GdiplusTest, AFailedCallDoesNotStopLaterDrawing) {
    Bitmap target(4, 4);
    Graphics g(&target);
    Bitmap source(2, 2);
    // The source rectangle is 0 wide, so the call must be refused. The fill after it must still
    // return Ok and paint, which shows that the error does not stick to the Graphics.
    EXPECT_EQ(g.DrawImage(&source, Rect(0, 0, 4, 4), 0, 0, 0, 2, UnitPixel), InvalidParameter);
    SolidBrush red(Color(255, 255, 0, 0));
    EXPECT_EQ(g.FillRectangle(&red, 0, 0, 4, 4), Ok);
    EXPECT_EQ(PixelAt(target, 1, 1), 0xFFFF0000u);
    // The cast selects the HDC constructor; a bare nullptr would also match the one taking an
    // image pointer.
    Graphics none(static_cast<HDC>(nullptr));
    EXPECT_NE(none.FillRectangle(&red, 0, 0, 4, 4), Ok);
}

TEST(GdiplusTest, StartupHandsOutTokens) {
    GdiplusStartupInput in;
    ULONG_PTR a = 0, b = 0;
    EXPECT_EQ(GdiplusStartup(&a, &in, nullptr), Ok);
    EXPECT_EQ(GdiplusStartup(&b, &in, nullptr), Ok);
    // Two startups must give distinct tokens, because each is passed to its own shutdown below.
    EXPECT_NE(a, b);
    EXPECT_EQ(GdiplusStartup(nullptr, &in, nullptr), InvalidParameter);
    GdiplusShutdown(a);
    GdiplusShutdown(b);
}

TEST(GdiplusTest, GifFramesDelaysAndSelection) {
    Stream stream(ThreeFrameGif());
    std::unique_ptr<Bitmap> gif(Bitmap::FromStream(stream.s));
    ASSERT_EQ(gif->GetLastStatus(), Ok);
    EXPECT_EQ(gif->GetWidth(), 2u);
    ASSERT_EQ(gif->GetFrameDimensionsCount(), 1u);
    GUID dim;
    ASSERT_EQ(gif->GetFrameDimensionsList(&dim, 1), Ok);
    EXPECT_TRUE(dim == FrameDimensionTime);
    ASSERT_EQ(gif->GetFrameCount(&dim), 3u);
    // An animated image counts its frames along time only, so asking for pages gives 0 rather than
    // 3 or 1.
    EXPECT_EQ(gif->GetFrameCount(&FrameDimensionPage), 0u);

    UINT size = gif->GetPropertyItemSize(PropertyTagFrameDelay);
    // The item is a header followed by its value in the same block: three frames at 4 bytes each
    // add 12 bytes.
    ASSERT_EQ(size, sizeof(PropertyItem) + 12);
    std::vector<uint8_t> buf(size);
    // The value pointer leads into buf, so buf has to stay alive and unresized while the delays
    // are read.
    auto* item = reinterpret_cast<PropertyItem*>(buf.data());
    ASSERT_EQ(gif->GetPropertyItem(PropertyTagFrameDelay, size, item), Ok);
    EXPECT_EQ(item->length, 12u);
    auto* delays = static_cast<uint32_t*>(item->value);
    EXPECT_EQ(std::vector<uint32_t>(delays, delays + 3), (std::vector<uint32_t>{10, 20, 5}));

    const ARGB red = 0xFFFF0000, blue = 0xFF0000FF;
    // The last step goes back from frame 2 to frame 1, so selection has to work backwards as well
    // as forwards. Both pixels are checked, since each frame swaps the two colours.
    struct Case {
        UINT frame;
        ARGB left;
    } cases[] = {{0, red}, {1, blue}, {2, red}, {1, blue}};
    for (auto& c : cases) {
        ASSERT_EQ(gif->SelectActiveFrame(&dim, c.frame), Ok);
        EXPECT_EQ(PixelAt(*gif, 0, 0), c.left) << c.frame;
        EXPECT_EQ(PixelAt(*gif, 1, 0), c.left == red ? blue : red) << c.frame;
    }
    // Valid indices are 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(gif->SelectActiveFrame(&dim, 3), InvalidParameter);
}

TEST(GdiplusTest, CorruptAndMissingImagesFail) {
    // No bytes at all, a bare GIF prefix, and a PNG signature that goes wrong after its fourth
    // byte. Half of a real GIF is added below.
    std::vector<std::vector<uint8_t>> inputs = {{}, {'G', 'I', 'F'}, {0x89, 'P', 'N', 'G', 1, 2, 3}};
    std::vector<uint8_t> truncated = ThreeFrameGif();
    truncated.resize(truncated.size() / 2);
    inputs.push_back(truncated);
    for (auto& bytes : inputs) {
        Stream s(bytes);
        // A failed load is expected to give an object carrying the error, not a null pointer; img
        // is used here without a null check.
        std::unique_ptr<Image> img(Image::FromStream(s.s));
        if (img->GetLastStatus() == Ok) {
            // A decoder may salvage a truncated GIF; what it gives must still be consistent.
            EXPECT_GT(img->GetWidth(), 0u);
        } else {
            EXPECT_EQ(img->GetWidth(), 0u);
        }
    }
    std::unique_ptr<Image> none(Image::FromFile(u"/nonexistent/file.png"));
    EXPECT_EQ(none->GetLastStatus(), FileNotFound);
}

// A PNG made to be decoded on use tells its size at once and shows its pixels when drawn; one whose
// data is damaged behind a sound header draws nothing; other formats are decoded at once.
TEST(GdiplusTest, ImagesDecodedOnUse) {
    const std::vector<uint8_t> png = PngOf(2, 1, {0xFFFF0000, 0xFF0000FF});
    std::vector<uint8_t> damaged = png;
    // The PNG signature takes 8 bytes and the IHDR chunk 25, so 40 bytes leave the size readable
    // and cut off the next chunk after 7 bytes, before any pixel data.
    damaged.resize(40);  // the header and a piece of the data
    struct Case {
        // A reference, not a copy: the frame count check at the end of the loop compares addresses
        // to tell the sound image from the damaged one.
        const std::vector<uint8_t>& bytes;
        ARGB left, right;  // drawn over white
    } cases[] = {{png, 0xFFFF0000, 0xFF0000FF}, {damaged, 0xFFFFFFFF, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        Stream s(c.bytes);
        std::unique_ptr<Image> img(Image::FromStreamDecodedOnUse(s.s));
        // Status and size are read before anything is drawn, so they come from the header alone
        // and are the same for both inputs.
        EXPECT_EQ(img->GetLastStatus(), Ok);
        EXPECT_EQ(img->GetWidth(), 2u);
        EXPECT_EQ(img->GetHeight(), 1u);
        Bitmap target(2, 1);
        Graphics g(&target);
        SolidBrush white(Color(255, 255, 255, 255));
        g.FillRectangle(&white, 0, 0, 2, 1);
        g.DrawImage(img.get(), 0, 0);
        EXPECT_EQ(PixelAt(target, 0, 0), c.left);
        EXPECT_EQ(PixelAt(target, 1, 0), c.right);
        // By now the image has been decoded. The damaged one ends without frames, so its count is
        // 0 although it still reported Ok and a size before drawing.
        EXPECT_EQ(img->GetFrameCount(&FrameDimensionPage), &c.bytes == &png ? 1u : 0u);
    }
    Stream gif(ThreeFrameGif());
    std::unique_ptr<Image> animated(Image::FromStreamDecodedOnUse(gif.s));
    EXPECT_EQ(animated->GetFrameCount(&FrameDimensionTime), 3u);
    Stream junk(std::vector<uint8_t>{'G', 'I', 'F'});
    std::unique_ptr<Image> bad(Image::FromStreamDecodedOnUse(junk.s));
    EXPECT_NE(bad->GetLastStatus(), Ok);
}

TEST(GdiplusTest, PngPixelsAndLockBitsConvertAlpha) {
    Stream s(PngOf(2, 1, {0xFFFF0000, 0x80400000}));  // opaque red, half-transparent red (premultiplied)
    Bitmap png(s.s);
    ASSERT_EQ(png.GetLastStatus(), Ok);
    EXPECT_EQ(PixelAt(png, 0, 0), 0xFFFF0000u);
    ARGB half = PixelAt(png, 1, 0);
    EXPECT_EQ(half >> 24, 0x80u);
    // Undoing the premultiplication gives 0x40 * 255 / 0x80 = 127.5, which may round to 127 or
    // 128, hence the tolerance of 1.
    EXPECT_NEAR(static_cast<int>((half >> 16) & 0xFF), 0x80, 1);

    BitmapData data;
    ASSERT_EQ(png.LockBits(nullptr, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppARGB, &data), Ok);
    // A bitmap takes one lock at a time. The refused call is given the same data, whose Scan0 is
    // used next, so it must leave the first lock's values alone.
    EXPECT_EQ(png.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), WrongState);
    auto* px = static_cast<uint32_t*>(data.Scan0);
    EXPECT_EQ(px[1] >> 24, 0x80u);
    // The write must show up in the bitmap once UnlockBits has returned, which the PixelAt check
    // confirms.
    px[0] = 0xFF00FF00;
    ASSERT_EQ(png.UnlockBits(&data), Ok);
    EXPECT_EQ(PixelAt(png, 0, 0), 0xFF00FF00u);

    // The rectangle starts at x = 1 and is 5 wide, so it ends at 6 in an image 2 wide. It has to
    // be rejected, not trimmed.
    Rect outside(1, 0, 5, 1);
    EXPECT_EQ(png.LockBits(&outside, ImageLockModeRead, PixelFormat32bppARGB, &data), InvalidParameter);
}

TEST(GdiplusTest, BitmapFromIconKeepsItsAlpha) {
    // Straight alpha: blue 0xFF with alpha 0x80 could not occur in premultiplied pixels. The
    // tolerance of 1 below allows for rounding on the way through premultiplied storage.
    const uint32_t pixels[] = {0xFFFF0000u, 0x800000FFu};
    HICON icon = vireola::ui::CreateIconFromPixels(2, 1, pixels);
    std::unique_ptr<Bitmap> b(Bitmap::FromHICON(icon));
    ASSERT_EQ(b->GetLastStatus(), Ok);
    EXPECT_EQ(b->GetWidth(), 2u);
    EXPECT_EQ(PixelAt(*b, 0, 0), 0xFFFF0000u);
    ARGB half = PixelAt(*b, 1, 0);
    EXPECT_EQ(half >> 24, 0x80u);
    EXPECT_NEAR(static_cast<int>(half & 0xFF), 0xFF, 1);
    DestroyIcon(icon);
    // The handle is already destroyed here, so the call must report a failure through the returned
    // bitmap.
    std::unique_ptr<Bitmap> none(Bitmap::FromHICON(icon));
    EXPECT_NE(none->GetLastStatus(), Ok);
}

// A 2x1 24-bit bottom-up BMP: blue, then green (rows padded to 4 bytes).
std::vector<uint8_t> TinyBmp() {
    // The sizes must agree: 14 bytes of file header and 40 of info header put the pixels at offset
    // 54, and one row of 2 * 3 = 6 bytes padded to 8 makes 62 in total.
    std::vector<uint8_t> b = {
        'B',  'M', 62, 0, 0,    0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
        40,   0,   0,  0, 2,    0, 0, 0, 1, 0, 0,  0, 1, 0, 24, 0, 0, 0, 0, 0,
        8,    0,   0,  0, 0,    0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0,  // info header
        0xFF, 0,   0,  0, 0xFF, 0, 0, 0};                                       // B G R, B G R, padding
    return b;
}

TEST(GdiplusTest, DecodesBmpAndPng) {
    // The BMP has no alpha channel, so its pixels must come out with alpha 0xFF. Still images
    // count their single frame as a page, not along time.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        ARGB left, right;
    } cases[] = {{"bmp", TinyBmp(), 0xFF0000FF, 0xFF00FF00},
                 {"png", PngOf(2, 1, {0xFFFF0000, 0xFF00FF00}), 0xFFFF0000, 0xFF00FF00}};
    for (auto& c : cases) {
        Stream s(c.bytes);
        Bitmap b(s.s);
        ASSERT_EQ(b.GetLastStatus(), Ok) << c.name;
        EXPECT_EQ(b.GetFrameCount(&FrameDimensionPage), 1u) << c.name;
        EXPECT_EQ(PixelAt(b, 0, 0), c.left) << c.name;
        EXPECT_EQ(PixelAt(b, 1, 0), c.right) << c.name;
    }
}

TEST(GdiplusTest, WindowPixelsRoundTripThroughPng) {
    WNDCLASSEXW wc{sizeof wc};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"PngWindow";
    RegisterClassExW(&wc);
    HWND h = CreateWindowExW(0, u"PngWindow", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 4, 2, nullptr, nullptr,
                             nullptr, nullptr);
    HDC dc = GetDC(h);
    {
        // The inner scope ends the Graphics before the DC it draws on is released.
        Graphics g(dc);
        SolidBrush red(Color(255, 255, 0, 0));
        g.FillRectangle(&red, 2, 0, 2, 2);
    }
    ReleaseDC(h, dc);
    std::string path = ::testing::TempDir() + "vireola_window.png";
    ASSERT_TRUE(vireola::ui::test::WritePng(h, path));
    Bitmap back(vireola::Utf8ToUtf16(path).c_str());
    ASSERT_EQ(back.GetLastStatus(), Ok);
    EXPECT_EQ(back.GetWidth(), 4u);
    EXPECT_EQ(PixelAt(back, 3, 1), 0xFFFF0000u);
    // The fill covers only x = 2 and 3, and the class has no background brush, so the left half
    // must be written as opaque black, not transparent.
    EXPECT_EQ(PixelAt(back, 0, 0), 0xFF000000u);
    DestroyWindow(h);
    std::remove(path.c_str());
}

TEST(GdiplusTest, RotateFlipMovesPixels) {
    Bitmap b(2, 1);
    b.SetPixel(0, 0, Color(255, 255, 0, 0));
    b.SetPixel(1, 0, Color(255, 0, 0, 255));
    ASSERT_EQ(b.RotateFlip(RotateNoneFlipX), Ok);
    EXPECT_EQ(PixelAt(b, 0, 0), 0xFF0000FFu);
    // The flip has left blue, red. A clockwise quarter turn moves the left pixel to the top, so
    // blue ends above red and 2x1 becomes 1x2.
    ASSERT_EQ(b.RotateFlip(Rotate90FlipNone), Ok);
    EXPECT_EQ(b.GetWidth(), 1u);
    EXPECT_EQ(b.GetHeight(), 2u);
    EXPECT_EQ(PixelAt(b, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(PixelAt(b, 0, 1), 0xFFFF0000u);
}

// Pixels of a bitmap row as letters, for readable expectations.
std::string Row(Bitmap& b, int y, const std::map<ARGB, char>& names) {
    std::string s;
    for (UINT x = 0; x < b.GetWidth(); ++x) {
        auto it = names.find(PixelAt(b, x, y));
        // A colour missing from the map becomes '?', so the string keeps one letter per pixel and
        // a mismatch shows its position.
        s += it == names.end() ? '?' : it->second;
    }
    return s;
}

TEST(GdiplusTest, NearestNeighbourStretchWithTileFlipIsExact) {
    Bitmap src(3, 1);
    src.SetPixel(0, 0, Color(255, 255, 0, 0));
    src.SetPixel(1, 0, Color(255, 0, 255, 0));
    src.SetPixel(2, 0, Color(255, 0, 0, 255));
    std::map<ARGB, char> names{{0xFFFF0000, 'R'}, {0xFF00FF00, 'G'}, {0xFF0000FF, 'B'}, {0, '.'}};
    ImageAttributes attrs;
    attrs.SetWrapMode(WrapModeTileFlipXY, Color(255, 0, 0, 0));
    // With half-pixel offsets, destination pixel i samples at (i + 0.5) * sw / destW from sx. For
    // width 2 over 3 source pixels that is 0.75 and 2.25, so R and B are taken and G is skipped.
    // The last case stretches G alone, and neither neighbour may bleed in.
    struct Case {
        int destW;
        int sx, sw;
        const char* expect;
    } cases[] = {{9, 0, 3, "RRRGGGBBB"}, {4, 1, 2, "GGBB"}, {2, 0, 3, "RB"}, {5, 1, 1, "GGGGG"}};
    for (auto& c : cases) {
        // One spare pixel on each side stays transparent, so drawing outside the destination shows
        // up as a letter instead of '.'.
        Bitmap dst(c.destW + 2, 1);
        Graphics g(&dst);
        g.SetInterpolationMode(InterpolationModeNearestNeighbor);
        g.SetPixelOffsetMode(PixelOffsetModeHalf);
        ASSERT_EQ(g.DrawImage(&src, Rect(1, 0, c.destW, 1), c.sx, 0, c.sw, 1, UnitPixel, &attrs), Ok);
        EXPECT_EQ(Row(dst, 0, names), std::string(".") + c.expect + ".") << c.destW << " " << c.sx;
    }
}

TEST(GdiplusTest, ColorMatrixScalesAlpha) {
    Bitmap src(1, 1);
    src.SetPixel(0, 0, Color(255, 255, 255, 255));
    Bitmap dst(1, 1);
    Graphics g(&dst);
    g.Clear(Color(255, 0, 0, 0));
    ColorMatrix m{};
    // Ones on the diagonal pass each channel through unchanged. Lowering entry [3][3] to 0.5 then
    // scales alpha alone.
    for (int i = 0; i < 5; ++i)
        m.m[i][i] = 1;
    m.m[3][3] = 0.5f;
    ImageAttributes attrs;
    attrs.SetColorMatrix(&m);
    ASSERT_EQ(g.DrawImage(&src, Rect(0, 0, 1, 1), 0, 0, 1, 1, UnitPixel, &attrs), Ok);
    ARGB p = PixelAt(dst, 0, 0);
    // White at half alpha over opaque black gives 255 * 0.5 = 127.5 in each colour channel, while
    // the target itself stays opaque.
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 128, 1);
    EXPECT_EQ(p >> 24, 0xFFu);
}

TEST(GdiplusTest, BrushesPensAndClips) {
    Bitmap b(10, 10);
    Graphics g(&b);
    SolidBrush white(Color(255, 255, 255, 255));
    g.FillRectangle(&white, 0, 0, 10, 10);
    // Clip to the right half, fill everything red, restore the clip.
    Region saved;
    g.GetClip(&saved);
    g.SetClip(Rect(5, 0, 5, 10), CombineModeIntersect);
    SolidBrush red(Color(255, 255, 0, 0));
    g.FillRectangle(&red, 0, 0, 10, 10);
    // The clip has to be restored before the pen test below, whose rectangle lies at x = 1 to 4,
    // outside the right half.
    g.SetClip(&saved);
    EXPECT_EQ(PixelAt(b, 4, 5), 0xFFFFFFFFu);
    EXPECT_EQ(PixelAt(b, 5, 5), 0xFFFF0000u);

    // A pie from twelve o'clock sweeping 90 degrees covers only the top-right quarter.
    Bitmap pie(20, 20);
    Graphics pg(&pie);
    GraphicsPath path;
    // Angles run clockwise from three o'clock, so -90 is twelve o'clock and the sweep ends at
    // three. The centre is (10, 10): (14, 5) lies in the quarter, (5, 5) to its left and (14, 14)
    // below it.
    path.AddPie(0, 0, 20, 20, -90, 90);
    pg.SetClip(&path);
    SolidBrush blue(Color(255, 0, 0, 255));
    pg.FillRectangle(&blue, 0, 0, 20, 20);
    EXPECT_EQ(PixelAt(pie, 14, 5), 0xFF0000FFu);
    EXPECT_EQ(PixelAt(pie, 5, 5), 0u);
    EXPECT_EQ(PixelAt(pie, 14, 14), 0u);

    // A one-pixel pen on whole coordinates covers the pixels it names.
    Pen pen(Color(255, 0, 0, 0), 1);
    // The right and bottom edges are drawn at 1 + 3 = 4, so a width of 3 touches four pixels, 1 to
    // 4. Pixel (2, 2) is inside the outline and stays white.
    g.DrawRectangle(&pen, 1, 1, 3, 3);
    EXPECT_EQ(PixelAt(b, 1, 1), 0xFF000000u);
    EXPECT_EQ(PixelAt(b, 4, 4), 0xFF000000u);
    EXPECT_EQ(PixelAt(b, 2, 2), 0xFFFFFFFFu);

    // A vertical gradient runs from the first colour at the top to the second at the bottom.
    Bitmap grad(1, 10);
    Graphics gg(&grad);
    LinearGradientBrush lg(Rect(0, 0, 1, 10), Color(255, 255, 0, 0), Color(255, 0, 0, 255),
                           LinearGradientModeVertical);
    gg.FillRectangle(&lg, 0, 0, 1, 10);
    // Sampled at its centre, the first of ten rows is 5% along, which leaves red at about 242; the
    // limit 0xE0 (224) leaves some slack. Blue in the last row mirrors this.
    EXPECT_GT((PixelAt(grad, 0, 0) >> 16) & 0xFF, 0xE0u);
    EXPECT_GT(PixelAt(grad, 0, 9) & 0xFF, 0xE0u);

    // A texture brush tiles from its origin.
    Bitmap tile(2, 1);
    tile.SetPixel(0, 0, Color(255, 255, 0, 0));
    tile.SetPixel(1, 0, Color(255, 0, 255, 0));
    TextureBrush tb(&tile, WrapModeTile);
    // Moving the origin to x = 1 puts R at 1 and G at 2. Pixel 0 belongs to the tile before and
    // shows its second half, G.
    tb.TranslateTransform(1, 0);
    Bitmap tiled(4, 1);
    Graphics tg(&tiled);
    tg.FillRectangle(&tb, 0, 0, 4, 1);
    EXPECT_EQ(Row(tiled, 0, {{0xFFFF0000, 'R'}, {0xFF00FF00, 'G'}}), "GRGR");
}

TEST(GdiplusTest, GraphicsOnAnHdcDrawsIntoTheDc) {
    BITMAPINFO bi{};
    // The negative height makes the rows run from the top down, so pixel (x, y) is at px[y * 4 +
    // x].
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, dib);
    SetViewportOrgEx(dc, 1, 1, nullptr);  // GDI+ draws in the DC's logical coordinates
    // The clip is in logical coordinates too: -1 up to 1 becomes device 0 up to 2. The fill starts
    // at device (1, 1), so that is the only pixel both cover.
    IntersectClipRect(dc, -1, -1, 1, 1);
    {
        // The Graphics is gone before the bits are read directly.
        Graphics g(dc);
        SolidBrush green(Color(255, 0, 255, 0));
        ASSERT_EQ(g.FillRectangle(&green, 0, 0, 3, 3), Ok);
    }
    auto* px = static_cast<uint32_t*>(bits);
    EXPECT_EQ(px[1 * 4 + 1], 0xFF00FF00u);
    EXPECT_EQ(px[2 * 4 + 2], 0u);  // outside the DC's clip
    // The DIB has to be deselected before it is deleted, as GDI does not delete a bitmap still
    // selected into a DC.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(dib);
}

TEST(GdiplusTest, StringsMeasureAndTrim) {
    Font font(u"Tahoma", 12, FontStyleRegular, UnitPixel);
    ASSERT_EQ(font.GetLastStatus(), Ok);
    Bitmap b(100, 20);
    Graphics g(&b);
    RectF shortBox, longBox;
    ASSERT_EQ(g.MeasureString(u"abc", -1, &font, PointF(0, 0), &shortBox), Ok);
    g.MeasureString(u"abcabcabc", -1, &font, PointF(0, 0), &longBox);
    EXPECT_GT(shortBox.Width, 0);
    // The text is three times as long, but the test asks only for more than twice the width, since
    // the measured box may include padding that does not grow with the text.
    EXPECT_GT(longBox.Width, shortBox.Width * 2);
    EXPECT_NEAR(shortBox.Height, longBox.Height, 0.5);

    // Trimmed text in a narrow box never paints past it, even without clipping.
    StringFormat fmt(StringFormatFlagsNoWrap | StringFormatFlagsNoClip);
    // Clipping and wrapping are both off, so the ellipsis trimming alone has to keep the text
    // within the 40-pixel box.
    fmt.SetTrimming(StringTrimmingEllipsisCharacter);
    fmt.SetLineAlignment(StringAlignmentCenter);
    SolidBrush black(Color(255, 0, 0, 0));
    ASSERT_EQ(g.DrawString(u"a long text that cannot fit", -1, &font, RectF(0, 0, 40, 20), &fmt, &black), Ok);
    int inside = 0, outside = 0;
    for (int x = 0; x < 100; ++x) {
        for (int y = 0; y < 20; ++y) {
            Color c;
            b.GetPixel(x, y, &c);
            // Nothing else has been drawn on b, as MeasureString does not paint, so nonzero alpha
            // marks a pixel of the text.
            if (c.GetA())
                (x < 40 ? inside : outside)++;
        }
    }
    // Without this check, drawing nothing at all would pass the test for paint outside the box.
    EXPECT_GT(inside, 10);
    EXPECT_EQ(outside, 0);

    // A negative height asks for the em size rather than the cell height, so -11 must come back as
    // a size of exactly 11.
    HFONT hf = CreateFontW(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Tahoma");
    Font fromGdi(static_cast<HDC>(nullptr), hf);
    EXPECT_EQ(fromGdi.GetSize(), 11.0f);
    EXPECT_EQ(fromGdi.GetStyle(), FontStyleBold);
    DeleteObject(hf);
}

}  // namespace
