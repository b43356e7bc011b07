// The x11 backend: top-level windows as X windows (ARGB visuals for per-pixel alpha under a
// compositor, shapes otherwise), EWMH hints, pixels through MIT-SHM or XPutImage, input and window
// manager events turned into the window layer's input and messages.
//
// Differs from Windows:
// - Pop-ups that are tool windows and either topmost or never activated (menus, drop-downs, tooltips)
//   are override-redirect: no window manager places, decorates, focuses or stacks them.
// - Under a window manager a window is put below another by raising it and then the windows above it:
//   managers take a sibling only as a raise or a lower of the whole window.
// - Without a compositor, alpha cannot blend with the desktop: a per-pixel-alpha window shows its
//   pixels with alpha above 0 opaque and the rest cut away by a shape; a colour key is cut away the
//   same way; a constant alpha is only a hint (_NET_WM_WINDOW_OPACITY), except a constant alpha of 0,
//   which shapes the window to nothing (it then takes no input either).
// - Activation of another program and bringing a window to the front are requests to the window
//   manager (_NET_ACTIVE_WINDOW), which may refuse them.
// - Exposed areas are shown again from the window's pixels; the program is not asked to repaint,
//   unless the window had let its pixels go after a while without drawing (KeepsWhatItShows).
#include "platform/ui/x11_internal.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <pixman.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/base/debug_channel.h"
#include "platform/base/utf.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/ui_test.h"

namespace vireola::ui::x11 {
namespace {

constexpr long kEventMask = ExposureMask | StructureNotifyMask | FocusChangeMask | KeyPressMask |
                            KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            EnterWindowMask | LeaveWindowMask | PropertyChangeMask;

// Updates of at most this many pixels are sent in the requests rather than through shared memory.
constexpr long kPixelsSentInRequests = 16 * 1024;

bool IsOverrideRedirect(DWORD style, DWORD exStyle) {
    return (style & WS_POPUP) && (style & WS_CAPTION) != WS_CAPTION && (exStyle & WS_EX_TOOLWINDOW) &&
           (exStyle & (WS_EX_TOPMOST | WS_EX_NOACTIVATE));
}

bool ClickThrough(DWORD exStyle) {
    return (exStyle & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) == (WS_EX_LAYERED | WS_EX_TRANSPARENT);
}

unsigned FontCursorFor(HCURSOR cursor) {
    switch (reinterpret_cast<uintptr_t>(cursor)) {
        case 32513:
            return XC_xterm;
        case 32514:
            return XC_watch;
        case 32515:
            return XC_crosshair;
        case 32642:
            return XC_bottom_right_corner;
        case 32643:
            return XC_bottom_left_corner;
        case 32644:
            return XC_sb_h_double_arrow;
        case 32645:
            return XC_sb_v_double_arrow;
        case 32646:
            return XC_fleur;
        case 32648:
            return XC_X_cursor;
        case 32649:
            return XC_hand2;
        default:
            return XC_left_ptr;
    }
}

inline uint32_t Scale(uint32_t p, uint32_t alpha) {
    if (alpha == 255)
        return p;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= ((((p >> shift) & 0xFF) * alpha + 127) / 255) << shift;
    return out;
}

// Errors of the calls between a trap's start and its check, from this thread (the lock is held).
std::atomic<int> g_trappedError{0};
int TrapError(Display*, XErrorEvent* e) {
    g_trappedError = e->error_code;
    return 0;
}

class X11Backend : public Backend {
public:
    explicit X11Backend(std::unique_ptr<Connection> c) : c_(std::move(c)) {
        sel_ = std::make_unique<Selections>(*c_);
        dnd_ = std::make_unique<DropTarget>(*c_, *sel_, [this](::Window w) { return ByXid(w); });
        tray_ = std::make_unique<Tray>(*c_);
        embed_ = std::make_unique<Embedder>(*c_);
        {
            XLock lock(*c_);
            XkbSetDetectableAutoRepeat(c_->dpy, True, nullptr);
            XVisualInfo want{};
            want.screen = c_->screen;
            want.depth = 32;
            want.c_class = TrueColor;
            int n = 0;
            XVisualInfo* found =
                XGetVisualInfo(c_->dpy, VisualScreenMask | VisualDepthMask | VisualClassMask, &want, &n);
            for (int i = 0; i < n && !argbVisual_; ++i) {
                if (found[i].red_mask == 0xFF0000 && found[i].blue_mask == 0xFF)
                    argbVisual_ = found[i].visual;
            }
            if (found)
                XFree(found);
            if (argbVisual_)
                argbColormap_ = XCreateColormap(c_->dpy, c_->root, argbVisual_, AllocNone);
        }
        c_->AddHandler([this](XEvent& e) { return sel_->HandleEvent(e); });
        c_->AddHandler([this](XEvent& e) { return dnd_->HandleEvent(e); });
        c_->AddHandler([this](XEvent& e) { return tray_->HandleEvent(e); });
        c_->AddHandler([this](XEvent& e) { return embed_->HandleEvent(e); });
        c_->inputMethodOpened = [this] {
            for (NativeWindow* nw : live_)
                MakeInputContextLocked(nw);
            ::Window focus;
            int revert;
            XGetInputFocus(c_->dpy, &focus, &revert);
            if (NativeWindow* nw = ByXid(focus); nw && nw->ic)
                XSetICFocus(nw->ic);
        };
        c_->Start([this](XEvent& e) { HandleEvent(e); });
    }

    void PrepareTextInput() override {
        XLock lock(*c_);
        c_->OpenInputMethodLocked();
    }

    const char* Name() const override { return "x11"; }

