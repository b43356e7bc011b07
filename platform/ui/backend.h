// The seam between the window layer and a display system. The core keeps windows, messages and
// pixels; a backend mirrors top-level windows natively. It goes both ways:
// - down: the core tells the backend what changed (geometry, visibility, shape, stacking, owner,
//   title, cursor, minimise, activation, pixels). These calls may come from any thread, some with the
//   process-wide lock held, so a backend never calls back into the core from them.
// - up: native input goes through the injection functions tests use (ui_test.h), and what the
//   display system did to a window (moved it, activated it, asked it to close, minimised it, changed
//   the screens) through the On* functions below. Both may be called from any thread (a reader
//   thread of the backend), never with a lock of the backend held that its down calls take.
// A native handle may be stale by the time a down call reaches the backend (another thread destroyed
// the window); backends check it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"

namespace vireola::ui {

struct Surface;

struct MonitorInfo {
    RECT rect;  // screen coordinates
    RECT work;  // the part free of panels and docks
    bool primary;
};

// An icon's pixels: premultiplied 0xAARRGGBB, row by row.
struct IconPixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
};

// What happens to a window of another program embedded into one of ours (see embed.h). Called on a
// thread of the backend; each must only post.
struct EmbedSiteEvents {
    std::function<void()> embedded;                // a client window arrived in the site
    std::function<void()> gone;                    // the client window went (its program ended)
    std::function<void(bool forward)> focusLeave;  // Tab / Shift+Tab left the client
    std::function<void()> focusRequest;            // the client wants the keyboard focus
};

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
    // Whether the layered window gets the pointer also while it shows nothing (a constant alpha of 0):
    // where the display blends it; where it is cut to what shows, it does not.
    virtual bool ClearLayeredTakesPointer(void* native) { return false; }
    // The window's pixels changed: the backend takes the surface's lock, shows what is inside its
    // dirty region and clears it.
    virtual void Present(void* native, Surface& surface) = 0;
    // Turns pending native events into injected input; waits at most timeoutMs (0 = poll).
    // Returns true when something was handled. Backends with a reader thread of their own answer false.
    virtual bool PumpEvents(int timeoutMs) = 0;
    // Returns once the display has taken what was presented so far: work put off until the program
    // is idle (a start's helper processes) does not compete with it for the first picture.
    virtual void WaitUntilShown() {}
    // Returns once every event the display had sent is handled (tests).
    virtual void Settle() {}
    // The display keeps showing a window's picture without the pixels here, and reports the areas
    // it needs again (exposures): a window idle for a while can let its pixels go.
    virtual bool KeepsWhatItShows() const { return false; }
    virtual RECT ScreenRect() const = 0;
    virtual RECT WorkArea() const = 0;
    // Every screen, the primary first; never empty.
    virtual std::vector<MonitorInfo> Monitors() const { return {{ScreenRect(), WorkArea(), true}}; }

    virtual void SetNativeTitle(void* native, const std::u16string& title) {}
    virtual void SetNativeStyle(void* native, DWORD style, DWORD exStyle) {}
    // ownerNative null: no owner. An owned window stays above its owner and has no taskbar entry.
    virtual void SetNativeOwner(void* native, void* ownerNative) {}
    // Puts the window right below aboveNative (null: at the top of its band); topmost windows form
    // a band above the others. A backend that StacksByRaising puts it at the top of its band instead.
    virtual void RestackNative(void* native, void* aboveNative, bool topmost) {}
    // Whether windows can only be raised to the top of their band, not put below a given one (a window
    // manager decides the stacking): the windows that belong above are then raised again after it.
    virtual bool StacksByRaising() { return false; }
    // Sends the raises held back on a thread that runs a message loop, which calls this before it
    // takes or waits for the next message (see X11Backend::RestackNative).
    virtual void FlushRestacks() {}
    // Forgets the raises held back for these windows (made for an activation that is old news).
    virtual void DropRestacks(const std::vector<void*>& natives) {}
    virtual void SetNativeMinimized(void* native, bool minimized) {}
    virtual void ActivateNative(void* native) {}
    // Whether the display system's keyboard focus is on the window now (and no activation of another
    // window is waiting for its mapping): a focus event handled late is checked against it.
    virtual bool HoldsNativeFocus(void* native) { return true; }
    // The cursor shown over the window; cursor is a LoadCursorW handle (null: the default arrow).
    virtual void SetNativeCursor(void* native, HCURSOR cursor) {}
    virtual void SetNativeIcon(void* native, const IconPixels& small, const IconPixels& big) {}
    // Where the pointer is on the screen now, also over other programs' windows; false when the
    // display system cannot tell (the last position the program saw then stands).
    virtual bool QueryPointer(POINT* screen) { return false; }
    // The pointer follows the window that captured it even outside its windows (false: released).
    virtual void GrabNativePointer(void* native, bool grab) {}
    // The keys come to the program while the window is shown, also when none of its windows has the
    // keyboard focus (a menu opened from the notification area); false: given back.
    virtual void TakeNativeKeyboard(void* native, bool take) {}

    // Files dragged from other programs may be dropped on the window (false: no longer).
    virtual void AcceptNativeDrops(void* native, bool accept) {}
    // Shows or updates a notification-area icon (key names it); false when there is no notification
    // area to show it in.
    virtual bool ShowTrayIcon(uintptr_t key, const IconPixels& icon, const std::u16string& tip) {
        return false;
    }
    virtual void RemoveTrayIcon(uintptr_t key) {}

    // The process's clipboard text goes to, and other programs' text comes from, the system.
    virtual void PublishClipboardText(const std::u16string& text) {}
    // Makes ready now what text input would otherwise make ready at the first key.
    virtual void PrepareTextInput() {}
    virtual bool FetchClipboardText(std::u16string& text) { return false; }

    // Sites where another program's window is embedded (XEmbed), inside a top-level window. Null
    // when the backend cannot embed. The events object lives until the site is destroyed.
    virtual void* CreateEmbedSite(void* topNative, std::shared_ptr<EmbedSiteEvents> events) {
        return nullptr;
    }
    // The native id the client is handed (an X window id); 0 for none.
    virtual uint64_t EmbedSiteId(void* site) { return 0; }
    // Place in the top-level window's coordinates; a site that is not visible is unmapped.
    virtual void PlaceEmbedSite(void* site, const RECT& rect, bool visible) {}
    // Keyboard focus into the client (direction: 0 current, 1 first, 2 last) or out of it; key
    // events of the top-level window go to the client while it has the focus.
    virtual void FocusEmbedSite(void* site, bool in, int direction) {}
    virtual void DestroyEmbedSite(void* site) {}
};

