// The x11 backend's windows: making, placing, showing, styles, stacking, focus, cursors and icons.
//
// Differs from Windows:
// - Pop-ups that are tool windows and either topmost or never activated (menus, drop-downs, tooltips)
//   are override-redirect: no window manager places, decorates, focuses or stacks them.
// - Under a window manager a window is put below another by raising it and then the windows above it:
//   managers take a sibling only as a raise or a lower of the whole window.
// - Activation of another program and bringing a window to the front are requests to the window
//   manager (_NET_ACTIVE_WINDOW), which may refuse them.
// - Under a window manager, the raises made while a message is handled go out once it is handled.
#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <X11/extensions/shape.h>
#include <unistd.h>

#include <algorithm>

#include "platform/base/debug_channel.h"
#include "platform/base/utf.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/x11_backend_internal.h"

namespace vireola::ui::x11 {
namespace {

constexpr long kEventMask = ExposureMask | StructureNotifyMask | FocusChangeMask | KeyPressMask |
                            KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            EnterWindowMask | LeaveWindowMask | PropertyChangeMask;

bool IsOverrideRedirect(DWORD style, DWORD exStyle) {
    return (style & WS_POPUP) && (style & WS_CAPTION) != WS_CAPTION && (exStyle & WS_EX_TOOLWINDOW) &&
           (exStyle & (WS_EX_TOPMOST | WS_EX_NOACTIVATE));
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

}  // namespace

void* X11Backend::CreateNativeWindow(HWND hwnd, const RECT& r, DWORD style, DWORD exStyle) {
    XLock lock(*c_);
    auto* nw = new NativeWindow;
    nw->hwnd = hwnd;
    nw->style = style;
    nw->exStyle = exStyle;
    nw->rect = r;
    nw->topmost = (exStyle & WS_EX_TOPMOST) != 0;
    nw->overrideRedirect = IsOverrideRedirect(style, exStyle);
    MakeXWindowLocked(nw, BlendedByCompositor(nw));
    live_.insert(nw);
    return nw;
}

// The X window of nw, as its fields say; a window made again gets what was set on it before.
void X11Backend::MakeXWindowLocked(NativeWindow* nw, bool argb) {
    if (nw->exStyle & WS_EX_LAYERED) {
        debug::Trace(debug::Area::x11, "layered window: %s",
                     argb ? "32-bit ARGB visual, blended by the compositing manager"
                          : "no compositing manager, cut to its visible pixels by a shape");
    }
    Display* dpy = c_->dpy;
    const RECT& r = nw->rect;
    nw->parent = c_->root;
    XSetWindowAttributes a{};
    a.background_pixmap = None;
    a.border_pixel = 0;
    a.bit_gravity = NorthWestGravity;
    a.event_mask = kEventMask;
    a.override_redirect = nw->overrideRedirect;
    nw->argb = argb;
    if (argb) {
        nw->visual = argbVisual_;
        nw->depth = 32;
        a.colormap = argbColormap_;
    } else {
        nw->visual = DefaultVisual(dpy, c_->screen);
        nw->depth = DefaultDepth(dpy, c_->screen);
        a.colormap = DefaultColormap(dpy, c_->screen);
    }
    nw->xid = XCreateWindow(
        dpy, c_->root, r.left, r.top, std::max<int>(1, r.right - r.left), std::max<int>(1, r.bottom - r.top),
        0, nw->depth, InputOutput, nw->visual,
        CWBackPixmap | CWBorderPixel | CWBitGravity | CWEventMask | CWOverrideRedirect | CWColormap, &a);
    byXid_[nw->xid] = nw;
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
    hints.input = (nw->exStyle & WS_EX_NOACTIVATE) ? False : True;
    hints.initial_state = NormalState;
    XSetWMHints(dpy, nw->xid, &hints);
    XSizeHints size{};
    size.flags = USPosition | PPosition | PSize;
    size.x = r.left;
    size.y = r.top;
    size.width = r.right - r.left;
    size.height = r.bottom - r.top;
    XSetWMNormalHints(dpy, nw->xid, &size);
    if (!nw->title.empty()) {
        c_->SetUtf8Property(nw->xid, c_->atom.netWmName, nw->title);
        c_->SetUtf8Property(nw->xid, XA_WM_NAME, nw->title);
    }
    if (!nw->icons.empty())
        XChangeProperty(dpy, nw->xid, c_->atom.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(nw->icons.data()),
                        static_cast<int>(nw->icons.size()));
    if (nw->acceptDrops) {
        Atom version = 5;
        XChangeProperty(dpy, nw->xid, c_->atom.xdndAware, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&version), 1);
    }
    if (nw->cursor)
        XDefineCursor(dpy, nw->xid, CursorLocked(nw->cursor));
    if (c_->im)
        MakeInputContextLocked(nw);
    ApplyStyleLocked(nw);
}

bool X11Backend::BlendedByCompositor(const NativeWindow* nw) {
    return (nw->exStyle & WS_EX_LAYERED) && argbVisual_ && c_->CompositorRunning();
}

// A layered window's visual suits the compositing manager that runs, or the lack of one: a window
// of the alpha visual shows black where it is clear without one, and one cut to its pixels gets a
// compositor's shadow as a slab under its whole area. The visual of a window cannot change: the
// window is made again in its place, with what was set on it, shown if it was (a window that embeds
// other programs' windows is left as it is).
bool X11Backend::SuitsCompositorLocked(const NativeWindow* nw) {
    if (!(nw->exStyle & WS_EX_LAYERED) || !argbVisual_ || nw->argb == c_->CompositorRunning())
        return true;
    return embed_->HoldsSitesLocked(nw->xid);
}

void X11Backend::RemakeLocked(NativeWindow* nw) {
    Display* dpy = c_->dpy;
    const ::Window old = nw->xid;
    ::Window focus;
    int revert;
    XGetInputFocus(dpy, &focus, &revert);
    FreeImageLocked(nw);
    if (nw->ic)
        XDestroyIC(nw->ic);
    nw->ic = nullptr;
    XFreeGC(dpy, nw->gc);
    byXid_.erase(old);
    // Nothing of the old window's shape, alpha or shadow holds for the new one.
    nw->mapped = false;
    nw->shaped = false;
    nw->lastShape.clear();
    nw->cutAway = false;
    nw->lastSharedPut = 0;
    nw->configureSerial = 0;
    nw->shadowNudge = nw->shadowBack = 0;
    nw->wholePut = 0;
    MakeXWindowLocked(nw, !nw->argb);
    nw->sendWhole = nw->argb;
    if (nw->alphaApplied)
        ApplyAlphaLocked(nw, false);
    if (!CutByPixels(nw) && !nw->cutAway && nw->hasRegion)
        SetRegionShapeLocked(nw);
    // What names the old window names the new one.
    std::replace(raises_.begin(), raises_.end(), old, nw->xid);
    if (focusWanted_ == old)
        focusWanted_ = nw->xid;
    for (NativeWindow* owned : live_) {
        if (owned->owner == old) {
            owned->owner = nw->xid;
            if (StaysWithOwner(owned))
                XSetTransientForHint(dpy, owned->xid, nw->xid);
        }
    }
    if (nw->wantMapped && !nw->minimized) {
        long zero = 0;  // made again, it takes no focus it did not have
        XChangeProperty(dpy, nw->xid, c_->atom.netWmUserTime, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&zero), 1);
        XMapWindow(dpy, nw->xid);
        if (focus == old && !c_->WindowManagerRunning())
            focusWanted_ = nw->xid;
        else if (focus == old)
            c_->SendClientMessage(c_->root, nw->xid, c_->atom.netActiveWindow, 1, c_->LastTime(), 0, 0, 0,
                                  SubstructureRedirectMask | SubstructureNotifyMask);
    }
    XDestroyWindow(dpy, old);
    SyncCatcherLocked(nw);
}