    void* CreateNativeWindow(HWND hwnd, const RECT& r, DWORD style, DWORD exStyle) override {
        bool compositor = (exStyle & WS_EX_LAYERED) && argbVisual_ && c_->CompositorRunning();
        if (exStyle & WS_EX_LAYERED) {
            debug::Trace(debug::Area::x11, "layered window: %s",
                         compositor ? "32-bit ARGB visual, blended by the compositing manager"
                                    : "no compositing manager, cut to its visible pixels by a shape");
        }
        XLock lock(*c_);
        Display* dpy = c_->dpy;
        auto* nw = new NativeWindow;
        nw->hwnd = hwnd;
        nw->style = style;
        nw->exStyle = exStyle;
        nw->rect = r;
        nw->parent = c_->root;
        nw->topmost = (exStyle & WS_EX_TOPMOST) != 0;
        XSetWindowAttributes a{};
        a.background_pixmap = None;
        a.border_pixel = 0;
        a.bit_gravity = NorthWestGravity;
        a.event_mask = kEventMask;
        a.override_redirect = nw->overrideRedirect = IsOverrideRedirect(style, exStyle);
        if (compositor) {
            nw->visual = argbVisual_;
            nw->depth = 32;
            nw->argb = true;
            a.colormap = argbColormap_;
        } else {
            nw->visual = DefaultVisual(dpy, c_->screen);
            nw->depth = DefaultDepth(dpy, c_->screen);
            a.colormap = DefaultColormap(dpy, c_->screen);
        }
        nw->xid = XCreateWindow(
            dpy, c_->root, r.left, r.top, std::max<int>(1, r.right - r.left),
            std::max<int>(1, r.bottom - r.top), 0, nw->depth, InputOutput, nw->visual,
            CWBackPixmap | CWBorderPixel | CWBitGravity | CWEventMask | CWOverrideRedirect | CWColormap, &a);
        nw->gc = XCreateGC(dpy, nw->xid, 0, nullptr);
        Atom protocols[] = {c_->atom.wmDeleteWindow, c_->atom.netWmPing};
        XSetWMProtocols(dpy, nw->xid, protocols, 2);
        XClassHint cls{const_cast<char*>("vireola"), const_cast<char*>("Vireola")};
        XSetClassHint(dpy, nw->xid, &cls);
        long pid = getpid();
        XChangeProperty(dpy, nw->xid, c_->atom.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pid), 1);
        XWMHints hints{};
        hints.flags = InputHint | StateHint;
        hints.input = (exStyle & WS_EX_NOACTIVATE) ? False : True;
        hints.initial_state = NormalState;
        XSetWMHints(dpy, nw->xid, &hints);
        XSizeHints size{};
        size.flags = USPosition | PPosition | PSize;
        size.x = r.left;
        size.y = r.top;
        size.width = r.right - r.left;
        size.height = r.bottom - r.top;
        XSetWMNormalHints(dpy, nw->xid, &size);
        if (c_->im)
            MakeInputContextLocked(nw);
        ApplyStyleLocked(nw);
        live_.insert(nw);
        byXid_[nw->xid] = nw;
        return nw;
    }

    void DestroyNativeWindow(void* native) override {
        XLock lock(*c_);
        NativeWindow* nw = LiveLocked(native);
        if (!nw)
            return;
        live_.erase(nw);
        byXid_.erase(nw->xid);
        if (nw->ic)
            XDestroyIC(nw->ic);
        FreeImageLocked(nw);
        XFreeGC(c_->dpy, nw->gc);
        XDestroyWindow(c_->dpy, nw->xid);
        delete nw;
    }

    void MoveNativeWindow(void* native, const RECT& r) override {
        XLock lock(*c_);
        NativeWindow* nw = LiveLocked(native);
        if (!nw || EqualRect(&nw->rect, &r))
            return;
        nw->rect = r;
        nw->configureSerial = NextRequest(c_->dpy);
        XMoveResizeWindow(c_->dpy, nw->xid, r.left, r.top, std::max<int>(1, r.right - r.left),
                          std::max<int>(1, r.bottom - r.top));
    }

    void ShowNativeWindow(void* native, bool show, bool activate) override {
        XLock lock(*c_);
        NativeWindow* nw = LiveLocked(native);
        if (!nw)
            return;
        nw->wantMapped = show;
        if (show) {
            if (!activate) {
                long zero = 0;  // a window shown without activation must not take the focus
                XChangeProperty(c_->dpy, nw->xid, c_->atom.netWmUserTime, XA_CARDINAL, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(&zero), 1);
            }
            XMapWindow(c_->dpy, nw->xid);
            // A window manager takes a window for its owner's transient only if the owner was managed
            // when it read the hint: the windows this one owns give it again, read after the mapping.
            for (NativeWindow* owned : live_) {
                if (owned->owner == nw->xid && StaysWithOwner(owned))
                    XSetTransientForHint(c_->dpy, owned->xid, nw->xid);
            }
        } else {
            if (focusWanted_ == nw->xid)
                focusWanted_ = 0;
            if (nw->overrideRedirect) {
                XUnmapWindow(c_->dpy, nw->xid);
            } else {
                XWithdrawWindow(c_->dpy, nw->xid, c_->screen);
            }
        }
    }

    void SetNativeRegion(void* native, const std::vector<RECT>& rects, bool hasRegion) override {
        XLock lock(*c_);
        NativeWindow* nw = LiveLocked(native);
        if (!nw)
            return;
        nw->hasRegion = hasRegion;
        nw->region = rects;
        nw->shapeFromPixels = false;
        if (!CutByPixels(nw) && !nw->cutAway)
            SetShapeLocked(nw, hasRegion ? &rects : nullptr);
    }

    void SetNativeAlpha(void* native, BYTE alpha, bool perPixel, bool colorKey, COLORREF key) override {
        XLock lock(*c_);
        NativeWindow* nw = LiveLocked(native);
        if (!nw)
            return;
        // An animation sets the same values at every frame: nothing to tell the server then.
        const bool layered = (nw->exStyle & WS_EX_LAYERED) != 0;
        if (nw->alphaApplied && nw->alpha == alpha && nw->perPixel == perPixel && nw->colorKey == colorKey &&
            nw->key == key && nw->alphaAppliedLayered == layered)
            return;
        const bool wasCut = CutByPixels(nw);
        nw->alphaApplied = true;
        nw->alphaAppliedLayered = layered;
        nw->shapeFromPixels = false;
        nw->alpha = alpha;
        nw->perPixel = perPixel;
        nw->colorKey = colorKey;
        nw->key = key;
        // Pixels that were cut away show again once the window stops being cut by them.
        if (wasCut && !CutByPixels(nw) && !nw->cutAway)
            SetShapeLocked(nw, nw->hasRegion ? &nw->region : nullptr);
        if (!nw->argb && c_->hasShape) {
            // A window that would show nothing must not cover the desktop with its opaque pixels.
            bool cut = (nw->exStyle & WS_EX_LAYERED) && !perPixel && !colorKey && alpha == 0;
            if (cut && !nw->cutAway) {
                XShapeCombineRectangles(c_->dpy, nw->xid, ShapeBounding, 0, 0, nullptr, 0, ShapeSet,
                                        Unsorted);
                nw->shaped = true;
                nw->lastShape.clear();
            } else if (!cut && nw->cutAway) {
                nw->shaped = true;
                nw->lastShape.assign(1, XRectangle{-1, -1, 0, 0});  // differs from any shape set next
                nw->cutAway = false;
                SetShapeLocked(nw, nw->hasRegion ? &nw->region : nullptr);
            }
            nw->cutAway = cut;
        }
        if (!nw->argb) {
            if (alpha == 255) {
                XDeleteProperty(c_->dpy, nw->xid, c_->atom.netWmWindowOpacity);
            } else {
                unsigned long opacity = 0x01010101ul * alpha;
                XChangeProperty(c_->dpy, nw->xid, c_->atom.netWmWindowOpacity, XA_CARDINAL, 32,
                                PropModeReplace, reinterpret_cast<unsigned char*>(&opacity), 1);
            }
        }
    }

