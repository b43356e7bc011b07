// The desktop lyric's costs on a private Xvfb, with or without a compositing manager (--compositor
// starts xcompmgr): drawing one lyric line 1920 pixels wide with outline, shadow, smoothing and a
// three-stop gradient (the render thread's work per line), composing a frame of two such lines (the
// user-interface thread's work per 30 ms tick), handing a changing frame to a per-pixel-alpha window
// (without a compositor the window's shape is cut from the alpha at every frame), and as the floor the
// same two lines drawn by plain pango and cairo (outlined path, gradient fill, shadow).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstring>
#include <string>

#include "platform/ui/backend.h"
#include "platform/ui/tests/x11_test_support.h"
#include "platform/ui/wingdi.h"
#include "platform/ui/winuser.h"
#include "screenlyric/lyric_effects.h"
#include "screenlyric/screen_lrc_paint.h"

namespace {

// About 1920 pixels at the default size (40 pixels, bold).
const std::u16string kLine =
    u"Across the evening river the lanterns drift and every one of them carries a name home again";

LOGFONTW Font() {
    LOGFONTW f{};
    f.lfHeight = -40 * 3;
    f.lfWeight = 700;
    const std::u16string face = u"DejaVu Sans";
    std::copy(face.begin(), face.end(), f.lfFaceName);
    return f;
}

LyricLook Look() {
    LyricLook look;
    look.outline = true;
    look.shadow = true;
    look.smooth = true;
    return look;
}

const LyricGradient kFirst{3, {0x333333, 0x5A5A5A, 0x333333}};
const LyricGradient kSecond{3, {0xE19800, 0xCF6D0C, 0xE19800}};

CLyricRing::Entry RenderedLine(int line) {
    CLyricTextRenderer renderer;
    renderer.SetFont(Font(), 3);
    GradientTable a = BuildGradientTable(kFirst, 44), b = BuildGradientTable(kSecond, 44);
    CLyricRing::Entry e;
    e.line = line;
    renderer.Render(kLine, Look(), a, b, &e.first, &e.second, &e.coverage);
    return e;
}

void BM_LineRender(benchmark::State& state) {
    CLyricTextRenderer renderer;
    renderer.SetFont(Font(), 3);
    int width = 0;
    for (auto _ : state) {
        GradientTable a = BuildGradientTable(kFirst, 44), b = BuildGradientTable(kSecond, 44);
        LyricBitmap first, second, coverage;
        renderer.Render(kLine, Look(), a, b, &first, &second, &coverage);
        width = first.width;
        benchmark::DoNotOptimize(first.pixels.data());
    }
    state.counters["line_width_px"] = width;
}
BENCHMARK(BM_LineRender)->Unit(benchmark::kMillisecond);

void BM_Recolour(benchmark::State& state) {
    CLyricRing::Entry e = RenderedLine(0);
    for (auto _ : state) {
        LyricBitmap first = e.coverage, second = e.coverage;
        GradientTable a = BuildGradientTable(kFirst, 44), b = BuildGradientTable(kSecond, 44);
        ColourLyricBitmap(first, a, Look());
        ColourLyricBitmap(second, b, Look());
        benchmark::DoNotOptimize(first.pixels.data());
    }
}
BENCHMARK(BM_Recolour)->Unit(benchmark::kMillisecond);

void BM_FrameCompose(benchmark::State& state) {
    CLyricRing::Entry current = RenderedLine(0), next = RenderedLine(1);
    LyricBitmap frame(1920, 132);
    int progress = 0;
    for (auto _ : state) {
        progress = (progress + 7) % current.first.width;
        ComposeLyricFrame(frame, current, &next, progress, 2, 3, true);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}
BENCHMARK(BM_FrameCompose)->Unit(benchmark::kMicrosecond);

// A frame handed to the window as the paint window does it, the sung part moved on each time.
void BM_FramePresent(benchmark::State& state) {
    const int w = 1000, h = 132;
    HWND window = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_TOPMOST,
                                  u"STATIC", u"PaintWnd__", WS_POPUP | WS_VISIBLE, 0, 600, w, h, nullptr,
                                  nullptr, nullptr, nullptr);
    CLyricRing::Entry current = RenderedLine(0), next = RenderedLine(1);
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(bi.bmiHeader), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    LyricBitmap frame(w, h);
    int progress = 0;
    for (auto _ : state) {
        progress = (progress + 7) % current.first.width;
        ComposeLyricFrame(frame, current, &next, progress, 2, 3, true);
        std::memcpy(bits, frame.pixels.data(), frame.pixels.size() * 4);
        POINT dst{0, 600}, src{0, 0};
        SIZE size{w, h};
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        UpdateLayeredWindow(window, nullptr, &dst, &size, dc, &src, 0, &blend, ULW_ALPHA);
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    DestroyWindow(window);
}
BENCHMARK(BM_FramePresent)->Unit(benchmark::kMicrosecond);

// The floor: the two lines drawn straight with pango and cairo into a frame, each time.
void BM_PlainPangoCairoFloor(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1920, 132);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans Bold 30px");
    pango_layout_set_font_description(layout, font);
    const std::string text(kLine.begin(), kLine.end());
    pango_layout_set_text(layout, text.c_str(), -1);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, 66);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0.88, 0.6, 0);
    cairo_pattern_add_color_stop_rgb(gradient, 0.5, 0.05, 0.43, 0.81);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0.88, 0.6, 0);
    for (auto _ : state) {
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        for (int line = 0; line < 2; ++line) {
            const double y = line * 66 + 8;
            cairo_set_source_rgba(cr, 0.08, 0.08, 0.08, 1);  // shadow
            cairo_move_to(cr, 3, y + 1);
            pango_cairo_show_layout(cr, layout);
            cairo_move_to(cr, 0, y);
            pango_cairo_layout_path(cr, layout);
            cairo_set_source_rgb(cr, 1, 1, 1);  // outline
            cairo_set_line_width(cr, 4);
            cairo_stroke_preserve(cr);
            cairo_set_source(cr, gradient);
            cairo_fill(cr);
        }
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    cairo_pattern_destroy(gradient);
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_PlainPangoCairoFloor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bool compositor = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--compositor") {
            compositor = true;
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    uitest::Xvfb server;
    const std::string display = server.Start();
    uitest::Child manager;
    if (compositor) {
        manager.Spawn({"xcompmgr", "-d", display});
        Display* probe = XOpenDisplay(display.c_str());
        const Atom cm = XInternAtom(probe, "_NET_WM_CM_S0", False);
        if (!uitest::WaitFor([&] { return XGetSelectionOwner(probe, cm) != None; }, 10000)) {
            fprintf(stderr, "xcompmgr did not start\n");
            return 1;
        }
        XCloseDisplay(probe);
    }
    auto backend = vireola::ui::MakeX11Backend(display.c_str());
    if (!backend || !vireola::ui::InstallBackend(std::move(backend))) {
        fprintf(stderr, "no X display\n");
        return 1;
    }
    printf("compositing manager: %s\n", compositor ? "xcompmgr (ARGB windows)" : "none (shape from alpha)");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