// The reader learnt that a compositing manager came or went: the layered windows that no longer suit
// it are made again, from the bottom of the stacking order up, so that they keep their order.
void X11Backend::CompositorChangedLocked() {
    std::vector<NativeWindow*> remake;
    for (NativeWindow* nw : live_) {
        if (!SuitsCompositorLocked(nw))
            remake.push_back(nw);
    }
    if (remake.empty())
        return;
    ::Window rootReturn, parentReturn, *children = nullptr;
    unsigned count = 0;
    std::map<::Window, unsigned> order;
    if (XQueryTree(c_->dpy, c_->root, &rootReturn, &parentReturn, &children, &count)) {
        for (unsigned i = 0; i < count; ++i)
            order[children[i]] = i;
    }
    if (children)
        XFree(children);
    const auto place = [&](const NativeWindow* nw) {
        auto it = order.find(nw->parent != c_->root ? nw->parent : nw->xid);
        return it == order.end() ? 0u : it->second;
    };
    std::stable_sort(remake.begin(), remake.end(),
                     [&](const NativeWindow* a, const NativeWindow* b) { return place(a) < place(b); });
    for (NativeWindow* nw : remake)
        RemakeLocked(nw);
}

void X11Backend::DestroyNativeWindow(void* native) {
    XLock lock(*c_);
    NativeWindow* nw = LiveLocked(native);
    if (!nw)
        return;
    live_.erase(nw);
    byXid_.erase(nw->xid);
    raises_.erase(std::remove(raises_.begin(), raises_.end(), nw->xid), raises_.end());
    if (nw->catcher) {
        byCatcher_.erase(nw->catcher);
        XDestroyWindow(c_->dpy, nw->catcher);
    }
    if (nw->ic)
        XDestroyIC(nw->ic);
    FreeImageLocked(nw);
    XFreeGC(c_->dpy, nw->gc);
    XDestroyWindow(c_->dpy, nw->xid);
    delete nw;
}