    void Present(void* native, Surface& s) override {
        XLock lock(*c_);
        NativeWindow* nw = LiveLocked(native);
        std::unique_lock<std::mutex> pixels(s.lock);
        if (!nw) {
            s.dirty.Clear();
            return;
        }
        // A window that is not on the screen keeps its changes: its mapping exposes it whole. A hidden
        // window (most stay so all their life) gets no image, and its drawing costs no copy.
        if (!nw->mapped)
            return;
        RECT all{0, 0, s.width, s.height};
        s.dirty.Intersect(all);
        // Where an embedded client shows (a web page), the display clips our pixels: none are sent.
        std::vector<RECT> covered;
        embed_->AddCoveredAreasLocked(nw->xid, &covered);
        for (const RECT& r : covered)
            s.dirty.Subtract(r);
        std::vector<RECT> rects = s.dirty.Rects();
        s.dirty.Clear();
        // A window newly cut by its pixels (its alpha may come after the pixels, or without a change
        // of them) is sent whole, and its shape made from the whole picture.
        if (CutByPixels(nw) && !nw->shapeFromPixels)
            rects.assign(1, all);
        if (rects.empty())
            return;
        // A window whose pixels go to the display as they are (no alpha to apply, no shape cut from the
        // pixels shown last) is sent straight from its surface: no second copy of them to keep.
        if (!nw->argb && !CutByPixels(nw) && !s.bottomUp) {
            FreeImageLocked(nw);
            PutFromSurfaceLocked(nw, s, rects);
            return;
        }
        if (!EnsureImageLocked(nw, s.width, s.height))
            return;
        // The shape is made again only when a pixel starts or stops showing: an animation that only
        // recolours what shows (a lyric's sweep) leaves it as it is.
        const bool reshape = CutByPixels(nw) && (!nw->shapeFromPixels || ShowingChanges(nw, s, rects));
        // The server reads shared memory after the put: the last put must be done before the image is
        // written again. Its completion event has mostly come by the next frame; else a round trip.
        if (nw->lastSharedPut && XLastKnownRequestProcessed(c_->dpy) < nw->lastSharedPut)
            XSync(c_->dpy, False);
        nw->lastSharedPut = 0;
        for (const RECT& r : rects)
            CopyPixels(nw, s, r);
        if (reshape) {
            if (ShapeFromPixelsLocked(nw, s))
                rects.assign(1, all);
            nw->shapeFromPixels = true;
        }
        pixels.unlock();
        // A few pixels (an animation's step) go in the request: shared memory would cost a round trip.
        long area = 0;
        for (const RECT& r : rects)
            area += static_cast<long>(r.right - r.left) * (r.bottom - r.top);
        const bool shared = nw->shmImage && area > kPixelsSentInRequests;
        const unsigned long firstPut = NextRequest(c_->dpy);
        for (const RECT& r : rects) {
            int w = r.right - r.left, h = r.bottom - r.top;
            if (shared) {
                // The completion event moves the requests known processed past this one.
                XShmPutImage(c_->dpy, nw->xid, nw->gc, nw->image, r.left, r.top, r.left, r.top, w, h, True);
                nw->lastSharedPut = NextRequest(c_->dpy) - 1;
            } else {
                XPutImage(c_->dpy, nw->xid, nw->gc, nw->image, r.left, r.top, r.left, r.top, w, h);
            }
        }
        if (rects.size() == 1 && EqualRect(&rects[0], &all))
            nw->wholePut = firstPut;
        XFlush(c_->dpy);
    }

    bool PumpEvents(int) override { return false; }

    RECT ScreenRect() const override { return Monitors()[0].rect; }
    RECT WorkArea() const override { return Monitors()[0].work; }

    std::vector<MonitorInfo> Monitors() const override {
        XLock lock(*c_);
        if (!monitors_.empty())
            return monitors_;
        Display* dpy = c_->dpy;
        RECT work{};
        Atom type;
        int format;
        std::vector<unsigned char> data;
        bool hasWork = c_->GetProperty(c_->root, c_->atom.netWorkarea, &type, &format, &data, 4096) ||
                       data.size() >= 4 * sizeof(long);
        if (hasWork && data.size() >= 4 * sizeof(long) && format == 32) {
            auto* l = reinterpret_cast<long*>(data.data());
            work = {static_cast<LONG>(l[0]), static_cast<LONG>(l[1]), static_cast<LONG>(l[0] + l[2]),
                    static_cast<LONG>(l[1] + l[3])};
        } else {
            hasWork = false;
        }
        if (c_->randrEvent >= 0) {
            int n = 0;
            XRRMonitorInfo* list = XRRGetMonitors(dpy, c_->root, True, &n);
            for (int i = 0; i < n; ++i) {
                RECT r{list[i].x, list[i].y, list[i].x + list[i].width, list[i].y + list[i].height};
                MonitorInfo m{r, r, list[i].primary != 0};
                RECT w;
                if (hasWork && IntersectRect(&w, &r, &work))
                    m.work = w;
                monitors_.insert(m.primary ? monitors_.begin() : monitors_.end(), m);
            }
            if (list)
                XRRFreeMonitors(list);
        }
        if (monitors_.empty()) {
            RECT r{0, 0, DisplayWidth(dpy, c_->screen), DisplayHeight(dpy, c_->screen)};
            RECT w = r;
            if (hasWork)
                IntersectRect(&w, &r, &work);
            monitors_.push_back({r, w, true});
        }
        monitors_[0].primary = true;
        return monitors_;
    }

    void SetNativeTitle(void* native, const std::u16string& title) override {
        XLock lock(*c_);
        if (NativeWindow* nw = LiveLocked(native)) {
            std::string utf8 = Utf16ToUtf8(title);
            c_->SetUtf8Property(nw->xid, c_->atom.netWmName, utf8);
            c_->SetUtf8Property(nw->xid, XA_WM_NAME, utf8);
        }
    }

    void SetNativeStyle(void* native, DWORD style, DWORD exStyle) override {
        XLock lock(*c_);
        if (NativeWindow* nw = LiveLocked(native)) {
            nw->style = style;
            nw->exStyle = exStyle;
            ApplyStyleLocked(nw);
        }
    }

    void SetNativeOwner(void* native, void* ownerNative) override {
        XLock lock(*c_);
        NativeWindow* nw = LiveLocked(native);
        if (!nw)
            return;
        NativeWindow* owner = LiveLocked(ownerNative);
        nw->owner = owner ? owner->xid : 0;
        ApplyStyleLocked(nw);
    }

