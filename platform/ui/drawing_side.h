// The window core (windows, messages, regions, the headless backend) lives in the core platform
// object, which a tool without a display loads alone; drawing, controls and the display backends live
// in the platform object above it. Where the core needs the drawing side, it goes through this table,
// which the drawing side fills in when its object is loaded. A process without it has message-only
// windows and the headless backend, and nothing to draw with.
#pragma once

#include <memory>

#include "platform/ui/winuser.h"

typedef struct _cairo_surface cairo_surface_t;

namespace vireola::ui {

class Backend;
struct IconPixels;
struct Window;

struct DrawingSide {
    // The built-in window classes (buttons, edits, menus ...), registered at the first look-up.
    void (*registerSystemClassesLocked)() = nullptr;
    // What DefWindowProc draws: WM_PAINT, WM_ERASEBKGND and the WM_CTLCOLOR* messages.
    LRESULT (*defaultDrawing)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = nullptr;
    bool (*iconPixelsOf)(HICON icon, IconPixels* out) = nullptr;
    void (*followEmbedSitesLocked)(Window* changed) = nullptr;
    // Lets go of a surface's cairo view, which only the drawing side makes.
    void (*releaseCairoView)(cairo_surface_t* view) = nullptr;
    // The display's backend when one is wanted and can be had, and the end of its connections.
    std::unique_ptr<Backend> (*makeDisplayBackend)() = nullptr;
    void (*closeDisplayConnections)() = nullptr;
};

DrawingSide& TheDrawingSide();

}  // namespace vireola::ui
