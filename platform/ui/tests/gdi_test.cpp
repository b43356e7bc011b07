#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/ui/tests/ui_test_support.h"

using namespace uitest;
namespace uit = vireola::ui::test;

namespace {

// A memory DC over a fresh 32-bit DIB section, with its pixels at hand.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    HGDIOBJ old = nullptr;
    uint32_t* bits = nullptr;
    int w, h;
    bool bottomUp;

    Canvas(int width, int height, bool bottom = false, uint32_t fill = 0)
        : w(width), h(height), bottomUp(bottom) {
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, bottom ? h : -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* p = nullptr;
        bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint32_t*>(p);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bmp);
        std::fill_n(bits, w * h, fill);
    }
    ~Canvas() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bmp);
    }
    // Pixel at image row y (top = 0), whatever the memory order.
    uint32_t& At(int x, int y) { return bits[(bottomUp ? h - 1 - y : y) * w + x]; }
    std::string Row(int y, std::map<uint32_t, char> names) {
        std::string s;
        for (int x = 0; x < w; ++x)
            s += names.count(At(x, y)) ? names[At(x, y)] : '?';
        return s;
    }
};

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00, kWhite = 0xFFFFFFFF;

void Fill(HDC dc, RECT rc, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &rc, b);
    DeleteObject(b);
}

TEST(GdiTest, FillsLandOnTheRightPixelsInBothDibOrders) {
    for (bool bottomUp : {false, true}) {
        Canvas c(4, 3, bottomUp);
        Fill(c.dc, {1, 0, 3, 1}, RGB(255, 0, 0));
        EXPECT_EQ(c.Row(0, {{0, '.'}, {kRed, 'R'}}), ".RR.") << bottomUp;
        EXPECT_EQ(c.Row(1, {{0, '.'}, {kRed, 'R'}}), "....") << bottomUp;
        // Memory layout: a bottom-up DIB keeps image row 0 last.
        EXPECT_EQ(c.bits[(bottomUp ? 2 : 0) * 4 + 1], kRed);
        EXPECT_EQ(GetPixel(c.dc, 1, 0), RGB(255, 0, 0));
        EXPECT_EQ(GetPixel(c.dc, 9, 9), CLR_INVALID);
        DIBSECTION ds;
        ASSERT_EQ(GetObjectW(c.bmp, sizeof ds, &ds), static_cast<int>(sizeof ds));
        EXPECT_EQ(ds.dsBm.bmBits, c.bits);
        EXPECT_EQ(ds.dsBmih.biHeight, bottomUp ? 3 : -3);
    }
}

TEST(GdiTest, ViewportOriginAndSaveRestore) {
    Canvas c(4, 4);
    SetViewportOrgEx(c.dc, -10, -10, nullptr);
    int saved = SaveDC(c.dc);
    OffsetViewportOrgEx(c.dc, 1, 1, nullptr);
    Fill(c.dc, {10, 10, 11, 11}, RGB(0, 255, 0));
    EXPECT_EQ(c.At(1, 1), kGreen);
    RestoreDC(c.dc, saved);
    Fill(c.dc, {10, 10, 11, 11}, RGB(0, 0, 255));
    EXPECT_EQ(c.At(0, 0), kBlue);
    EXPECT_FALSE(RestoreDC(c.dc, 5));
}

