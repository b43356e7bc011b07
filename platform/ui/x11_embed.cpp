// Embedder side of XEmbed: sockets inside our top-level windows that take another program's window
// (a GTK plug of the web helper), with the protocol's embedded notice, mapping by _XEMBED_INFO,
// sizing, focus in and out, Tab out of the client, and the client going away.
//
// The top-level window keeps the X input focus, as XEmbed wants; its key events are sent on to the
// client while the client's site has the focus. The clients hear when their top-level window gains
// and loses the focus (window activate and deactivate), so a page drops its focus look with it.
#include <X11/Xatom.h>

#include "platform/ui/x11_internal.h"

namespace vireola::ui::x11 {
namespace {

enum : long {
    kEmbeddedNotify = 0,
    kWindowActivate = 1,
    kWindowDeactivate = 2,
    kRequestFocus = 3,
    kFocusIn = 4,
    kFocusOut = 5,
    kFocusNext = 6,
    kFocusPrev = 7,
};
constexpr long kXembedMapped = 1;
constexpr int kMaxCorrections = 8;

}  // namespace

struct Embedder::Site {
    ::Window socket = 0;
    ::Window top = 0;
    ::Window client = 0;
    int width = 1, height = 1;
    POINT at{};           // in the top-level window
    int corrections = 0;  // of the client's own size since the last placing
    bool visible = false;
    bool focused = false;
    std::shared_ptr<EmbedSiteEvents> events;
};

Embedder::Embedder(Connection& c) : c_(c) {}

Embedder::~Embedder() {
    XLock lock(c_);
    for (auto& [socket, site] : sites_)
        delete site;
    sites_.clear();
}

void* Embedder::Create(::Window top, std::shared_ptr<EmbedSiteEvents> events) {
    XLock lock(c_);
    XSetWindowAttributes a{};
    a.event_mask = SubstructureNotifyMask;
    a.background_pixel = WhitePixel(c_.dpy, c_.screen);
    ::Window socket = XCreateWindow(c_.dpy, top, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                                    CWEventMask | CWBackPixel, &a);
    if (!socket)
        return nullptr;
    auto* site = new Site;
    site->socket = socket;
    site->top = top;
    site->events = std::move(events);
    sites_[socket] = site;
    // The socket's id goes to another program, whose requests the server may read before a request
    // of ours that was only sent: a reparent into a socket not made yet fails.
    XSync(c_.dpy, False);
    return site;
}

uint64_t Embedder::Id(void* s) {
    XLock lock(c_);
    Site* site = Live(s);
    return site ? site->socket : 0;
}

Embedder::Site* Embedder::Live(void* s) {
    for (auto& [socket, site] : sites_)
        if (site == s)
            return site;
    return nullptr;
}

void Embedder::Place(void* s, const RECT& r, bool visible) {
    XLock lock(c_);
    Site* site = Live(s);
    if (!site)
        return;
    site->width = std::max<int>(1, r.right - r.left);
    site->height = std::max<int>(1, r.bottom - r.top);
    site->at = {r.left, r.top};
    site->corrections = 0;
    XMoveResizeWindow(c_.dpy, site->socket, r.left, r.top, site->width, site->height);
    if (site->client)
        XMoveResizeWindow(c_.dpy, site->client, 0, 0, site->width, site->height);
    if (visible != site->visible) {
        site->visible = visible;
        if (visible)
            XMapWindow(c_.dpy, site->socket);
        else
            XUnmapWindow(c_.dpy, site->socket);
    }
    XFlush(c_.dpy);
}

void Embedder::AddCoveredAreasLocked(::Window top, std::vector<RECT>* areas) const {
    for (const auto& [socket, site] : sites_) {
        if (site->top == top && site->visible)
            areas->push_back({site->at.x, site->at.y, site->at.x + site->width, site->at.y + site->height});
    }
}

bool Embedder::HoldsSitesLocked(::Window top) const {
    return std::any_of(sites_.begin(), sites_.end(),
                       [top](const auto& entry) { return entry.second->top == top; });
}

void Embedder::SendLocked(Site& site, long message, long detail, long data1, long data2) {
    if (!site.client)
        return;
    c_.SendClientMessage(site.client, site.client, c_.atom.xembed, static_cast<long>(c_.LastTime()), message,
                         detail, data1, data2);
}

void Embedder::Focus(void* s, bool in, int direction) {
    XLock lock(c_);
    Site* site = Live(s);
    if (!site)
        return;
    if (in) {
        for (auto& [socket, other] : sites_)
            if (other != site && other->focused) {
                other->focused = false;
                SendLocked(*other, kFocusOut, 0, 0, 0);
            }
    }
    if (site->focused == in && direction == 0)
        return;
    site->focused = in;
    if (in) {
        SendLocked(*site, kWindowActivate, 0, 0, 0);
        SendLocked(*site, kFocusIn, direction, 0, 0);
    } else {
        SendLocked(*site, kFocusOut, 0, 0, 0);
    }
    XFlush(c_.dpy);
}

void Embedder::Destroy(void* s) {
    XLock lock(c_);
    Site* site = Live(s);
    if (!site)
        return;
    // The client goes back to the root, unmapped, rather than being destroyed under its program.
    if (site->client) {
        XSelectInput(c_.dpy, site->client, NoEventMask);
        XUnmapWindow(c_.dpy, site->client);
        XReparentWindow(c_.dpy, site->client, c_.root, 0, 0);
    }
    XDestroyWindow(c_.dpy, site->socket);
    XFlush(c_.dpy);
    sites_.erase(site->socket);
    delete site;
}

bool Embedder::ForwardKey(XKeyEvent& ke) {
    XLock lock(c_);
    for (auto& [socket, site] : sites_) {
        if (site->top != ke.window || !site->focused || !site->client)
            continue;
        XEvent out{};
        out.xkey = ke;
        out.xkey.window = site->client;
        out.xkey.subwindow = None;
        out.xkey.send_event = True;
        XSendEvent(c_.dpy, site->client, False, ke.type == KeyPress ? KeyPressMask : KeyReleaseMask, &out);
        XFlush(c_.dpy);
        return true;
    }
    return false;
}

void Embedder::AdoptLocked(Site& site, ::Window client) {
    if (site.client == client)
        return;
    site.client = client;
    XSelectInput(c_.dpy, client, PropertyChangeMask | StructureNotifyMask);
    long version = 0;
    Atom type;
    int format;
    std::vector<unsigned char> data;
    if (c_.GetProperty(client, c_.atom.xembedInfo, &type, &format, &data, 64) && format == 32 &&
        data.size() >= sizeof(long))
        version = std::min(0L, reinterpret_cast<long*>(data.data())[0]);
    XMoveResizeWindow(c_.dpy, client, 0, 0, site.width, site.height);
    SendLocked(site, kEmbeddedNotify, 0, static_cast<long>(site.socket), version);
    MapByInfoLocked(site);
    if (site.focused || activeTops_.count(site.top))
        SendLocked(site, kWindowActivate, 0, 0, 0);
    if (site.focused)
        SendLocked(site, kFocusIn, 0, 0, 0);
    XFlush(c_.dpy);
}

void Embedder::MapByInfoLocked(Site& site) {
    Atom type;
    int format;
    std::vector<unsigned char> data;
    // A client without the property is mapped, as XEmbed's older clients expect.
    long flags = kXembedMapped;
    if (c_.GetProperty(site.client, c_.atom.xembedInfo, &type, &format, &data, 64) && format == 32 &&
        data.size() >= 2 * sizeof(long))
        flags = reinterpret_cast<long*>(data.data())[1];
    if (flags & kXembedMapped)
        XMapWindow(c_.dpy, site.client);
    else
        XUnmapWindow(c_.dpy, site.client);
}

void Embedder::TopFocusLocked(XEvent& e) {
    if (e.xfocus.mode == NotifyGrab || e.xfocus.mode == NotifyUngrab || e.xfocus.detail == NotifyPointer ||
        e.xfocus.detail == NotifyInferior)
        return;
    if (e.type == FocusIn)
        activeTops_.insert(e.xfocus.window);
    else
        activeTops_.erase(e.xfocus.window);
    bool any = false;
    for (auto& [socket, site] : sites_) {
        if (site->top != e.xfocus.window)
            continue;
        any = true;
        SendLocked(*site, e.type == FocusIn ? kWindowActivate : kWindowDeactivate, 0, 0, 0);
    }
    if (any)
        XFlush(c_.dpy);
}

bool Embedder::HandleEvent(XEvent& e) {
    std::shared_ptr<EmbedSiteEvents> events;
    enum { kNone, kEmbedded, kGone, kNext, kPrev, kRequest } what = kNone;
    {
        XLock lock(c_);
        if (e.type == FocusIn || e.type == FocusOut) {
            TopFocusLocked(e);
            return false;  // the window's own handling of its focus goes on
        }
        if (sites_.empty())
            return false;
        auto bySocket = [&](::Window w) -> Site* {
            auto it = sites_.find(w);
            return it == sites_.end() ? nullptr : it->second;
        };
        auto byClient = [&](::Window w) -> Site* {
            for (auto& [socket, site] : sites_)
                if (site->client == w)
                    return site;
            return nullptr;
        };
        Site* site = nullptr;
        switch (e.type) {
            case CreateNotify:
                if ((site = bySocket(e.xcreatewindow.parent))) {
                    AdoptLocked(*site, e.xcreatewindow.window);
                    what = kEmbedded;
                }
                break;
            case ReparentNotify:
                if ((site = bySocket(e.xreparent.parent)) && e.xreparent.window != site->socket) {
                    AdoptLocked(*site, e.xreparent.window);
                    what = kEmbedded;
                } else if ((site = byClient(e.xreparent.window)) && e.xreparent.parent != site->socket) {
                    site->client = 0;
                    what = kGone;
                }
                break;
            case DestroyNotify:
                if ((site = byClient(e.xdestroywindow.window))) {
                    site->client = 0;
                    what = kGone;
                }
                break;
            case ConfigureNotify:
                // The embedder sizes the client. A client may still resize itself late (a GTK plug
                // applying the size it was made with after it was placed), and would stay that small:
                // it is put back, a few times at most, so a client that insists cannot make a storm.
                if (e.xconfigure.event == e.xconfigure.window && (site = byClient(e.xconfigure.window)) &&
                    (e.xconfigure.x != 0 || e.xconfigure.y != 0 || e.xconfigure.width != site->width ||
                     e.xconfigure.height != site->height) &&
                    site->corrections < kMaxCorrections) {
                    ++site->corrections;
                    XMoveResizeWindow(c_.dpy, site->client, 0, 0, site->width, site->height);
                    XFlush(c_.dpy);
                }
                break;
            case PropertyNotify:
                if (e.xproperty.atom == c_.atom.xembedInfo && (site = byClient(e.xproperty.window)))
                    MapByInfoLocked(*site);
                break;
            case ClientMessage:
                if (e.xclient.message_type == c_.atom.xembed && (site = bySocket(e.xclient.window))) {
                    switch (e.xclient.data.l[1]) {
                        case kRequestFocus:
                            what = kRequest;
                            break;
                        case kFocusNext:
                            what = kNext;
                            break;
                        case kFocusPrev:
                            what = kPrev;
                            break;
                        default:
                            break;
                    }
                }
                break;
            default:
                break;
        }
        if (!site)
            return false;
        events = site->events;
    }
    switch (what) {
        case kEmbedded:
            if (events->embedded)
                events->embedded();
            break;
        case kGone:
            if (events->gone)
                events->gone();
            break;
        case kNext:
        case kPrev:
            if (events->focusLeave)
                events->focusLeave(what == kNext);
            break;
        case kRequest:
            if (events->focusRequest)
                events->focusRequest();
            break;
        default:
            break;
    }
    return true;
}

}  // namespace vireola::ui::x11