void X11Backend::MoveNativeWindow(void* native, const RECT& r) {
    XLock lock(*c_);
    NativeWindow* nw = LiveLocked(native);
    if (!nw || EqualRect(&nw->rect, &r))
        return;
    const bool resized = r.right - r.left != nw->rect.right - nw->rect.left ||
                         r.bottom - r.top != nw->rect.bottom - nw->rect.top;
    nw->rect = r;
    nw->configureSerial = NextRequest(c_->dpy);
    XMoveResizeWindow(c_->dpy, nw->xid, r.left, r.top, std::max<int>(1, r.right - r.left),
                      std::max<int>(1, r.bottom - r.top));
    // The region is kept within the window's size.
    if (resized && nw->hasRegion && !CutByPixels(nw) && !nw->cutAway)
        SetRegionShapeLocked(nw);
    SyncCatcherLocked(nw);
}

void X11Backend::ShowNativeWindow(void* native, bool show, bool activate) {
    XLock lock(*c_);
    NativeWindow* nw = LiveLocked(native);
    if (!nw)
        return;
    // A window first shown after its styles made it layered, or after a compositing manager came or
    // went while it was hidden, may need the other visual.
    if (show && !nw->mapped && !SuitsCompositorLocked(nw))
        RemakeLocked(nw);
    nw->wantMapped = show;
    nw->shownOnce = nw->shownOnce || show;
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
    SyncCatcherLocked(nw);
}

void X11Backend::SetNativeTitle(void* native, const std::u16string& title) {
    XLock lock(*c_);
    if (NativeWindow* nw = LiveLocked(native)) {
        nw->title = Utf16ToUtf8(title);
        c_->SetUtf8Property(nw->xid, c_->atom.netWmName, nw->title);
        c_->SetUtf8Property(nw->xid, XA_WM_NAME, nw->title);
    }
}

void X11Backend::SetNativeStyle(void* native, DWORD style, DWORD exStyle) {
    XLock lock(*c_);
    if (NativeWindow* nw = LiveLocked(native)) {
        nw->style = style;
        nw->exStyle = exStyle;
        // Styles a window class sets as its windows are made (a tool tip's) decide, as those given at
        // creation do, whether a window manager ever sees the window.
        if (!nw->shownOnce && IsOverrideRedirect(style, exStyle) != nw->overrideRedirect) {
            XSetWindowAttributes a{};
            a.override_redirect = nw->overrideRedirect = IsOverrideRedirect(style, exStyle);
            XChangeWindowAttributes(c_->dpy, nw->xid, CWOverrideRedirect, &a);
        }
        ApplyStyleLocked(nw);
    }
}