// The process's backend, made on first use: VIREOLA_UI_BACKEND=headless|x11, by default x11 when
// DISPLAY is set, headless otherwise or when the display cannot be opened.
Backend& CurrentBackend();
// Installs a backend before any window exists; returns false once windows were made.
bool InstallBackend(std::unique_ptr<Backend> backend);
std::unique_ptr<Backend> MakeHeadlessBackend();
// The display went away: the windows live on without one, as with the headless backend. Xlib blocks
// every thread but the one that met the lost connection, so nothing may reach the old backend again.
void FallBackToHeadless();
// The program's end, once its windows are gone: the backend's threads end and its connection to the
// display system closes; what calls in later reaches a headless backend. Before the exit handlers run,
// which free what the threads use.
void EndBackend();
// Ends the readers of the process's X connections and closes them (EndBackend).
void CloseX11Connections();
// Null when the display cannot be opened (display null: DISPLAY).
std::unique_ptr<Backend> MakeX11Backend(const char* display = nullptr);
// Whether the X display can be opened now (display null: DISPLAY); starts nothing.
bool X11DisplayAvailable(const char* display = nullptr);

// ---- Up calls: what the display system did, turned into the window messages of the window's
// thread. Each returns at once; the messages follow in the window's message loop.
// The window was moved or sized (screen coordinates of the whole window).
void OnNativeMoved(HWND hwnd, const RECT& screenRect);
// The window became the active one (click: by a mouse button) or lost activation to another program.
void OnNativeActivated(HWND hwnd, bool active, bool click);
// The close box or the taskbar's close: WM_SYSCOMMAND SC_CLOSE.
void OnNativeCloseRequest(HWND hwnd);
// Minimised or restored by the user: WM_SYSCOMMAND SC_MINIMIZE / SC_RESTORE. done tells whether the
// window took the change (false: it refused, the backend puts the native state back).
void OnNativeMinimized(HWND hwnd, bool minimized, std::function<void(bool done)> done = {});
// Part of the window must be shown again (window coordinates): presented from its pixels at once,
// on the calling thread; the program does not repaint.
void OnNativeExposed(HWND hwnd, const RECT& area);
// Screens were added, removed or resized: WM_DISPLAYCHANGE to every top-level window.
void OnDisplayChanged();
// Files dragged by another program over a window that accepts drops (screen point; the local paths
// offered). Each runs on the window's thread; done gets the DROPEFFECT the window answered (on that
// thread, or at once with DROPEFFECT_NONE when the window is gone).
void OnNativeDragOver(HWND top, POINT screen, const std::vector<std::u16string>& files,
                      std::function<void(DWORD effect)> done);
void OnNativeDragLeave(HWND top);
void OnNativeDrop(HWND top, POINT screen, const std::vector<std::u16string>& files,
                  std::function<void(DWORD effect)> done);
// A notification-area icon was clicked: msg is WM_LBUTTONDOWN, WM_RBUTTONUP, WM_LBUTTONDBLCLK, ...;
// screen is where the pointer was (where the display system cannot be asked, GetCursorPos answers it
// from then on, as the pointer is over no window of the program).
void OnTrayIconMouse(uintptr_t key, UINT msg, POINT screen);
// A notification area appeared (again, after its program restarted): icons are shown anew and the
// registered message "TaskbarCreated" goes to every top-level window.
void OnTrayCreated();
// Runs fn on the window's thread from its message loop (as a sent message); false for a dead window.
bool RunOnWindowThread(HWND hwnd, std::function<void()> fn);
// Runs fn on the window's thread the next time its queue has nothing left to do (no message, paint,
// due timer or display event), for work that should not delay what the user sees; false for a dead
// window. Only an unfiltered look at the queue runs it.
bool RunWhenIdle(HWND hwnd, std::function<void()> fn);

}  // namespace vireola::ui
