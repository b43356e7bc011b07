// The desktop lyric's costs on a private Xvfb, with or without a compositing manager (--compositor
// starts xcompmgr): drawing one lyric line 1920 pixels wide with outline, shadow, smoothing and a
// three-stop gradient (the render thread's work per line), composing a frame of two such lines (the
// user-interface thread's work per 30 ms tick), handing a changing frame to a per-pixel-alpha window
// (without a compositor the window's shape is cut from the alpha at every frame), and as the floor the
// same two lines drawn by plain pango and cairo (outlined path, gradient fill, shadow).
//
// With --show-lyric FILE [--hidden] it is instead the product's desktop lyric on the display of
// $DISPLAY: its control object as the player makes it, scrolling the LRC against the clock (the song
// starts over each minute) until the process is ended; bench/desktop_lyric.sh measures it from outside
// together with the X server and the compositing manager.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/atl/atlcom.h"
#include "platform/base/utf.h"
#include "platform/base/wintime.h"
#include "platform/ui/backend.h"
#include "platform/ui/wingdi.h"
#include "platform/ui/winuser.h"
#include "screenlyric/lyric_effects.h"
#include "screenlyric/screen_lrc_paint.h"
#include "screenlyric/screen_lyric_ctrl.h"
// X's macros and the system's file locks last: they would break the headers above.
#include <spawn.h>

#include "platform/ui/tests/x11_test_support.h"

namespace {

// The X server and the compositing manager (when one runs).
pid_t g_server = -1, g_compositor = -1;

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

// A frame handed to the window as the paint window does it, the sung part moved on each time: the
// program's side only. Frames go back to back here, so what the X server and a compositing manager
// spend on them shows only over a real sweep (bench/desktop_lyric.sh).
void BM_FramePresent(benchmark::State& state) {
    const int w = 1920, h = 132;
    HWND window = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_TOPMOST,
                                  u"STATIC", u"PaintWnd__", WS_POPUP | WS_VISIBLE, 0, 800, w, h, nullptr,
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
    POINT pointer;
    for (auto _ : state) {
        progress = (progress + 7) % current.first.width;
        ComposeLyricFrame(frame, current, &next, progress, 2, 3, true);
        std::memcpy(bits, frame.pixels.data(), frame.pixels.size() * 4);
        POINT dst{0, 800}, src{0, 0};
        SIZE size{w, h};
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        UpdateLayeredWindow(window, nullptr, &dst, &size, dc, &src, 0, &blend, ULW_ALPHA);
        // A round trip on the window's connection: the server has taken the frame (and its shape).
        GetCursorPos(&pointer);
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    DestroyWindow(window);
}
BENCHMARK(BM_FramePresent)->Unit(benchmark::kMicrosecond);

// Plain pango and cairo drawing the two lines into a frame, each time: what drawing the text would
// cost per frame. The product draws a line once and composes its frames from the pictures.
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

// Starts a program with its output going nowhere; its process id (-1 on failure).
pid_t Spawn(const std::vector<std::string>& args, int keepFd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (keepFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, keepFd, keepFd);  // clears close-on-exec
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void Stop(pid_t pid) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

// A private Xvfb with a 1920 x 1080 screen, so that the frame fits; its display name (empty when it
// did not start).
std::string StartScreen() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    g_server = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24",
                      "-nolisten", "tcp", "+extension", "Composite"},
                     fds[1]);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (g_server > 0 && poll(&p, 1, 60000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    return number.empty() ? std::string() : ":" + number;
}

// The play time: the clock since the start, a minute long song played over and over.
class LoopingSongTimer : public IScreenLyricTimer {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (iid != IID_IUnknown && iid != IID_IScreenLyricTimer)
            return E_NOINTERFACE;
        *out = this;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetPlayingTime(ULONG* ms) override {
        *ms = (GetTickCount() - m_start) % 60000;
        return S_OK;
    }
    HRESULT SetPlayingTime(ULONG) override { return E_NOTIMPL; }

private:
    DWORD m_start = GetTickCount();
};

int ShowLyric(const char* lrc, bool hidden) {
    auto backend = vireola::ui::MakeX11Backend(getenv("DISPLAY"));
    if (!backend || !vireola::ui::InstallBackend(std::move(backend))) {
        fprintf(stderr, "no X display\n");
        return 1;
    }
    CComObject<CComScreenLyricCtrl>* lyric = nullptr;
    if (FAILED(CComObject<CComScreenLyricCtrl>::CreateInstance(&lyric)))
        return 1;
    lyric->AddRef();
    LoopingSongTimer timer;
    std::u16string path = vireola::Utf8ToUtf16(lrc);
    if (FAILED(lyric->InitParentWnd(nullptr, nullptr, 0)) || FAILED(lyric->LoadFromFile(path.data()))) {
        fprintf(stderr, "the desktop lyric could not be made\n");
        return 1;
    }
    lyric->SetLyricTimer(&timer);
    lyric->SetCurrentPlayStates(TRUE);
    lyric->StartScroll();
    lyric->ShowScreenLyric(hidden ? SW_HIDE : SW_SHOW);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--show-lyric")
        return ShowLyric(argv[2], argc >= 4 && std::string(argv[3]) == "--hidden");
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
    const std::string display = StartScreen();
    int code = 1;
    if (display.empty()) {
        fprintf(stderr, "Xvfb did not start\n");
    } else if (compositor && (g_compositor = Spawn({"xcompmgr", "-d", display})) <= 0) {
        fprintf(stderr, "xcompmgr did not start\n");
    } else {
        bool managed = false;
        if (compositor) {
            Display* probe = XOpenDisplay(display.c_str());
            const Atom cm = XInternAtom(probe, "_NET_WM_CM_S0", False);
            managed = uitest::WaitFor([&] { return XGetSelectionOwner(probe, cm) != None; });
            XCloseDisplay(probe);
        }
        auto backend = vireola::ui::MakeX11Backend(display.c_str());
        if (compositor && !managed) {
            fprintf(stderr, "xcompmgr did not take the screen\n");
        } else if (!backend || !vireola::ui::InstallBackend(std::move(backend))) {
            fprintf(stderr, "no X display\n");
        } else {
            printf("compositing manager: %s\n",
                   compositor ? "xcompmgr (ARGB windows)" : "none (shape from alpha)");
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            code = 0;
        }
    }
    // Ends without closing the window layer's connection, whose server is gone by then.
    fflush(stdout);
    Stop(g_compositor);
    Stop(g_server);
    _exit(code);
}