void X11Backend::SetNativeOwner(void* native, void* ownerNative) {
    XLock lock(*c_);
    NativeWindow* nw = LiveLocked(native);
    if (!nw)
        return;
    NativeWindow* owner = LiveLocked(ownerNative);
    nw->owner = owner ? owner->xid : 0;
    ApplyStyleLocked(nw);
}

void X11Backend::RestackNative(void* native, void* aboveNative, bool topmost) {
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
    if (above && !wm) {
        // Without a window manager the windows are siblings and restack directly.
        XWindowChanges ch{};
        ch.sibling = above->xid;
        ch.stack_mode = Below;
        XConfigureWindow(c_->dpy, nw->xid, CWSibling | CWStackMode, &ch);
    } else if (wm && RunsMessageLoop()) {
        // A window manager takes a sibling only as a raise or a lower of the whole window (openbox
        // lowers it to the bottom), never as a place just below another: the window is raised, and
        // the core raises those that belong above it again (StacksByRaising). Placing one window
        // takes several raises, and restoring a stacking order several placings: each step the
        // manager showed would put a window over the one meant to be in front for a moment. The
        // raises go out together once the message is handled, each window once, where it was
        // raised last.
        raises_.erase(std::remove(raises_.begin(), raises_.end(), nw->xid), raises_.end());
        raises_.push_back(nw->xid);
        raisesHeld_ = true;
        return;
    } else {
        XRaiseWindow(c_->dpy, nw->xid);
    }
    SyncCatcherLocked(nw);
}

void X11Backend::FlushRestacks() {
    if (!raisesHeld_)
        return;
    XLock lock(*c_);
    raisesHeld_ = false;
    for (::Window xid : raises_) {
        if (NativeWindow* nw = ByXid(xid)) {
            XRaiseWindow(c_->dpy, xid);
            SyncCatcherLocked(nw);
        }
    }
    raises_.clear();
    XFlush(c_->dpy);
}

void X11Backend::DropRestacks(const std::vector<void*>& natives) {
    XLock lock(*c_);
    for (void* native : natives) {
        if (NativeWindow* nw = LiveLocked(native))
            raises_.erase(std::remove(raises_.begin(), raises_.end(), nw->xid), raises_.end());
    }
    raisesHeld_ = !raises_.empty();
}

void X11Backend::SetNativeMinimized(void* native, bool minimized) {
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
    SyncCatcherLocked(nw);
}

