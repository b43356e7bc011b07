// The x11 backend's start (visuals, protocol handlers, the reader thread), its screen and pointer,
// and the factory; the windows, pixels and events are in files of their own (x11_backend_internal.h).
#include <X11/XKBlib.h>
#include <X11/extensions/Xrandr.h>

#include "platform/ui/ui_internal.h"
#include "platform/ui/x11_backend_internal.h"

namespace vireola::ui::x11 {

X11Backend::X11Backend(std::unique_ptr<Connection> c) : c_(std::move(c)) {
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

void X11Backend::PrepareTextInput() {
    XLock lock(*c_);
    c_->OpenInputMethodLocked();
}

std::vector<MonitorInfo> X11Backend::Monitors() const {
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

void X11Backend::WaitUntilShown() {
    if (c_->Gone())
        return;
    XLock lock(*c_);
    XSync(c_->dpy, False);
}

void X11Backend::Settle() {
    if (!c_->Gone())
        c_->Settle();
}

bool X11Backend::QueryPointer(POINT* screen) {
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

void* X11Backend::CreateEmbedSite(void* topNative, std::shared_ptr<EmbedSiteEvents> events) {
    ::Window top = 0;
    {
        XLock lock(*c_);
        if (!live_.count(static_cast<NativeWindow*>(topNative)))
            return nullptr;
        top = static_cast<NativeWindow*>(topNative)->xid;
    }
    return embed_->Create(top, std::move(events));
}

}  // namespace vireola::ui::x11

namespace vireola::ui {

std::unique_ptr<Backend> MakeX11Backend(const char* display) {
    auto c = x11::Connection::Open(display);
    if (!c)
        return nullptr;
    return std::make_unique<x11::X11Backend>(std::move(c));
}

}  // namespace vireola::ui
