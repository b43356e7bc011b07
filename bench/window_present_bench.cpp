// A 400x600 window repainted fully, each frame waited for until the X server has it (goal: under
// 1 ms a frame), and the processor time of an idle program with one window and a 700 ms timer over
// 30 s (goal: 0.0 %, no polling).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>

#include "platform/ui/backend.h"
#include "platform/ui/tests/x11_test_support.h"
#include "platform/ui/wingdi.h"
#include "platform/ui/winuser.h"

namespace {

LRESULT Paint(HWND h, UINT m, WPARAM w, LPARAM l) {
    static int frame = 0;
    if (m != WM_PAINT)
        return DefWindowProcW(h, m, w, l);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT rc;
    GetClientRect(h, &rc);
    HBRUSH b = CreateSolidBrush(++frame & 1 ? RGB(200, 40, 40) : RGB(40, 40, 200));
    FillRect(dc, &rc, b);
    DeleteObject(b);
    EndPaint(h, &ps);
    return 0;
}

HWND MakeWindow() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Paint;
    wc.lpszClassName = u"PresentBench";
    RegisterClassExW(&wc);
    return CreateWindowExW(0, u"PresentBench", u"bench", WS_POPUP | WS_VISIBLE, 10, 10, 400, 600, nullptr,
                           nullptr, nullptr, nullptr);
}

double CpuSeconds(int who = RUSAGE_SELF) {
    rusage u;
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_RepaintFull(benchmark::State& state) {
    HWND h = MakeWindow();
    for (auto _ : state) {
        InvalidateRect(h, nullptr, FALSE);
        UpdateWindow(h);  // painting presents, and presenting waits for the server
    }
    DestroyWindow(h);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RepaintFull)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_IdleWithTimer(benchmark::State& state) {
    HWND h = MakeWindow();
    SetTimer(h, 1, 700, nullptr);
    // Settled first: shown, painted and presented, one tick gone.
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) && m.message != WM_TIMER)
        DispatchMessageW(&m);
    for (auto _ : state) {
        double cpu0 = CpuSeconds(), main0 = CpuSeconds(RUSAGE_THREAD);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int ticks = 0;
        while (std::chrono::steady_clock::now() < end && GetMessageW(&m, nullptr, 0, 0)) {
            ticks += m.message == WM_TIMER;
            DispatchMessageW(&m);
        }
        state.counters["cpu_percent"] = (CpuSeconds() - cpu0) / 30.0 * 100.0;
        state.counters["ui_thread_percent"] = (CpuSeconds(RUSAGE_THREAD) - main0) / 30.0 * 100.0;
        state.counters["timer_ticks"] = ticks;
    }
    DestroyWindow(h);
}
BENCHMARK(BM_IdleWithTimer)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    uitest::Xvfb server;
    std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    if (display.empty())
        display = server.Start();
    auto backend = vireola::ui::MakeX11Backend(display.c_str());
    if (!backend || !vireola::ui::InstallBackend(std::move(backend))) {
        fprintf(stderr, "no X display\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