TEST(GdiTest, ClipRegionAnswersAndLimitsDrawing) {
    Canvas c(6, 1);
    HRGN probe = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetClipRgn(c.dc, probe), 0);  // "no clip region"
    RECT box;
    EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 6);

    int saved = SaveDC(c.dc);
    EXPECT_EQ(IntersectClipRect(c.dc, 1, 0, 5, 1), SIMPLEREGION);
    EXPECT_EQ(ExcludeClipRect(c.dc, 2, 0, 3, 1), COMPLEXREGION);
    ASSERT_EQ(GetClipRgn(c.dc, probe), 1);
    RECT rb;
    GetRgnBox(probe, &rb);
    EXPECT_EQ(rb.left, 1);
    EXPECT_EQ(rb.right, 5);
    Fill(c.dc, {0, 0, 6, 1}, RGB(255, 0, 0));
    EXPECT_EQ(c.Row(0, {{0, '.'}, {kRed, 'R'}}), ".R.RR.");
    RestoreDC(c.dc, saved);
    EXPECT_EQ(GetClipRgn(c.dc, probe), 0);

    // Clip regions are in device coordinates; the clip box answers in logical ones.
    HRGN r = CreateRectRgn(0, 0, 2, 1);
    SelectClipRgn(c.dc, r);
    SetViewportOrgEx(c.dc, 1, 0, nullptr);
    GetClipBox(c.dc, &box);
    EXPECT_EQ(box.left, -1);
    EXPECT_EQ(box.right, 1);
    SelectClipRgn(c.dc, nullptr);
    EXPECT_EQ(GetClipRgn(c.dc, probe), 0);
    ExtSelectClipRgn(c.dc, r, RGN_DIFF);  // with no clip, the whole surface is the base
    GetClipRgn(c.dc, probe);
    EXPECT_FALSE(PtInRegion(probe, 1, 0));
    EXPECT_TRUE(PtInRegion(probe, 2, 0));
    DeleteObject(r);
    DeleteObject(probe);
}

TEST(GdiTest, RegionsCombineIntoExactRectangleLists) {
    HRGN a = CreateRectRgn(0, 0, 10, 10);
    HRGN b = CreateRectRgn(5, 5, 15, 15);
    HRGN out = CreateRectRgn(0, 0, 0, 0);
    struct Case {
        int mode;
        int type;
        int area;
    } cases[] = {{RGN_AND, SIMPLEREGION, 25},
                 {RGN_OR, COMPLEXREGION, 175},
                 {RGN_DIFF, COMPLEXREGION, 75},
                 {RGN_XOR, COMPLEXREGION, 150},
                 {RGN_COPY, SIMPLEREGION, 100}};
    for (auto& c : cases) {
        EXPECT_EQ(CombineRgn(out, a, b, c.mode), c.type) << c.mode;
        DWORD size = GetRegionData(out, 0, nullptr);
        std::vector<char> buf(size);
        auto* data = reinterpret_cast<RGNDATA*>(buf.data());
        ASSERT_EQ(GetRegionData(out, size, data), size);
        auto* rects = reinterpret_cast<RECT*>(data->Buffer);
        int area = 0;
        for (DWORD i = 0; i < data->rdh.nCount; ++i) {
            area += (rects[i].right - rects[i].left) * (rects[i].bottom - rects[i].top);
        }
        EXPECT_EQ(area, c.area) << c.mode;  // disjoint rectangles: areas add up exactly
    }
    EXPECT_EQ(CombineRgn(out, a, nullptr, RGN_AND), ERROR);
    OffsetRgn(a, 100, 0);
    EXPECT_TRUE(PtInRegion(a, 100, 0));
    EXPECT_FALSE(PtInRegion(a, 110, 0));
    RECT probe{105, 9, 200, 30};
    EXPECT_TRUE(RectInRegion(a, &probe));
    HRGN round = CreateRoundRectRgn(0, 0, 20, 20, 10, 10);
    EXPECT_FALSE(PtInRegion(round, 0, 0));
    EXPECT_TRUE(PtInRegion(round, 10, 0));
    for (HRGN r : {a, b, out, round})
        EXPECT_TRUE(DeleteObject(r));
    EXPECT_FALSE(DeleteObject(a));  // stale
}