    void RestackNative(void* native, void* aboveNative, bool topmost) override {
        const bool wm = c_->WindowManagerRunning();
        XLock lock(*c_);
        NativeWindow* nw = LiveLocked(native);
        if (!nw)
            return;
        if (nw->topmost != topmost) {
            nw->topmost = topmost;
            ApplyStyleLocked(nw);
        }
        NativeWindow* above = LiveLocked(aboveNative);
        if (!above) {
            XRaiseWindow(c_->dpy, nw->xid);
        } else if (!wm) {
            // Without a window manager the windows are siblings and restack directly.
            XWindowChanges ch{};
            ch.sibling = above->xid;
            ch.stack_mode = Below;
            XConfigureWindow(c_->dpy, nw->xid, CWSibling | CWStackMode, &ch);
        } else {
            // A window manager takes a sibling only as a raise or a lower of the whole window (openbox
            // lowers it to the bottom), never as a place just below another: the window is raised, and
            // the core raises those that belong above it again (StacksByRaising).
            XRaiseWindow(c_->dpy, nw->xid);
        }
    }

    bool StacksByRaising() override { return c_->WindowManagerRunning(); }

    void SetNativeMinimized(void* native, bool minimized) override {
        bool wm = c_->WindowManagerRunning();
        XLock lock(*c_);
        NativeWindow* nw = LiveLocked(native);
        if (!nw || nw->minimized == minimized)
            return;
        nw->minimized = minimized;
        if (minimized) {
            if (focusWanted_ == nw->xid)
                focusWanted_ = 0;
            if (wm) {
                XIconifyWindow(c_->dpy, nw->xid, c_->screen);
            } else {
                XUnmapWindow(c_->dpy, nw->xid);
            }
        } else if (nw->wantMapped) {
            XMapWindow(c_->dpy, nw->xid);
        }
    }

    void ActivateNative(void* native) override {
        bool wm = c_->WindowManagerRunning();
        XLock lock(*c_);
        NativeWindow* nw = LiveLocked(native);
        if (!nw || (nw->exStyle & WS_EX_NOACTIVATE) || nw->overrideRedirect)
            return;
        focusWanted_ = 0;
        if (wm) {
            c_->SendClientMessage(c_->root, nw->xid, c_->atom.netActiveWindow, 1, c_->LastTime(), 0, 0, 0,
                                  SubstructureRedirectMask | SubstructureNotifyMask);
        } else if (nw->mapped) {
            XSetInputFocus(c_->dpy, nw->xid, RevertToParent, CurrentTime);
        } else {
            focusWanted_ = nw->xid;  // once it is mapped, unless another window is activated first
        }
    }

    bool HoldsNativeFocus(void* native) override {
        XLock lock(*c_);
        NativeWindow* nw = LiveLocked(native);
        if (!nw || (focusWanted_ && focusWanted_ != nw->xid))
            return false;
        ::Window focus;
        int revert;
        XGetInputFocus(c_->dpy, &focus, &revert);
        return focus == nw->xid;
    }

    void SetNativeCursor(void* native, HCURSOR cursor) override {
        XLock lock(*c_);
        NativeWindow* nw = LiveLocked(native);
        if (!nw || nw->cursor == cursor)
            return;
        nw->cursor = cursor;
        if (!cursor) {
            XUndefineCursor(c_->dpy, nw->xid);
            return;
        }
        unsigned shape = FontCursorFor(cursor);
        Cursor& c = cursors_[shape];
        if (!c)
            c = XCreateFontCursor(c_->dpy, shape);
        XDefineCursor(c_->dpy, nw->xid, c);
    }

    void SetNativeIcon(void* native, const IconPixels& small, const IconPixels& big) override {
        XLock lock(*c_);
        NativeWindow* nw = LiveLocked(native);
        if (!nw)
            return;
        std::vector<long> data;
        for (const IconPixels* icon : {&small, &big}) {
            if (icon->width <= 0 || icon->height <= 0)
                continue;
            data.push_back(icon->width);
            data.push_back(icon->height);
            for (uint32_t p : icon->argb) {
                // The property carries straight alpha.
                uint32_t a = p >> 24;
                uint32_t out = a << 24;
                for (int shift = 0; a && shift < 24; shift += 8)
                    out |= std::min<uint32_t>(255, (((p >> shift) & 0xFF) * 255 + a / 2) / a) << shift;
                data.push_back(static_cast<long>(out));
            }
        }
        if (data.empty()) {
            XDeleteProperty(c_->dpy, nw->xid, c_->atom.netWmIcon);
        } else {
            XChangeProperty(c_->dpy, nw->xid, c_->atom.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
        }
    }

    bool KeepsWhatItShows() const override { return true; }

    void WaitUntilShown() override {
        if (c_->Gone())
            return;
        XLock lock(*c_);
        XSync(c_->dpy, False);
    }

    void Settle() override {
        if (!c_->Gone())
            c_->Settle();
    }

    bool QueryPointer(POINT* screen) override {
        if (c_->Gone())
            return false;
        XLock lock(*c_);
        ::Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(c_->dpy, c_->root, &root, &child, &rx, &ry, &wx, &wy, &mask))
            return false;
        *screen = {rx, ry};
        return true;
    }

    void GrabNativePointer(void* native, bool grab) override {
        XLock lock(*c_);
        NativeWindow* nw = LiveLocked(native);
        if (!nw)
            return;
        if (grab) {
            XGrabPointer(
                c_->dpy, nw->xid, True,
                ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask,
                GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        } else {
            XUngrabPointer(c_->dpy, CurrentTime);
        }
    }

    void TakeNativeKeyboard(void* native, bool take) override {
        XLock lock(*c_);
        if (!take) {
            if (keyboardTaken_)
                XUngrabKeyboard(c_->dpy, CurrentTime);
            keyboardTaken_ = false;
            return;
        }
        NativeWindow* nw = LiveLocked(native);
        if (!nw)
            return;
        // Only when the keys would go elsewhere: a grab would take them from an input method too.
        ::Window focus;
        int revert;
        XGetInputFocus(c_->dpy, &focus, &revert);
        if (NativeWindow* f = ByXid(focus); f && f->mapped)
            return;
        keyboardTaken_ = XGrabKeyboard(c_->dpy, nw->xid, False, GrabModeAsync, GrabModeAsync, CurrentTime) ==
                         GrabSuccess;
    }

    void AcceptNativeDrops(void* native, bool accept) override {
        XLock lock(*c_);
        NativeWindow* nw = LiveLocked(native);
        if (!nw)
            return;
        nw->acceptDrops = accept;
        if (accept) {
            Atom version = 5;
            XChangeProperty(c_->dpy, nw->xid, c_->atom.xdndAware, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&version), 1);
        } else {
            XDeleteProperty(c_->dpy, nw->xid, c_->atom.xdndAware);
        }
    }

    bool ShowTrayIcon(uintptr_t key, const IconPixels& icon, const std::u16string& tip) override {
        return tray_->Show(key, icon, tip);
    }
    void RemoveTrayIcon(uintptr_t key) override { tray_->Remove(key); }

