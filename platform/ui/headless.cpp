// The headless backend (a virtual 1920x1080 screen, windows as in-memory surfaces) and the pixel
// read-back of the test interface.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ui/backend.h"
#include "platform/ui/drawing_side.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/ui_test.h"

namespace vireola::ui {
namespace {

class HeadlessBackend : public Backend {
public:
    const char* Name() const override { return "headless"; }
    void* CreateNativeWindow(HWND, const RECT&, DWORD, DWORD) override { return nullptr; }
    void DestroyNativeWindow(void*) override {}
    void MoveNativeWindow(void*, const RECT&) override {}
    void ShowNativeWindow(void*, bool, bool) override {}
    void SetNativeRegion(void*, const std::vector<RECT>&, bool) override {}
    void SetNativeAlpha(void*, BYTE, bool, bool, COLORREF) override {}
    void Present(void*, Surface& s) override {
        std::lock_guard<std::mutex> hold(s.lock);
        s.dirty.Clear();
    }
    bool PumpEvents(int) override { return false; }
    RECT ScreenRect() const override { return {0, 0, 1920, 1080}; }
    RECT WorkArea() const override { return {0, 0, 1920, 1040}; }
};

std::unique_ptr<Backend>& BackendSlot() {
    static auto* slot = new std::unique_ptr<Backend>;
    return *slot;
}

std::mutex& BackendMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

std::unique_ptr<Backend> MakeHeadlessBackend() {
    return std::make_unique<HeadlessBackend>();
}

static std::unique_ptr<Backend> MakeDefaultBackend() {
    const char* want = getenv("VIREOLA_UI_BACKEND");
    bool x11 = want ? strcmp(want, "x11") == 0 : (getenv("DISPLAY") && *getenv("DISPLAY"));
    if (auto make = TheDrawingSide().makeDisplayBackend; x11 && make) {
        if (auto b = make())
            return b;
    }
    return MakeHeadlessBackend();
}

Backend& CurrentBackend() {
    std::lock_guard<std::mutex> lock(BackendMutex());
    auto& slot = BackendSlot();
    if (!slot)
        slot = MakeDefaultBackend();
    return *slot;
}

// Puts a headless backend in the slot. The one there is kept, never destroyed: a call under way may
// still use it.
static void RetireBackendLocked() {
    static auto* retired = new std::vector<Backend*>;
    auto& slot = BackendSlot();
    if (slot && strcmp(slot->Name(), "headless") == 0)
        return;
    if (slot)
        retired->push_back(slot.release());
    slot = MakeHeadlessBackend();
}

void FallBackToHeadless() {
    std::lock_guard<std::mutex> lock(BackendMutex());
    RetireBackendLocked();
}

void EndBackend() {
    {
        std::lock_guard<std::mutex> lock(BackendMutex());
        RetireBackendLocked();
    }
    // Not under the backend's lock: a display lost meanwhile is told from a thread that takes it.
    if (auto close = TheDrawingSide().closeDisplayConnections)
        close();
}

bool InstallBackend(std::unique_ptr<Backend> backend) {
    {
        Guard g(Mutex());
        if (!State().windows.empty())
            return false;
    }
    std::lock_guard<std::mutex> lock(BackendMutex());
    BackendSlot() = std::move(backend);
    return true;
}

}  // namespace vireola::ui

namespace vireola::ui::test {

void SettleDisplay() {
    CurrentBackend().Settle();
}

bool HoldsPixels(HWND hwnd) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    Window* top = w ? TopLevelOfLocked(w) : nullptr;
    return top && top->surface;
}

std::vector<uint32_t> ClientPixels(HWND hwnd, int* width, int* height) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    if (!w)
        return {};
    Window* top = nullptr;
    POINT o = ClientOriginInTopLocked(w, &top);
    if (!top->surface)
        return {};
    std::lock_guard<std::mutex> hold(top->surface->lock);
    RECT rc = ClientRectOf(w);
    std::vector<uint32_t> out(static_cast<size_t>(rc.right) * rc.bottom, 0);
    for (int y = 0; y < rc.bottom; ++y) {
        int sy = o.y + y;
        if (sy < 0 || sy >= top->surface->height)
            continue;
        for (int x = 0; x < rc.right; ++x) {
            int sx = o.x + x;
            if (sx >= 0 && sx < top->surface->width)
                out[static_cast<size_t>(y) * rc.right + x] = top->surface->Row(sy)[sx];
        }
    }
    if (width)
        *width = rc.right;
    if (height)
        *height = rc.bottom;
    return out;
}

uint32_t ClientPixel(HWND hwnd, int x, int y) {
    int w, h;
    std::vector<uint32_t> px = ClientPixels(hwnd, &w, &h);
    if (x < 0 || y < 0 || x >= w || y >= h)
        return 0;
    return px[static_cast<size_t>(y) * w + x];
}

static uint32_t Over(uint32_t src, uint32_t dst, uint32_t alpha) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        out |= ((s * alpha + d * (255 - alpha) + 127) / 255) << shift;
    }
    return out;
}

std::vector<uint32_t> ComposeScreen(int* width, int* height) {
    Guard g(Mutex());
    RECT screen = CurrentBackend().ScreenRect();
    int sw = screen.right - screen.left, sh = screen.bottom - screen.top;
    std::vector<uint32_t> out(static_cast<size_t>(sw) * sh, 0xFF000000u);
    std::vector<HWND> order = State().topLevels;
    std::reverse(order.begin(), order.end());  // bottom first
    for (HWND h : order) {
        Window* w = FindWindowLocked(h);
        if (!w || !w->surface || !(w->style & WS_VISIBLE) || w->minimized || w->messageOnly)
            continue;
        Surface& s = *w->surface;
        std::lock_guard<std::mutex> hold(s.lock);
        for (int y = 0; y < s.height; ++y) {
            int dy = w->rect.top + y - screen.top;
            if (dy < 0 || dy >= sh)
                continue;
            for (int x = 0; x < s.width; ++x) {
                int dx = w->rect.left + x - screen.left;
                if (dx < 0 || dx >= sw)
                    continue;
                if (w->hasRgn && !w->windowRgn.Contains(x, y))
                    continue;
                uint32_t p = s.Row(y)[x];
                uint32_t& d = out[static_cast<size_t>(dy) * sw + dx];
                if (!w->layered) {
                    d = p | 0xFF000000u;
                } else if (w->perPixelAlpha) {
                    // Premultiplied source over the screen, then the constant alpha.
                    uint32_t a = ((p >> 24) * w->alpha + 127) / 255;
                    uint32_t o = 0xFF000000u;
                    for (int shift = 0; shift < 24; shift += 8) {
                        uint32_t sc = (((p >> shift) & 0xFF) * w->alpha + 127) / 255,
                                 dc = (d >> shift) & 0xFF;
                        o |= std::min<uint32_t>(255, sc + (dc * (255 - a) + 127) / 255) << shift;
                    }
                    d = o;
                } else {
                    if ((w->layeredFlags & LWA_COLORKEY) &&
                        (p & 0xFFFFFF) == (PixelOf(w->colorKey) & 0xFFFFFF))
                        continue;
                    d = Over(p, d, w->alpha);
                }
            }
        }
    }
    if (width)
        *width = sw;
    if (height)
        *height = sh;
    return out;
}

}  // namespace vireola::ui::test