TEST(GdiTest, BlitRasterOperations) {
    struct Case {
        DWORD rop;
        uint32_t expect;
    } cases[] = {{SRCCOPY, 0xFF00FF00},   {SRCPAINT, 0xFF00FFF0},   {SRCAND, 0xFF000000},
                 {SRCINVERT, 0x0000FFF0}, {NOTSRCCOPY, 0x00FF00FF}, {BLACKNESS, 0},
                 {WHITENESS, 0xFFFFFFFF}};
    for (auto& c : cases) {
        Canvas src(1, 1, false, 0xFF00FF00), dst(1, 1, false, 0xFF0000F0);
        EXPECT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, c.rop));
        EXPECT_EQ(dst.At(0, 0), c.expect) << std::hex << c.rop;
    }
    // Overlapping copy within one surface reads the source before writing.
    Canvas c(4, 1);
    c.At(0, 0) = 1;
    c.At(1, 0) = 2;
    c.At(2, 0) = 3;
    BitBlt(c.dc, 1, 0, 3, 1, c.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(c.At(3, 0), 3u);
    EXPECT_EQ(c.At(1, 0), 1u);
    // The same for rows, either way, top-down and bottom-up surfaces alike.
    struct Shift {
        int dy, sy;
        std::vector<uint32_t> expect;
    } shifts[] = {{1, 0, {1, 1, 2, 3}}, {0, 1, {2, 3, 4, 4}}};
    for (bool bottomUp : {false, true}) {
        for (const Shift& sh : shifts) {
            Canvas rows(1, 4, bottomUp);
            for (int y = 0; y < 4; ++y)
                rows.At(0, y) = static_cast<uint32_t>(y + 1);
            BitBlt(rows.dc, 0, sh.dy, 1, 3, rows.dc, 0, sh.sy, SRCCOPY);
            for (int y = 0; y < 4; ++y)
                EXPECT_EQ(rows.At(0, y), sh.expect[static_cast<size_t>(y)])
                    << bottomUp << " " << sh.dy << " " << y;
        }
    }
    // Pixels whose source lies outside the source surface keep theirs.
    Canvas small(2, 1, false, 0xFF00FF00), wide(4, 2, false, 0xFF0000F0);
    EXPECT_TRUE(BitBlt(wide.dc, 1, 0, 3, 2, small.dc, 1, 0, SRCCOPY));
    EXPECT_EQ(wide.At(0, 0), 0xFF0000F0u);
    EXPECT_EQ(wide.At(1, 0), 0xFF00FF00u);
    EXPECT_EQ(wide.At(2, 0), 0xFF0000F0u);
    EXPECT_EQ(wide.At(1, 1), 0xFF0000F0u);
}

TEST(GdiTest, StretchIsNearestNeighbour) {
    Canvas src(3, 1);
    src.At(0, 0) = kRed;
    src.At(1, 0) = kGreen;
    src.At(2, 0) = kBlue;
    std::map<uint32_t, char> names{{kRed, 'R'}, {kGreen, 'G'}, {kBlue, 'B'}, {0, '.'}};
    struct Case {
        int w;
        int xs, ws;
        const char* expect;
    } cases[] = {{6, 0, 3, "RRGGBB"}, {2, 0, 3, "RB"}, {3, 2, -3, "BGR"}, {5, 1, 1, "GGGGG"}};
    for (auto& c : cases) {
        Canvas dst(c.w, 1);
        ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, c.w, 1, src.dc, c.xs + (c.ws < 0 ? 1 : 0), 0, c.ws, 1, SRCCOPY));
        EXPECT_EQ(dst.Row(0, names), c.expect) << c.w << " " << c.ws;
    }
}

TEST(GdiTest, AlphaBlendAndTransparentBlt) {
    Canvas dst(2, 1, false, kWhite);
    Canvas src(2, 1);
    src.At(0, 0) = 0x80800000;  // premultiplied half-transparent red
    src.At(1, 0) = 0x00000000;  // fully transparent
    BLENDFUNCTION perPixel{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, perPixel));
    EXPECT_EQ(dst.At(0, 0) & 0xFFFFFF, 0xFF7F7Fu);
    EXPECT_EQ(dst.At(1, 0), kWhite);

    Canvas dst2(1, 1, false, 0xFF000000);
    Canvas opaque(1, 1, false, 0xFFFFFFFF);
    BLENDFUNCTION constant{AC_SRC_OVER, 0, 128, 0};
    AlphaBlend(dst2.dc, 0, 0, 1, 1, opaque.dc, 0, 0, 1, 1, constant);
    EXPECT_EQ(dst2.At(0, 0) & 0xFF, 0x80u);
    EXPECT_FALSE(AlphaBlend(dst2.dc, 0, 0, 1, 1, opaque.dc, 0, 0, 2, 1, constant));  // source out of bounds

    Canvas keyed(2, 1);
    keyed.At(0, 0) = 0xFFFF00FF;  // the key colour (magenta) is skipped
    keyed.At(1, 0) = kGreen;
    Canvas dst3(2, 1, false, kBlue);
    TransparentBlt(dst3.dc, 0, 0, 2, 1, keyed.dc, 0, 0, 2, 1, RGB(255, 0, 255));
    EXPECT_EQ(dst3.At(0, 0), kBlue);
    EXPECT_EQ(dst3.At(1, 0), kGreen);
}

