// The x11 backend's events, handled on the reader thread: exposure, moves, states, focus, keys and
// the pointer, turned into the window layer's messages and input.
//
// Differs from Windows:
// - Exposed areas are shown again from the window's pixels; the program is not asked to repaint,
//   unless the window had let its pixels go after a while without drawing (KeepsWhatItShows).
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

#include <algorithm>

#include "platform/base/utf.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/ui_test.h"
#include "platform/ui/x11_backend_internal.h"

namespace vireola::ui::x11 {

bool X11Backend::Find(::Window xid, Seen* out) {
    XLock lock(*c_);
    NativeWindow* nw = ByXid(xid);
    if (!nw) {
        // A catcher's pointer events are its window's.
        auto it = byCatcher_.find(xid);
        if (it == byCatcher_.end())
            return false;
        nw = it->second;
    }
    out->hwnd = nw->hwnd;
    out->rect = nw->rect;
    return true;
}

// The top-level window under the pointer by the event's root point.
HWND X11Backend::Under(const Seen& w, int x, int y) {
    POINT p{x, y};
    return PtInRect(&w.rect, p) ? w.hwnd : nullptr;
}

void X11Backend::PointerAt(int x, int y, HWND top) {
    if (x == lastPointer_.x && y == lastPointer_.y && top == lastTop_)
        return;
    lastPointer_ = {x, y};
    lastTop_ = top;
    test::MouseAt(x, y, top);
}

void X11Backend::HandleEvent(XEvent& e) {
    if (c_->randrEvent >= 0 && e.type == c_->randrEvent + RRScreenChangeNotify) {
        {
            XLock lock(*c_);
            XRRUpdateConfiguration(&e);
            monitors_.clear();
        }
        OnDisplayChanged();
        return;
    }
    if (c_->TellsOfCompositor(e)) {
        XLock lock(*c_);
        c_->ReadCompositorLocked();
        CompositorChangedLocked();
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
            if (NativeWindow* nw = ByXid(e.xreparent.window)) {
                nw->parent = e.xreparent.parent;
                // openbox gives its frame a client's input shape only from the shape's changes: a
                // click-through window says it again once framed, or its frame takes the clicks.
                if (nw->parent != c_->root && c_->hasShape && ClickThrough(nw->exStyle))
                    XShapeCombineRectangles(c_->dpy, nw->xid, ShapeInput, 0, 0, nullptr, 0, ShapeSet,
                                            Unsorted);
                // picom reads the mark of no shadow from the frame, which the window manager does not
                // copy from its client.
                if (nw->parent != c_->root && IsDesktopOverlay(nw)) {
                    long none = 0;
                    XChangeProperty(c_->dpy, nw->parent, c_->atom.comptonShadow, XA_CARDINAL, 32,
                                    PropModeReplace, reinterpret_cast<unsigned char*>(&none), 1);
                }
                SyncCatcherLocked(nw);  // below the frame now
            }
            break;
        }
        case MapNotify: {
            XLock lock(*c_);
            if (NativeWindow* nw = ByXid(e.xmap.window)) {
                nw->mapped = true;
                if (nw->argb)
                    ForgetShadowLocked(nw);
                if (focusWanted_ == nw->xid) {
                    focusWanted_ = 0;
                    XSetInputFocus(c_->dpy, nw->xid, RevertToParent, CurrentTime);
                }
                SyncCatcherLocked(nw);
            }
            break;
        }
        case UnmapNotify: {
            XLock lock(*c_);
            if (NativeWindow* nw = ByXid(e.xunmap.window)) {
                nw->mapped = false;
                SyncCatcherLocked(nw);
            }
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
                    XSendEvent(c_->dpy, c_->root, False, SubstructureNotifyMask | SubstructureRedirectMask,
                               &reply);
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

// Whether the window was sent whole after the request that exposed it (a new shape uncovers all of
// it, and it is sent whole right after): showing the area again would send it twice.
bool X11Backend::ShownSince(const XExposeEvent& ee) {
    XLock lock(*c_);
    NativeWindow* nw = ByXid(ee.window);
    return nw && nw->wholePut && ee.serial < nw->wholePut;
}

void X11Backend::Configured(const XConfigureEvent& ce) {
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
        // The size that makes a compositor forget its shadow is none of the program's: once it has
        // come, the window goes back, even when the program has moved it since. A window manager's
        // reports of the old size, sent before it saw the request, do not end the wait.
        if (nw->shadowNudge) {
            const int width = nw->rect.right - nw->rect.left, height = nw->rect.bottom - nw->rect.top;
            if (ce.width == width + 1 && ce.height == height) {
                if (!nw->shadowBack) {
                    nw->shadowBack = NextRequest(c_->dpy);
                    XResizeWindow(c_->dpy, nw->xid, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height));
                }
                return;
            }
            if (nw->shadowBack && ce.serial >= nw->shadowBack && ce.width == width && ce.height == height) {
                nw->shadowNudge = nw->shadowBack = 0;
                SweepShadowLocked(r);
            }
        }
        // Configure events older than the last move asked for describe a place already left.
        if (ce.serial < nw->configureSerial)
            return;
        nw->rect = r;
        SyncCatcherLocked(nw);
        hwnd = nw->hwnd;
    }
    OnNativeMoved(hwnd, r);
}

void X11Backend::StateChanged(::Window xid, HWND hwnd) {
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

void X11Backend::FocusLeft(::Window xid, const Seen& w) {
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

void X11Backend::KeyEvent(XKeyEvent& ke) {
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

}  // namespace vireola::ui::x11