    void* CreateEmbedSite(void* topNative, std::shared_ptr<EmbedSiteEvents> events) override {
        ::Window top = 0;
        {
            XLock lock(*c_);
            if (!live_.count(static_cast<NativeWindow*>(topNative)))
                return nullptr;
            top = static_cast<NativeWindow*>(topNative)->xid;
        }
        return embed_->Create(top, std::move(events));
    }
    uint64_t EmbedSiteId(void* site) override { return embed_->Id(site); }
    void PlaceEmbedSite(void* site, const RECT& rect, bool visible) override { embed_->Place(site, rect, visible); }
    void FocusEmbedSite(void* site, bool in, int direction) override { embed_->Focus(site, in, direction); }
    void DestroyEmbedSite(void* site) override { embed_->Destroy(site); }

    // The process's clipboard text goes to, and other programs' text comes from, the system.
    void PublishClipboardText(const std::u16string& text) override { sel_->Publish(text); }
    bool FetchClipboardText(std::u16string& text) override { return sel_->Fetch(&text); }

private:
    NativeWindow* LiveLocked(void* native) const {
        auto* nw = static_cast<NativeWindow*>(native);
        return nw && live_.count(nw) ? nw : nullptr;
    }

    void MakeInputContextLocked(NativeWindow* nw) {
        nw->ic = XCreateIC(c_->im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                           nw->xid, XNFocusWindow, nw->xid, nullptr);
        long filter = 0;
        if (nw->ic && !XGetICValues(nw->ic, XNFilterEvents, &filter, nullptr))
            XSelectInput(c_->dpy, nw->xid, kEventMask | filter);
    }

    NativeWindow* ByXid(::Window xid) {
        auto it = byXid_.find(xid);
        return it == byXid_.end() ? nullptr : it->second;
    }

    // Window type, decorations, EWMH states and the input shape, from the window's styles.
    void ApplyStyleLocked(NativeWindow* nw) {
        Display* dpy = c_->dpy;
        long motif[5] = {2 /*decorations given*/, 0, (nw->style & WS_CAPTION) == WS_CAPTION ? 1 : 0, 0, 0};
        XChangeProperty(dpy, nw->xid, c_->atom.motifWmHints, c_->atom.motifWmHints, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(motif), 5);
        // An owned window stays with its owner through WM_TRANSIENT_FOR; a topmost tool window (a
        // desktop lyric, owned by a window that never shows) stays above everything by its state.
        if (StaysWithOwner(nw))
            XSetTransientForHint(dpy, nw->xid, nw->owner);
        else
            XDeleteProperty(dpy, nw->xid, c_->atom.wmTransientFor);
        Atom type = (nw->exStyle & WS_EX_TOOLWINDOW) ? c_->atom.netWmWindowTypeUtility
                                                     : c_->atom.netWmWindowTypeNormal;
        XChangeProperty(dpy, nw->xid, c_->atom.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&type), 1);
        bool skipTaskbar =
            (nw->exStyle & WS_EX_TOOLWINDOW) || (nw->owner && !(nw->exStyle & WS_EX_APPWINDOW));
        std::vector<Atom> states;
        if (nw->topmost)
            states.push_back(c_->atom.netWmStateAbove);
        if (skipTaskbar) {
            states.push_back(c_->atom.netWmStateSkipTaskbar);
            states.push_back(c_->atom.netWmStateSkipPager);
        }
        if (nw->mapped && !nw->overrideRedirect) {
            // A mapped window's states belong to the window manager: ask it.
            auto ask = [&](bool on, Atom a, Atom b) {
                c_->SendClientMessage(c_->root, nw->xid, c_->atom.netWmState, on ? 1 : 0, a, b, 1, 0,
                                      SubstructureRedirectMask | SubstructureNotifyMask);
            };
            ask(nw->topmost, c_->atom.netWmStateAbove, 0);
            ask(skipTaskbar, c_->atom.netWmStateSkipTaskbar, c_->atom.netWmStateSkipPager);
        } else {
            XChangeProperty(dpy, nw->xid, c_->atom.netWmState, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(states.data()), static_cast<int>(states.size()));
        }
        if (c_->hasShape) {
            if (ClickThrough(nw->exStyle)) {
                XShapeCombineRectangles(dpy, nw->xid, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
            } else {
                XShapeCombineMask(dpy, nw->xid, ShapeInput, 0, 0, None, ShapeSet);
            }
        }
    }

    static bool StaysWithOwner(const NativeWindow* nw) {
        return nw->owner && !(nw->topmost && (nw->exStyle & WS_EX_TOOLWINDOW));
    }

    // Without a compositor, a per-pixel-alpha or colour-keyed window is cut to its visible pixels.
    static bool CutByPixels(NativeWindow* nw) {
        return !nw->argb && (nw->exStyle & WS_EX_LAYERED) && (nw->perPixel || nw->colorKey);
    }

    void SetShapeLocked(NativeWindow* nw, const std::vector<RECT>* rects) {
        if (!c_->hasShape)
            return;
        if (!rects) {
            if (nw->shaped)
                XShapeCombineMask(c_->dpy, nw->xid, ShapeBounding, 0, 0, None, ShapeSet);
            nw->shaped = false;
            nw->lastShape.clear();
            if (!ClickThrough(nw->exStyle))
                XShapeCombineMask(c_->dpy, nw->xid, ShapeInput, 0, 0, None, ShapeSet);
            return;
        }
        std::vector<XRectangle> xr;
        xr.reserve(rects->size());
        for (const RECT& r : *rects) {
            xr.push_back({static_cast<short>(r.left), static_cast<short>(r.top),
                          static_cast<unsigned short>(r.right - r.left),
                          static_cast<unsigned short>(r.bottom - r.top)});
        }
        bool same =
            nw->shaped && xr.size() == nw->lastShape.size() &&
            std::equal(xr.begin(), xr.end(), nw->lastShape.begin(),
                       [](const XRectangle& a, const XRectangle& b) {
                           return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
                       });
        if (same)
            return;
        XShapeCombineRectangles(c_->dpy, nw->xid, ShapeBounding, 0, 0, xr.data(), static_cast<int>(xr.size()),
                                ShapeSet, YXBanded);
        if (!ClickThrough(nw->exStyle)) {
            XShapeCombineRectangles(c_->dpy, nw->xid, ShapeInput, 0, 0, xr.data(),
                                    static_cast<int>(xr.size()), ShapeSet, YXBanded);
        }
        nw->shaped = true;
        nw->lastShape = std::move(xr);
    }

    // Whether a pixel shows: alpha above 0, or not the colour key.
    static bool Shows(const NativeWindow* nw, uint32_t key, uint32_t p) {
        return nw->perPixel ? (p >> 24) != 0 : (p & 0xFFFFFF) != key;
    }