TEST(GdiTest, GradientFillRuns) {
    Canvas c(1, 4);
    TRIVERTEX v[2] = {{0, 0, 0xFF00, 0, 0, 0xFF00}, {1, 4, 0, 0, 0xFF00, 0xFF00}};
    GRADIENT_RECT r{0, 1};
    ASSERT_TRUE(GradientFill(c.dc, v, 2, &r, 1, GRADIENT_FILL_RECT_V));
    EXPECT_EQ(c.At(0, 0), kRed);
    EXPECT_GT(c.At(0, 3) & 0xFF, 0xA0u);
    EXPECT_LT((c.At(0, 3) >> 16) & 0xFF, 0x60u);
    GRADIENT_RECT bad{0, 7};
    EXPECT_FALSE(GradientFill(c.dc, v, 2, &bad, 1, GRADIENT_FILL_RECT_V));
}

TEST(GdiTest, ObjectLifetimeRules) {
    Canvas c(2, 2);
    EXPECT_FALSE(DeleteObject(c.bmp));  // selected
    HBITMAP other = CreateCompatibleBitmap(c.dc, 2, 2);
    HDC second = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(second, c.bmp), nullptr);  // one DC at a time
    EXPECT_NE(SelectObject(second, other), nullptr);
    DeleteDC(second);
    EXPECT_TRUE(DeleteObject(other));
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));  // stock objects survive
    EXPECT_NE(GetObjectType(GetStockObject(WHITE_BRUSH)), 0u);
    LOGFONTW lf;
    ASSERT_EQ(GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf), static_cast<int>(sizeof lf));
    EXPECT_EQ(lf.lfHeight, -11);
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 100000, 10, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits;
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);  // oversized
    bi.bmiHeader.biWidth = 10;
    bi.bmiHeader.biBitCount = 24;
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    HDC dead = CreateCompatibleDC(nullptr);
    DeleteDC(dead);
    RECT rc{0, 0, 1, 1};
    EXPECT_EQ(FillRect(dead, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
}

TEST(GdiTest, ShapesUseBrushAndPen) {
    Canvas c(10, 10, false, kWhite);
    SelectObject(c.dc, GetStockObject(BLACK_PEN));
    SelectObject(c.dc, GetStockObject(NULL_BRUSH));
    Rectangle(c.dc, 0, 0, 10, 10);
    EXPECT_EQ(c.At(0, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(c.At(9, 9) & 0xFFFFFF, 0u);
    EXPECT_EQ(c.At(5, 5), kWhite);
    MoveToEx(c.dc, 2, 5, nullptr);
    LineTo(c.dc, 6, 5);
    EXPECT_EQ(c.At(2, 5) & 0xFFFFFF, 0u);
    EXPECT_EQ(c.At(5, 5) & 0xFFFFFF, 0u);
    EXPECT_EQ(c.At(6, 5), kWhite);  // the end point is not drawn
    Canvas e(20, 20, false, kWhite);
    SelectObject(e.dc, GetStockObject(BLACK_BRUSH));
    Ellipse(e.dc, 0, 0, 20, 20);
    EXPECT_EQ(e.At(10, 10) & 0xFFFFFF, 0u);
    EXPECT_EQ(e.At(0, 0), kWhite);
}

TEST(GdiTest, TextMeasuresAndStaysInsideItsRectangle) {
    Canvas c(200, 40, false, kWhite);
    HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Tahoma");
    SelectObject(c.dc, font);
    TEXTMETRICW tm;
    ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
    EXPECT_GT(tm.tmHeight, 10);
    SIZE s1, s2;
    GetTextExtentPoint32W(c.dc, u"abc", 3, &s1);
    GetTextExtentPoint32W(c.dc, u"abcabc", 6, &s2);
    EXPECT_GT(s1.cx, 0);
    EXPECT_GT(s2.cx, s1.cx);
    RECT calc{0, 0, 0, 0};
    int h = DrawTextW(c.dc, u"&File", -1, &calc, DT_SINGLELINE | DT_CALCRECT);
    EXPECT_EQ(h, calc.bottom);
    RECT plain{0, 0, 0, 0};
    DrawTextW(c.dc, u"File", -1, &plain, DT_SINGLELINE | DT_CALCRECT);
    EXPECT_EQ(calc.right, plain.right);  // the prefix mark takes no room

    // A long text with an end ellipsis stays within its box even unclipped.
    SetBkMode(c.dc, TRANSPARENT);
    SetTextColor(c.dc, RGB(0, 0, 0));
    RECT box{10, 10, 60, 30};
    DrawTextW(c.dc, u"a rather long line of words that will not fit", -1, &box,
              DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOCLIP);
    int inside = 0, outside = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 200; ++x) {
            if (c.At(x, y) == kWhite)
                continue;
            POINT p{x, y};
            (PtInRect(&box, p) ? inside : outside)++;
        }
    }
    EXPECT_GT(inside, 10);
    EXPECT_EQ(outside, 0);
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

// Fonts a thread makes before its first text are loaded on another thread, into the font map the
// thread then draws with; what it makes later is not handed over.
TEST(GdiTest, FontsMadeBeforeTheFirstTextAreLoadedElsewhereIntoTheMapTheThreadDrawsWith) {
    // A thread of its own: it has laid no text out yet (and the test can run twice in one process).
    std::thread owner([] {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<LONG> warmed;
        std::thread::id warmer;
        PangoFontMap* warmMap = nullptr;
        vireola::ui::PrepareFonts([&](const LOGFONTW& lf) {
            SIZE unused;
            Canvas c(40, 20);
            HFONT font = CreateFontIndirectW(&lf);
            SelectObject(c.dc, font);
            GetTextExtentPoint32W(c.dc, u"Ag", 2, &unused);
            SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
            DeleteObject(font);
            std::lock_guard<std::mutex> hold(lock);
            warmed.push_back(lf.lfHeight);
            warmer = std::this_thread::get_id();
            warmMap = pango_cairo_font_map_get_default();
            changed.notify_all();
        });
        HFONT a = CreateFontW(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Tahoma");
        HFONT b = CreateFontW(-17, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Tahoma");
        {
            std::unique_lock<std::mutex> hold(lock);
            ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(60), [&] { return warmed.size() == 2; }));
        }
        Canvas c(100, 30, false, kWhite);
        SelectObject(c.dc, b);
        SIZE size;
        ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"abc", 3, &size));
        EXPECT_GT(size.cx, 0);
        HFONT later = CreateFontW(-21, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Tahoma");
        SelectObject(c.dc, later);
        ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"abc", 3, &size));

        std::lock_guard<std::mutex> hold(lock);
        EXPECT_EQ(warmed, (std::vector<LONG>{-13, -17}));
        EXPECT_NE(warmer, std::this_thread::get_id());
        EXPECT_EQ(pango_cairo_font_map_get_default(), warmMap);
        SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
        for (HFONT f : {a, b, later})
            DeleteObject(f);
    });
    owner.join();
}