void X11Backend::ActivateNative(void* native) {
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

bool X11Backend::HoldsNativeFocus(void* native) {
    XLock lock(*c_);
    NativeWindow* nw = LiveLocked(native);
    if (!nw || (focusWanted_ && focusWanted_ != nw->xid))
        return false;
    ::Window focus;
    int revert;
    XGetInputFocus(c_->dpy, &focus, &revert);
    return focus == nw->xid;
}

void X11Backend::SetNativeCursor(void* native, HCURSOR cursor) {
    XLock lock(*c_);
    NativeWindow* nw = LiveLocked(native);
    if (!nw || nw->cursor == cursor)
        return;
    nw->cursor = cursor;
    for (::Window xid : {nw->xid, nw->catcher}) {
        if (xid && cursor)
            XDefineCursor(c_->dpy, xid, CursorLocked(cursor));
        else if (xid)
            XUndefineCursor(c_->dpy, xid);
    }
}

Cursor X11Backend::CursorLocked(HCURSOR cursor) {
    unsigned shape = FontCursorFor(cursor);
    Cursor& c = cursors_[shape];
    if (!c)
        c = XCreateFontCursor(c_->dpy, shape);
    return c;
}

void X11Backend::SetNativeIcon(void* native, const IconPixels& small, const IconPixels& big) {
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
    nw->icons = std::move(data);
}

void X11Backend::GrabNativePointer(void* native, bool grab) {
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

void X11Backend::TakeNativeKeyboard(void* native, bool take) {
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
    keyboardTaken_ =
        XGrabKeyboard(c_->dpy, nw->xid, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
}

void X11Backend::AcceptNativeDrops(void* native, bool accept) {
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

void X11Backend::MakeInputContextLocked(NativeWindow* nw) {
    nw->ic = XCreateIC(c_->im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, nw->xid,
                       XNFocusWindow, nw->xid, nullptr);
    long filter = 0;
    if (nw->ic && !XGetICValues(nw->ic, XNFilterEvents, &filter, nullptr))
        XSelectInput(c_->dpy, nw->xid, kEventMask | filter);
}

// Window type, decorations, EWMH states and the input shape, from the window's styles.
void X11Backend::ApplyStyleLocked(NativeWindow* nw) {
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
    Atom type =
        (nw->exStyle & WS_EX_TOOLWINDOW) ? c_->atom.netWmWindowTypeUtility : c_->atom.netWmWindowTypeNormal;
    XChangeProperty(dpy, nw->xid, c_->atom.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    bool skipTaskbar = (nw->exStyle & WS_EX_TOOLWINDOW) || (nw->owner && !(nw->exStyle & WS_EX_APPWINDOW));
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
    // A layered topmost tool window is an overlay of the desktop (the desktop lyric), which casts no
    // shadow: picom and its kin read this mark from the window at the top of the screen's tree, so it
    // counts where no window manager frames the window.
    if (IsDesktopOverlay(nw)) {
        long none = 0;
        XChangeProperty(dpy, nw->xid, c_->atom.comptonShadow, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&none), 1);
    } else {
        XDeleteProperty(dpy, nw->xid, c_->atom.comptonShadow);
    }
    if (c_->hasShape) {
        if (ClickThrough(nw->exStyle)) {
            XShapeCombineRectangles(dpy, nw->xid, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
        } else {
            XShapeCombineMask(dpy, nw->xid, ShapeInput, 0, 0, None, ShapeSet);
        }
    }
    SyncCatcherLocked(nw);
}

// Without a compositor a layered window at alpha 0 is cut away whole, and X gives a window input only
// inside its bounding shape: a press would go to the window below. One that is not click-through takes
// its pointer input through its catcher, an input-only window over its area (and region) just below
// it, or below the frame a window manager put it in, so that no other window comes between them. Once
// made, the catcher stays while the window shows, cut away or not: a frame takes its client's shape
// some moments after the client (a press between would go through), and a press's grab on the
// catcher would end with its unmapping.
void X11Backend::SyncCatcherLocked(NativeWindow* nw) {
    if (!nw->catcher && !nw->cutAway)
        return;
    Display* dpy = c_->dpy;
    // An override-redirect window maps as asked, in the order of the requests; a window manager's
    // when the manager maps it (it also unmaps it on another desktop).
    const bool shown = nw->overrideRedirect ? nw->wantMapped && !nw->minimized : nw->mapped;
    if (!shown || ClickThrough(nw->exStyle)) {
        if (nw->catcherMapped)
            XUnmapWindow(dpy, nw->catcher);
        nw->catcherMapped = false;
        return;
    }
    XWindowChanges place{};
    place.x = nw->rect.left;
    place.y = nw->rect.top;
    place.width = std::max<int>(1, nw->rect.right - nw->rect.left);
    place.height = std::max<int>(1, nw->rect.bottom - nw->rect.top);
    place.sibling = nw->parent != c_->root ? nw->parent : nw->xid;
    place.stack_mode = Below;
    if (!nw->catcher) {
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.event_mask =
            ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;
        nw->catcher = XCreateWindow(dpy, c_->root, place.x, place.y, static_cast<unsigned>(place.width),
                                    static_cast<unsigned>(place.height), 0, 0, InputOnly, CopyFromParent,
                                    CWOverrideRedirect | CWEventMask, &a);
        byCatcher_[nw->catcher] = nw;
        if (nw->cursor)
            XDefineCursor(dpy, nw->catcher, CursorLocked(nw->cursor));
    }
    XConfigureWindow(dpy, nw->catcher, CWX | CWY | CWWidth | CWHeight, &place);
    // Apart: a frame that is no child of the root (a virtual root's) fails the restack, not the place.
    XConfigureWindow(dpy, nw->catcher, CWSibling | CWStackMode, &place);
    if (nw->hasRegion) {
        std::vector<XRectangle> xr = XRectanglesOf(nw->region);
        XShapeCombineRectangles(dpy, nw->catcher, ShapeInput, 0, 0, xr.data(), static_cast<int>(xr.size()),
                                ShapeSet, YXBanded);
    } else {
        XShapeCombineMask(dpy, nw->catcher, ShapeInput, 0, 0, None, ShapeSet);
    }
    if (!nw->catcherMapped)
        XMapWindow(dpy, nw->catcher);
    nw->catcherMapped = true;
}

bool X11Backend::IsDesktopOverlay(const NativeWindow* nw) {
    return (nw->exStyle & (WS_EX_LAYERED | WS_EX_TOOLWINDOW)) == (WS_EX_LAYERED | WS_EX_TOOLWINDOW) &&
           nw->topmost;
}

bool X11Backend::StaysWithOwner(const NativeWindow* nw) {
    return nw->owner && !(nw->topmost && (nw->exStyle & WS_EX_TOOLWINDOW));
}

// A compositing manager may have made a shadow for the window (or for the frame a window manager put
// it in) when it was moved before its mapping: xcompmgr learns that a window has alpha only as it is
// mapped, and keeps a shadow made before, a slab under the transparent window. A size change after the
// mapping makes it look again: one pixel wider, and back once the wider size has come (a window manager
// finding both requests waiting would merge them into no change of its frame). A change of the opacity hint
// on the top-level also makes xcompmgr look at the mode again, if it already watches it; fully opaque, the
// hint changes nothing else (a window with alpha pixels has no other one).
void X11Backend::ForgetShadowLocked(NativeWindow* nw) {
    const int w = std::max<int>(1, nw->rect.right - nw->rect.left);
    const int h = std::max<int>(1, nw->rect.bottom - nw->rect.top);
    nw->shadowNudge = NextRequest(c_->dpy);
    nw->shadowBack = 0;
    XResizeWindow(c_->dpy, nw->xid, w + 1, h);
    unsigned long opaque = 0xFFFFFFFFul;
    for (::Window top : {nw->xid, nw->parent}) {
        if (top && top != c_->root)
            XChangeProperty(c_->dpy, top, c_->atom.netWmWindowOpacity, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&opaque), 1);
    }
}

// xcompmgr also draws such a shadow around the window where it repaints something nearby (another
// window's move), but leaves it out of the area it repaints when it forgets it: what it drew around
// the window stays on the screen. It repaints the area of any top-level window that changes place,
// mapped or not: once the window is back to its size, a window never shown (input-only, which no
// compositor draws) is put over it and the room its shadow (with xcompmgr's defaults 15 pixels above
// and left, 21 below and right) and a frame's borders take around it.
void X11Backend::SweepShadowLocked(const RECT& around) {
    constexpr int kRoom = 64;
    if (!shadowSweeper_) {
        XSetWindowAttributes a{};
        a.override_redirect = True;
        shadowSweeper_ = XCreateWindow(c_->dpy, c_->root, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                       CWOverrideRedirect, &a);
    }
    RECT area{around.left - kRoom, around.top - kRoom, around.right + kRoom, around.bottom + kRoom};
    // The server tells no one of a change to the same place: the area grows by a pixel then.
    if (EqualRect(&area, &swept_))
        ++area.right;
    swept_ = area;
    XMoveResizeWindow(c_->dpy, shadowSweeper_, area.left, area.top,
                      static_cast<unsigned>(area.right - area.left),
                      static_cast<unsigned>(area.bottom - area.top));
}

}  // namespace vireola::ui::x11