    // Whether a pixel of rects starts or stops showing against the image, which still holds the
    // pixels shown last (a window cut by its pixels has no alpha visual: they went in unchanged).
    bool ShowingChanges(const NativeWindow* nw, Surface& s, const std::vector<RECT>& rects) {
        const uint32_t key = PixelOf(nw->key) & 0xFFFFFF;
        for (const RECT& r : rects) {
            for (int y = r.top; y < r.bottom; ++y) {
                const uint32_t* now = s.Row(y);
                const auto* shown =
                    reinterpret_cast<const uint32_t*>(nw->image->data + y * nw->image->bytes_per_line);
                for (int x = r.left; x < r.right; ++x) {
                    if (Shows(nw, key, now[x]) != Shows(nw, key, shown[x]))
                        return true;
                }
            }
        }
        return false;
    }

    // The shape of the pixels that show, inside the region; true when the window's pixels on the
    // screen were lost to it (all are to be sent again).
    bool ShapeFromPixelsLocked(NativeWindow* nw, Surface& s) {
        std::vector<pixman_box32_t> runs;
        uint32_t key = PixelOf(nw->key) & 0xFFFFFF;
        for (int y = 0; y < s.height; ++y) {
            const uint32_t* row = s.Row(y);
            int x = 0;
            while (x < s.width) {
                auto shows = [&](uint32_t p) { return Shows(nw, key, p); };
                while (x < s.width && !shows(row[x]))
                    ++x;
                int start = x;
                while (x < s.width && shows(row[x]))
                    ++x;
                if (x > start)
                    runs.push_back({start, y, x, y + 1});
            }
        }
        pixman_region32_t shape;
        pixman_region32_init_rects(&shape, runs.data(), static_cast<int>(runs.size()));
        if (nw->hasRegion) {
            std::vector<pixman_box32_t> boxes;
            for (const RECT& r : nw->region)
                boxes.push_back({r.left, r.top, r.right, r.bottom});
            pixman_region32_t region;
            pixman_region32_init_rects(&region, boxes.data(), static_cast<int>(boxes.size()));
            pixman_region32_intersect(&shape, &shape, &region);
            pixman_region32_fini(&region);
        }
        int n = 0;
        pixman_box32_t* b = pixman_region32_rectangles(&shape, &n);
        std::vector<RECT> rects;
        for (int i = 0; i < n; ++i)
            rects.push_back({b[i].x1, b[i].y1, b[i].x2, b[i].y2});
        pixman_region32_fini(&shape);
        // The server repaints the desktop that the old shape uncovers, clipped by what the new shape
        // leaves of it: its fill walks every box of that clip for every box uncovered, millions for a
        // line of text that moved. Cut to nothing first, the clip is the plain desktop; the window's
        // pixels then all come again.
        const bool same = rects.size() == nw->lastShape.size() &&
                          std::equal(rects.begin(), rects.end(), nw->lastShape.begin(),
                                     [](const RECT& r, const XRectangle& x) {
                                         return r.left == x.x && r.top == x.y &&
                                                r.right - r.left == x.width && r.bottom - r.top == x.height;
                                     });
        const bool cleared = c_->hasShape && nw->shaped && !nw->lastShape.empty() && !same;
        if (cleared) {
            XShapeCombineRectangles(c_->dpy, nw->xid, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, Unsorted);
            nw->lastShape.clear();
        }
        SetShapeLocked(nw, &rects);
        return cleared;
    }

    // The pixels of r as the window's visual wants them: premultiplied with the window's alpha, key
    // and region applied on a 32-bit visual; as they are on a 24-bit one.
    void CopyPixels(NativeWindow* nw, Surface& s, const RECT& r) {
        XImage* img = nw->image;
        int w = r.right - r.left;
        bool layered = (nw->exStyle & WS_EX_LAYERED) != 0;
        uint32_t key = PixelOf(nw->key) & 0xFFFFFF;
        pixman_region32_t region;
        if (nw->argb && nw->hasRegion) {
            std::vector<pixman_box32_t> boxes;
            for (const RECT& x : nw->region)
                boxes.push_back({x.left, x.top, x.right, x.bottom});
            pixman_region32_init_rects(&region, boxes.data(), static_cast<int>(boxes.size()));
        }
        for (int y = r.top; y < r.bottom; ++y) {
            const uint32_t* src = s.Row(y) + r.left;
            auto* dst = reinterpret_cast<uint32_t*>(img->data + y * img->bytes_per_line) + r.left;
            if (!nw->argb) {
                memcpy(dst, src, w * 4);
                continue;
            }
            for (int x = 0; x < w; ++x) {
                uint32_t p = src[x];
                if (!layered) {
                    p |= 0xFF000000u;
                } else if (nw->perPixel) {
                    p = Scale(p, nw->alpha);
                } else if (nw->colorKey && (p & 0xFFFFFF) == key) {
                    p = 0;
                } else {
                    p = Scale(p | 0xFF000000u, nw->alpha);
                }
                dst[x] = p;
            }
            if (nw->hasRegion) {
                for (int x = 0; x < w; ++x) {
                    if (!pixman_region32_contains_point(&region, r.left + x, y, nullptr))
                        dst[x] = 0;
                }
            }
        }
        if (nw->argb && nw->hasRegion)
            pixman_region32_fini(&region);
    }

    // Xlib copies the pixels into its requests before XPutImage returns, under the surface's lock.
    void PutFromSurfaceLocked(NativeWindow* nw, Surface& s, const std::vector<RECT>& rects) {
        XImage* img = XCreateImage(c_->dpy, nw->visual, nw->depth, ZPixmap, 0,
                                   reinterpret_cast<char*>(s.data.get()), s.width, s.height, 32, s.Stride());
        if (!img)
            return;
        img->byte_order = LSBFirst;
        for (const RECT& r : rects)
            XPutImage(c_->dpy, nw->xid, nw->gc, img, r.left, r.top, r.left, r.top, r.right - r.left,
                      r.bottom - r.top);
        img->data = nullptr;  // the surface's
        XDestroyImage(img);
    }

    void FreeImageLocked(NativeWindow* nw) {
        nw->shapeFromPixels = false;  // a new image holds no pixels shown
        if (!nw->image)
            return;
        if (nw->shmImage) {
            XShmDetach(c_->dpy, &nw->shm);
            XSync(c_->dpy, False);
            shmdt(nw->shm.shmaddr);
            nw->image->data = nullptr;
        }
        XDestroyImage(nw->image);
        nw->image = nullptr;
        nw->shmImage = false;
    }