// Laid-out texts are kept for drawing them again: the same text in another font, alignment or width
// must not come out as the kept one, and a text drawn again must come out as it did the first time.
TEST(GdiTest, TextDrawnAgainOrDrawnOtherwiseShowsAsDrawnAnew) {
    const auto draw = [](const char16_t* text, UINT format, int weight, RECT box) {
        auto c = std::make_unique<Canvas>(200, 30, false, kWhite);
        HFONT font = CreateFontW(-12, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Tahoma");
        HGDIOBJ old = SelectObject(c->dc, font);
        SetBkMode(c->dc, TRANSPARENT);
        DrawTextW(c->dc, text, -1, &box, format | DT_SINGLELINE);
        SelectObject(c->dc, old);
        DeleteObject(font);
        return c;
    };
    // The columns from the leftmost to the rightmost drawn pixel.
    const auto inked = [](const Canvas& c) {
        std::pair<int, int> span{c.w, -1};
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                if (c.bits[y * c.w + x] != kWhite)
                    span = {std::min(span.first, x), std::max(span.second, x)};
        return span;
    };
    const char16_t* text = u"Lines of a song";
    const RECT wide{0, 0, 200, 30}, narrow{0, 0, 50, 30};
    const auto left = draw(text, DT_LEFT, FW_NORMAL, wide);
    const auto again = draw(text, DT_LEFT, FW_NORMAL, wide);
    EXPECT_EQ(std::memcmp(left->bits, again->bits, 200 * 30 * 4), 0);
    const auto right = draw(text, DT_RIGHT, FW_NORMAL, wide);
    EXPECT_GT(inked(*right).first, inked(*left).first);
    const auto bold = draw(text, DT_LEFT, FW_BOLD, wide);
    EXPECT_GT(inked(*bold).second, inked(*left).second);
    const auto cut = draw(text, DT_LEFT | DT_END_ELLIPSIS, FW_NORMAL, narrow);
    EXPECT_LT(inked(*cut).second, 50);
    const auto whole = draw(text, DT_LEFT | DT_NOCLIP, FW_NORMAL, narrow);
    EXPECT_GT(inked(*whole).second, 50);
}

class WindowDrawTest : public UiTest {};

TEST_F(WindowDrawTest, WindowDcClipsToVisibleAreaAndChildren) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 40, 20);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 0, 10, 10, top);
    Pump();
    HDC cdc = GetDC(child);
    Fill(cdc, {-100, -100, 100, 100}, RGB(0, 255, 0));  // cannot leave the child
    ReleaseDC(child, cdc);
    HDC pdc = GetDC(top);
    Fill(pdc, {0, 0, 40, 20}, RGB(255, 0, 0));  // WS_CLIPCHILDREN keeps the child intact
    ReleaseDC(top, pdc);
    EXPECT_EQ(uit::ClientPixel(top, 5, 5), kRed);
    EXPECT_EQ(uit::ClientPixel(top, 15, 5), kGreen);
    EXPECT_EQ(uit::ClientPixel(top, 15, 15), kRed);
    EXPECT_EQ(uit::ClientPixel(child, 0, 0), kGreen);
    ShowWindow(child, SW_HIDE);
    HDC hidden = GetDC(child);
    RECT box;
    EXPECT_EQ(GetClipBox(hidden, &box), NULLREGION);
    ReleaseDC(child, hidden);
}

