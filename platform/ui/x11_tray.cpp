// Notification-area icons: small windows docked into the screen's system tray (XEmbed tray protocol).
// A tray manager that appears later (its program restarted) announces itself with MANAGER; the
// window layer then forgets its icons and tells the program, which adds them again.
//
// The icon window asks for a square of the tray's icon size (_NET_SYSTEM_TRAY_ICON_SIZE where the
// manager offers one, else 22 pixels) through its size hints: trays built on GTK's socket give a plug
// the minimum size of its hints, and one pixel without them. A click reports the pointer's screen
// position from the event, so a menu opens at the icon.
//
// Differs from Windows: the tip is the icon window's title (trays show it or not); there are no
// tooltips of our own over the icon.
#include <X11/Xatom.h>

#include <algorithm>

#include "platform/base/utf.h"
#include "platform/ui/winuser.h"
#include "platform/ui/x11_internal.h"

namespace vireola::ui::x11 {
namespace {
constexpr long kRequestDock = 0;
constexpr long kEmbeddedNotify = 0;
constexpr int kIconSide = 22;
constexpr long kMaxIconSide = 256;
}  // namespace

Tray::Tray(Connection& c) : c_(c) {
    selection_ = c_.atom.netSystemTrayS;
}

Tray::~Tray() = default;

::Window Tray::Manager() {
    ::Window m = XGetSelectionOwner(c_.dpy, selection_);
    if (m)
        XSelectInput(c_.dpy, m, StructureNotifyMask);  // to learn when it goes away
    return m;
}

int Tray::IconSide(::Window manager) {
    Atom type = 0;
    int format = 0;
    std::vector<unsigned char> data;
    if (manager && c_.GetProperty(manager, c_.atom.netSystemTrayIconSize, &type, &format, &data, 4) &&
        format == 32 && data.size() >= sizeof(long)) {
        const long side = *reinterpret_cast<const long*>(data.data());
        if (side > 0 && side <= kMaxIconSide)
            return static_cast<int>(side);
    }
    return kIconSide;
}

void Tray::Dock(Icon& icon) {
    ::Window m = Manager();
    icon.embedded = false;
    if (m)
        c_.SendClientMessage(m, m, c_.atom.netSystemTrayOpcode, c_.LastTime(), kRequestDock, icon.xid);
}

bool Tray::Show(uintptr_t key, const IconPixels& pixels, const std::u16string& tip) {
    XLock lock(c_);
    const ::Window manager = Manager();
    if (!manager)
        return false;
    Icon& icon = icons_[key];
    icon.pixels = pixels;
    if (!icon.xid) {
        XSetWindowAttributes a{};
        a.background_pixmap = ParentRelative;
        a.event_mask =
            ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask;
        const int side = IconSide(manager);
        icon.width = icon.height = side;
        icon.xid = XCreateWindow(c_.dpy, c_.root, 0, 0, side, side, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWBackPixmap | CWEventMask, &a);
        XSizeHints hints{};
        hints.flags = PMinSize | PBaseSize;
        hints.min_width = hints.base_width = side;
        hints.min_height = hints.base_height = side;
        XSetWMNormalHints(c_.dpy, icon.xid, &hints);
        long info[2] = {0, 1};  // XEmbed version 0, mapped
        XChangeProperty(c_.dpy, icon.xid, c_.atom.xembedInfo, c_.atom.xembedInfo, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(info), 2);
        XClassHint cls{const_cast<char*>("vireola"), const_cast<char*>("Vireola")};
        XSetClassHint(c_.dpy, icon.xid, &cls);
        Dock(icon);
    }
    c_.SetUtf8Property(icon.xid, c_.atom.netWmName, Utf16ToUtf8(tip));
    Paint(icon);
    return true;
}

void Tray::Remove(uintptr_t key) {
    XLock lock(c_);
    auto it = icons_.find(key);
    if (it == icons_.end())
        return;
    XDestroyWindow(c_.dpy, it->second.xid);
    icons_.erase(it);
}

// The icon's pixels centred on the tray's background; pixels less than half covered stay background
// (the window has the tray's depth, which may have no alpha).
void Tray::Paint(Icon& icon) {
    XClearWindow(c_.dpy, icon.xid);
    const IconPixels& p = icon.pixels;
    if (p.width <= 0 || p.height <= 0)
        return;
    int w = std::min(p.width, icon.width), h = std::min(p.height, icon.height);
    int x0 = (icon.width - w) / 2, y0 = (icon.height - h) / 2;
    GC gc = XCreateGC(c_.dpy, icon.xid, 0, nullptr);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t px = p.argb[static_cast<size_t>(y) * p.width + x];
            uint32_t a = px >> 24;
            if (a < 128)
                continue;
            // Back from premultiplied.
            uint32_t rgb = 0;
            for (int shift = 0; shift < 24; shift += 8)
                rgb |= std::min<uint32_t>(255, (((px >> shift) & 0xFF) * 255 + a / 2) / a) << shift;
            XSetForeground(c_.dpy, gc, rgb);
            XDrawPoint(c_.dpy, icon.xid, gc, x0 + x, y0 + y);
        }
    }
    XFreeGC(c_.dpy, gc);
}

bool Tray::HandleEvent(XEvent& e) {
    if (e.type == ClientMessage && e.xclient.window == c_.root && e.xclient.message_type == c_.atom.manager &&
        static_cast<Atom>(e.xclient.data.l[1]) == selection_) {
        OnTrayCreated();
        return true;
    }
    uintptr_t key = 0;
    UINT msg = 0;
    POINT at{0, 0};
    {
        XLock lock(c_);
        auto it = std::find_if(icons_.begin(), icons_.end(),
                               [&](const auto& i) { return i.second.xid == e.xany.window; });
        if (it == icons_.end())
            return false;
        Icon& icon = it->second;
        key = it->first;
        switch (e.type) {
            case Expose:
                if (e.xexpose.count == 0)
                    Paint(icon);
                return true;
            case ConfigureNotify:
                icon.width = e.xconfigure.width;
                icon.height = e.xconfigure.height;
                return true;
            case ClientMessage:
                if (e.xclient.message_type == c_.atom.xembed && e.xclient.data.l[1] == kEmbeddedNotify)
                    icon.embedded = true;
                return true;
            case ButtonPress:
            case ButtonRelease: {
                c_.NoteTime(e.xbutton.time);
                at = {e.xbutton.x_root, e.xbutton.y_root};
                bool down = e.type == ButtonPress;
                UINT base = e.xbutton.button == Button1   ? WM_LBUTTONDOWN
                            : e.xbutton.button == Button3 ? WM_RBUTTONDOWN
                            : e.xbutton.button == Button2 ? WM_MBUTTONDOWN
                                                          : 0;
                if (!base)
                    return true;
                msg = down ? base : base + 1;
                // A second press of the same button on the same icon within the double-click time
                // (server time); a press on another icon is a first click there.
                if (down && lastButton_ == e.xbutton.button && lastIcon_ == icon.xid &&
                    e.xbutton.time - lastPress_ <= GetDoubleClickTime()) {
                    msg = base + 2;
                    lastButton_ = 0;
                } else if (down) {
                    lastButton_ = e.xbutton.button;
                    lastIcon_ = icon.xid;
                    lastPress_ = e.xbutton.time;
                }
                break;
            }
            case MotionNotify:
                msg = WM_MOUSEMOVE;
                at = {e.xmotion.x_root, e.xmotion.y_root};
                break;
            default:
                return true;
        }
    }
    OnTrayIconMouse(key, msg, at);
    return true;
}

}  // namespace vireola::ui::x11