    bool EnsureImageLocked(NativeWindow* nw, int w, int h) {
        if (nw->image && nw->image->width == w && nw->image->height == h)
            return true;
        FreeImageLocked(nw);
        Display* dpy = c_->dpy;
        if (c_->hasShm) {
            XImage* img = XShmCreateImage(dpy, nw->visual, nw->depth, ZPixmap, nullptr, &nw->shm, w, h);
            if (img) {
                nw->shm.shmid =
                    shmget(IPC_PRIVATE, static_cast<size_t>(img->bytes_per_line) * h, IPC_CREAT | 0600);
                void* addr =
                    nw->shm.shmid >= 0 ? shmat(nw->shm.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
                if (addr != reinterpret_cast<void*>(-1)) {
                    nw->shm.shmaddr = img->data = static_cast<char*>(addr);
                    nw->shm.readOnly = False;
                    auto old = XSetErrorHandler(TrapError);
                    g_trappedError = 0;
                    XShmAttach(dpy, &nw->shm);
                    XSync(dpy, False);
                    XSetErrorHandler(old);
                    shmctl(nw->shm.shmid, IPC_RMID, nullptr);  // freed once both sides let go
                    if (g_trappedError == 0) {
                        nw->image = img;
                        nw->shmImage = true;
                        return true;
                    }
                    shmdt(addr);
                    c_->hasShm = false;  // a remote server: plain images from now on
                } else if (nw->shm.shmid >= 0) {
                    shmctl(nw->shm.shmid, IPC_RMID, nullptr);
                }
                img->data = nullptr;
                XDestroyImage(img);
            }
        }
        auto* data = static_cast<char*>(calloc(static_cast<size_t>(w) * h, 4));
        if (!data)
            return false;
        nw->image = XCreateImage(dpy, nw->visual, nw->depth, ZPixmap, 0, data, w, h, 32, w * 4);
        if (!nw->image) {
            free(data);
            return false;
        }
        nw->image->byte_order = LSBFirst;
        return true;
    }

    // ---- Events (reader thread) ----

    // What an event handler needs of a window, copied under the lock.
    struct Seen {
        HWND hwnd = nullptr;
        RECT rect{};
    };

    bool Find(::Window xid, Seen* out) {
        XLock lock(*c_);
        NativeWindow* nw = ByXid(xid);
        if (!nw)
            return false;
        out->hwnd = nw->hwnd;
        out->rect = nw->rect;
        return true;
    }

    // The top-level window under the pointer by the event's root point.
    HWND Under(const Seen& w, int x, int y) {
        POINT p{x, y};
        return PtInRect(&w.rect, p) ? w.hwnd : nullptr;
    }

    void PointerAt(int x, int y, HWND top) {
        if (x == lastPointer_.x && y == lastPointer_.y && top == lastTop_)
            return;
        lastPointer_ = {x, y};
        lastTop_ = top;
        test::MouseAt(x, y, top);
    }

    void HandleEvent(XEvent& e) {
        if (c_->randrEvent >= 0 && e.type == c_->randrEvent + RRScreenChangeNotify) {
            {
                XLock lock(*c_);
                XRRUpdateConfiguration(&e);
                monitors_.clear();
            }
            OnDisplayChanged();
            return;
        }
        if (e.type == MappingNotify) {
            XLock lock(*c_);
            XRefreshKeyboardMapping(&e.xmapping);
            return;
        }
        if (e.xany.window == c_->root) {
            if (e.type == PropertyNotify && e.xproperty.atom == c_->atom.netWorkarea) {
                XLock lock(*c_);
                monitors_.clear();
            } else if (e.type == PropertyNotify && e.xproperty.atom == c_->atom.netSupportingWmCheck) {
                XLock lock(*c_);
                c_->ForgetWindowManager();
            }
            return;
        }
        Seen w;
        if (!Find(e.xany.window, &w))
            return;
        switch (e.type) {
            case Expose:
                if (!ShownSince(e.xexpose)) {
                    OnNativeExposed(w.hwnd, {e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width,
                                             e.xexpose.y + e.xexpose.height});
                }
                break;
            case ConfigureNotify:
                Configured(e.xconfigure);
                break;
            case ReparentNotify: {
                XLock lock(*c_);
                if (NativeWindow* nw = ByXid(e.xreparent.window))
                    nw->parent = e.xreparent.parent;
                break;
            }
            case MapNotify: {
                XLock lock(*c_);
                if (NativeWindow* nw = ByXid(e.xmap.window)) {
                    nw->mapped = true;
                    if (focusWanted_ == nw->xid) {
                        focusWanted_ = 0;
                        XSetInputFocus(c_->dpy, nw->xid, RevertToParent, CurrentTime);
                    }
                }
                break;
            }
            case UnmapNotify: {
                XLock lock(*c_);
                if (NativeWindow* nw = ByXid(e.xunmap.window))
                    nw->mapped = false;
                break;
            }
            case PropertyNotify:
                if (e.xproperty.atom == c_->atom.wmState)
                    StateChanged(e.xproperty.window, w.hwnd);
                break;
            case ClientMessage:
                if (e.xclient.message_type == c_->atom.wmProtocols) {
                    Atom what = static_cast<Atom>(e.xclient.data.l[0]);
                    if (what == c_->atom.wmDeleteWindow) {
                        OnNativeCloseRequest(w.hwnd);
                    } else if (what == c_->atom.netWmPing) {
                        XLock lock(*c_);
                        XEvent reply = e;
                        reply.xclient.window = c_->root;
                        XSendEvent(c_->dpy, c_->root, False,
                                   SubstructureNotifyMask | SubstructureRedirectMask, &reply);
                    }
                }
                break;
            case FocusIn:
                if (e.xfocus.mode == NotifyGrab || e.xfocus.mode == NotifyUngrab ||
                    e.xfocus.detail == NotifyPointer)
                    break;
                {
                    // The window (and its input context) may be gone by now: looked up again. A focus
                    // that already moved on is old news.
                    XLock lock(*c_);
                    ::Window focus;
                    int revert;
                    XGetInputFocus(c_->dpy, &focus, &revert);
                    if (focus != e.xfocus.window)
                        break;
                    // The program has since activated a window that is not mapped yet: this focus
                    // is the server catching up with an older activation, and would restack over it.
                    if (focusWanted_ && focusWanted_ != e.xfocus.window)
                        break;
                    if (NativeWindow* nw = ByXid(e.xfocus.window); nw && nw->ic)
                        XSetICFocus(nw->ic);
                }
                OnNativeActivated(w.hwnd, true,
                                  (GetAsyncKeyState(VK_LBUTTON) | GetAsyncKeyState(VK_RBUTTON)) < 0);
                break;
            case FocusOut:
                if (e.xfocus.mode == NotifyGrab || e.xfocus.mode == NotifyUngrab ||
                    e.xfocus.detail == NotifyPointer || e.xfocus.detail == NotifyInferior)
                    break;
                FocusLeft(e.xfocus.window, w);
                break;
            case KeyPress:
            case KeyRelease:
                KeyEvent(e.xkey);
                break;
            case ButtonPress:
            case ButtonRelease: {
                c_->NoteTime(e.xbutton.time);
                PointerAt(e.xbutton.x_root, e.xbutton.y_root, Under(w, e.xbutton.x_root, e.xbutton.y_root));
                bool down = e.type == ButtonPress;
                switch (e.xbutton.button) {
                    case Button1:
                        test::MouseButton(test::Button::Left, down);
                        break;
                    case Button2:
                        test::MouseButton(test::Button::Middle, down);
                        break;
                    case Button3:
                        test::MouseButton(test::Button::Right, down);
                        break;
                    case Button4:
                    case Button5:
                        if (down)
                            test::MouseWheel(e.xbutton.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA);
                        break;
                    default:
                        break;
                }
                break;
            }
            case MotionNotify:
                c_->NoteTime(e.xmotion.time);
                PointerAt(e.xmotion.x_root, e.xmotion.y_root, Under(w, e.xmotion.x_root, e.xmotion.y_root));
                break;
            case EnterNotify:
                if (e.xcrossing.mode == NotifyNormal || e.xcrossing.mode == NotifyUngrab)
                    PointerAt(e.xcrossing.x_root, e.xcrossing.y_root, w.hwnd);
                break;
            case LeaveNotify:
                if ((e.xcrossing.mode == NotifyNormal || e.xcrossing.mode == NotifyUngrab) &&
                    e.xcrossing.detail != NotifyInferior)
                    PointerAt(e.xcrossing.x_root, e.xcrossing.y_root, nullptr);
                break;
            default:
                break;
        }
    }

    // Whether the window was sent whole after the request that exposed it (a new shape uncovers all
    // of it, and it is sent whole right after): showing the area again would send it twice.
    bool ShownSince(const XExposeEvent& ee) {
        XLock lock(*c_);
        NativeWindow* nw = ByXid(ee.window);
        return nw && nw->wholePut && ee.serial < nw->wholePut;
    }

    void Configured(const XConfigureEvent& ce) {
        HWND hwnd = nullptr;
        RECT r;
        {
            XLock lock(*c_);
            NativeWindow* nw = ByXid(ce.window);
            if (!nw)
                return;
            int x = ce.x, y = ce.y;
            if (!ce.send_event && nw->parent != c_->root) {
                ::Window child;
                XTranslateCoordinates(c_->dpy, nw->xid, c_->root, 0, 0, &x, &y, &child);
            }
            r = {x, y, x + ce.width, y + ce.height};
            // Configure events older than the last move asked for describe a place already left.
            if (ce.serial < nw->configureSerial)
                return;
            nw->rect = r;
            hwnd = nw->hwnd;
        }
        OnNativeMoved(hwnd, r);
    }

    void StateChanged(::Window xid, HWND hwnd) {
        bool iconic;
        {
            XLock lock(*c_);
            NativeWindow* nw = ByXid(xid);
            Atom type;
            int format;
            std::vector<unsigned char> data;
            if (!nw || !c_->GetProperty(xid, c_->atom.wmState, &type, &format, &data, 64) || format != 32 ||
                data.size() < sizeof(long))
                return;
            iconic = *reinterpret_cast<long*>(data.data()) == IconicState;
            if (iconic == nw->minimized)
                return;  // the state this side asked for
            nw->minimized = iconic;
        }
        void* native = nullptr;
        {
            XLock lock(*c_);
            native = ByXid(xid);
        }
        OnNativeMinimized(hwnd, iconic, [this, native, iconic](bool done) {
            if (!done)
                SetNativeMinimized(native, !iconic);  // the window refused: put the native state back
        });
    }

    void FocusLeft(::Window xid, const Seen& w) {
        // Focus moving between two of the program's windows is no deactivation of the program.
        {
            XLock lock(*c_);
            if (NativeWindow* nw = ByXid(xid); nw && nw->ic)
                XUnsetICFocus(nw->ic);
            ::Window focus;
            int revert;
            XGetInputFocus(c_->dpy, &focus, &revert);
            if (ByXid(focus))
                return;
        }
        OnNativeActivated(w.hwnd, false, false);
    }

    void KeyEvent(XKeyEvent& ke) {
        c_->NoteTime(ke.time);
        if (embed_->ForwardKey(ke))
            return;
        std::u16string text;
        BYTE vk;
        {
            XLock lock(*c_);
            NativeWindow* nw = ByXid(ke.window);
            XIC ic = nw ? nw->ic : nullptr;
            vk = VirtualKeyOf(c_->dpy, ke);
            if (ke.type == KeyPress) {
                char buf[256];
                KeySym sym;
                Status status = 0;
                int n;
                if (ic) {
                    n = Xutf8LookupString(ic, &ke, buf, sizeof buf - 1, &sym, &status);
                    if (status != XLookupChars && status != XLookupBoth)
                        n = 0;
                    text = Utf8ToUtf16(std::string(buf, std::max(0, n)));
                } else {
                    n = XLookupString(&ke, buf, sizeof buf - 1, &sym, nullptr);
                    for (int i = 0; i < n; ++i)
                        text += static_cast<char16_t>(static_cast<unsigned char>(buf[i]));  // Latin-1
                }
            }
        }
        // Delete types DEL on X; on Windows it makes no character.
        text.erase(std::remove(text.begin(), text.end(), u'\x7f'), text.end());
        if (ke.type == KeyRelease) {
            if (vk)
                test::Key(vk, false);
        } else if (ke.keycode == 0 || !vk) {
            if (!text.empty())
                test::Text(text);  // an input method's commit, or a key with no Windows name
        } else {
            test::KeyWithText(vk, true, text);
        }
    }

    std::unique_ptr<Connection> c_;
    std::unique_ptr<Selections> sel_;
    std::unique_ptr<DropTarget> dnd_;
    std::unique_ptr<Tray> tray_;
    std::unique_ptr<Embedder> embed_;
    std::set<NativeWindow*> live_;
    std::unordered_map<::Window, NativeWindow*> byXid_;
    mutable std::vector<MonitorInfo> monitors_;
    Visual* argbVisual_ = nullptr;
    Colormap argbColormap_ = 0;
    std::map<unsigned, Cursor> cursors_;
    ::Window focusWanted_ = 0;  // gets the focus when it is mapped
    bool keyboardTaken_ = false;  // under the display's lock
    POINT lastPointer_{-1000000, -1000000};
    HWND lastTop_ = nullptr;
};

}  // namespace
}  // namespace vireola::ui::x11

namespace vireola::ui {

std::unique_ptr<Backend> MakeX11Backend(const char* display) {
    auto c = x11::Connection::Open(display);
    if (!c)
        return nullptr;
    return std::make_unique<x11::X11Backend>(std::move(c));
}

}  // namespace vireola::ui
