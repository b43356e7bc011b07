// The seam between the window layer and a display system. The core keeps windows, messages and
// pixels; a backend only mirrors top-level windows natively and feeds input back through the same
// injection functions tests use (ui_test.h: MouseMove, MouseButton, MouseWheel, Key), from PumpEvents
// or from a reader thread of its own (injection wakes the waiting queue).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"

namespace vireola::ui {

struct Surface;

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* Name() const = 0;
    // Native handle for a top-level window; null means the backend keeps nothing for it.
    virtual void* CreateNativeWindow(HWND hwnd, const RECT& screenRect, DWORD style, DWORD exStyle) = 0;
    virtual void DestroyNativeWindow(void* native) = 0;
    virtual void MoveNativeWindow(void* native, const RECT& screenRect) = 0;
    virtual void ShowNativeWindow(void* native, bool show, bool activate) = 0;
    // rects empty and hasRegion false: no shape. Coordinates are the window's own.
    virtual void SetNativeRegion(void* native, const std::vector<RECT>& rects, bool hasRegion) = 0;
    virtual void SetNativeAlpha(void* native, BYTE alpha, bool perPixel, bool colorKey, COLORREF key) = 0;
    // The window's pixels changed inside dirty (window coordinates).
    virtual void Present(void* native, Surface& surface, const RECT& dirty) = 0;
    // Turns pending native events into injected input; waits at most timeoutMs (0 = poll).
    // Returns true when something was handled.
    virtual bool PumpEvents(int timeoutMs) = 0;
    virtual RECT ScreenRect() const = 0;
    virtual RECT WorkArea() const = 0;
    // The process's clipboard text goes to, and other programs' text comes from, the system.
    virtual void PublishClipboardText(const std::u16string& text) {}
    virtual bool FetchClipboardText(std::u16string& text) { return false; }
};

// The process's backend, made on first use (headless unless another was installed).
Backend& CurrentBackend();
// Installs a backend before any window exists; returns false once windows were made.
bool InstallBackend(std::unique_ptr<Backend> backend);
std::unique_ptr<Backend> MakeHeadlessBackend();

}  // namespace vireola::ui