TEST_F(WindowDrawTest, PaintDcIsLimitedToTheUpdateRegion) {
    HWND h = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 20, 10);
    HDC dc = GetDC(h);
    Fill(dc, {0, 0, 20, 10}, RGB(0, 0, 255));
    ReleaseDC(h, dc);
    ValidateRect(h, nullptr);
    RECT a{0, 0, 2, 2}, b{10, 5, 12, 7};
    InvalidateRect(h, &a, FALSE);
    InvalidateRect(h, &b, FALSE);
    PAINTSTRUCT ps;
    HDC pdc = BeginPaint(h, &ps);
    HRGN clip = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetClipRgn(pdc, clip), 0);  // the update region is not the application's clip region
    RECT box;
    EXPECT_EQ(GetClipBox(pdc, &box), COMPLEXREGION);
    Fill(pdc, {0, 0, 20, 10}, RGB(255, 0, 0));
    EndPaint(h, &ps);
    DeleteObject(clip);
    EXPECT_EQ(uit::ClientPixel(h, 1, 1), kRed);
    EXPECT_EQ(uit::ClientPixel(h, 11, 6), kRed);
    EXPECT_EQ(uit::ClientPixel(h, 5, 5), kBlue);
    EXPECT_EQ(uit::ClientPixel(h, 12, 7), kBlue);
}

// A layered window updated again takes every changed pixel, wherever in its rows the changes lie
// (the update copies only the span between a row's first and last change).
TEST_F(WindowDrawTest, LayeredWindowUpdatesTakeEveryChangedPixel) {
    constexpr int kW = 100, kH = 3;
    HWND layered = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, kW, kH, nullptr, WS_EX_LAYERED);
    Canvas src(kW, kH, false, 0xFF102030);
    POINT from{0, 0};
    SIZE size{kW, kH};
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ASSERT_TRUE(UpdateLayeredWindow(layered, nullptr, nullptr, &size, src.dc, &from, 0, &bf, ULW_ALPHA));
    const std::vector<std::vector<int>> changes{{0},     {kW - 1},         {31, 32},
                                                {5, 97}, {64, 65, 66, 70}, {1, 33, 63}};
    uint32_t colour = 0xFF000000;
    for (const auto& columns : changes) {
        colour += 0x010203;
        for (int x : columns)
            src.bits[kW + x] = colour;  // the middle row
        ASSERT_TRUE(UpdateLayeredWindow(layered, nullptr, nullptr, &size, src.dc, &from, 0, &bf, ULW_ALPHA));
        int w = 0, h = 0;
        const std::vector<uint32_t> shown = uit::ClientPixels(layered, &w, &h);
        ASSERT_EQ(w, kW);
        for (int i = 0; i < kW * kH; ++i)
            ASSERT_EQ(shown[i], src.bits[i])
                << "pixel " << i % kW << "," << i / kW << " after changing " << columns[0];
    }
}

// A layered window given its own place and size at each update (as an animation's frames do) is not
// moved: no position messages; given another place, it moves there.
TEST_F(WindowDrawTest, ALayeredWindowUpdatedInPlaceIsNotMoved) {
    HWND layered = MakeWindow(WS_POPUP | WS_VISIBLE, 10, 20, 30, 4, nullptr, WS_EX_LAYERED);
    Canvas src(30, 4, false, 0xFF102030);
    POINT from{0, 0}, here{10, 20}, there{15, 25};
    SIZE size{30, 4};
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    TheLog().Watch({WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED});
    ASSERT_TRUE(UpdateLayeredWindow(layered, nullptr, &here, &size, src.dc, &from, 0, &bf, ULW_ALPHA));
    EXPECT_TRUE(TheLog().Messages(layered).empty());
    ASSERT_TRUE(UpdateLayeredWindow(layered, nullptr, &there, &size, src.dc, &from, 0, &bf, ULW_ALPHA));
    EXPECT_EQ(TheLog().Messages(layered), (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED}));
    RECT rc{};
    GetWindowRect(layered, &rc);
    EXPECT_EQ(rc.left, 15);
    EXPECT_EQ(rc.top, 25);
}

TEST_F(WindowDrawTest, LayeredWindowsAndRegionsCompose) {
    HWND back = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    HDC dc = GetDC(back);
    Fill(dc, {0, 0, 10, 10}, RGB(0, 0, 255));
    ReleaseDC(back, dc);

    HWND layered = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, WS_EX_LAYERED);
    Canvas src(10, 10, false, 0x80800000);  // premultiplied half red
    POINT at{0, 0}, from{0, 0};
    SIZE size{10, 10};
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ASSERT_TRUE(UpdateLayeredWindow(layered, nullptr, &at, &size, src.dc, &from, 0, &bf, ULW_ALPHA));
    int w, h;
    auto screen = uit::ComposeScreen(&w, &h);
    EXPECT_EQ(screen[5 * w + 5] & 0xFFFFFF, 0x80007Fu);  // red over blue at half

    HWND keyed = MakeWindow(WS_POPUP | WS_VISIBLE, 20, 0, 10, 10, nullptr, WS_EX_LAYERED);
    ASSERT_TRUE(SetLayeredWindowAttributes(keyed, RGB(255, 0, 255), 0, LWA_COLORKEY));
    dc = GetDC(keyed);
    Fill(dc, {0, 0, 10, 10}, RGB(255, 0, 255));
    Fill(dc, {0, 0, 5, 10}, RGB(0, 255, 0));
    ReleaseDC(keyed, dc);
    HWND round = MakeWindow(WS_POPUP | WS_VISIBLE, 40, 0, 20, 20);
    dc = GetDC(round);
    Fill(dc, {0, 0, 20, 20}, RGB(255, 255, 255));
    ReleaseDC(round, dc);
    SetWindowRgn(round, CreateRoundRectRgn(0, 0, 20, 20, 10, 10), TRUE);
    screen = uit::ComposeScreen(&w, &h);
    EXPECT_EQ(screen[2 * w + 22], kGreen);
    EXPECT_EQ(screen[2 * w + 28], 0xFF000000u);  // keyed out: the empty screen shows
    EXPECT_EQ(screen[0 * w + 40], 0xFF000000u);  // outside the rounded corner
    EXPECT_EQ(screen[10 * w + 50], kWhite);
    EXPECT_EQ(WindowFromPoint({40, 0}), nullptr);  // the region also shapes hit testing
}

}  // namespace
