// A window manager of the test's own on the test's X server (openbox with its default configuration),
// as on a plain desktop, and what a task bar reads of it and asks of it: the stacking order of the
// managed windows, the active window, activation of a window. Include after testing/x_server.h.
#pragma once

#include <signal.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/child_process.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vireola::testing {

class WindowManager {
public:
    // Started on the display with its files in `home`; Running() tells whether it took the screen.
    WindowManager(Display* dpy, const std::string& display, const std::filesystem::path& home) : dpy_(dpy) {
        std::filesystem::create_directories(home);
        pid_ = StartProcess("/usr/bin/openbox", {"--sm-disable"},
                            {"DISPLAY=" + display, "HOME=" + home.string(),
                             "XDG_CONFIG_HOME=" + (home / "config").string(),
                             "XDG_CACHE_HOME=" + (home / "cache").string()},
                            (home / "openbox.txt").string());
        running_ = pid_ > 0 && Eventually([&] { return Checked() != None; }, 30);
    }
    ~WindowManager() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            ExitCode(pid_);
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool Running() const { return running_; }

    // Returns once the manager has handled what it was asked before (false if it does not answer):
    // it handles its requests in turn, and answers a request for the frame extents of a window of the
    // test's own by setting them on it.
    bool Handled() {
        const Atom extents = XInternAtom(dpy_, "_NET_FRAME_EXTENTS", False);
        if (probe_ == None)
            probe_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
        XDeleteProperty(dpy_, probe_, extents);
        XEvent ask{};
        ask.xclient.type = ClientMessage;
        ask.xclient.window = probe_;
        ask.xclient.message_type = XInternAtom(dpy_, "_NET_REQUEST_FRAME_EXTENTS", False);
        ask.xclient.format = 32;
        XSendEvent(dpy_, DefaultRootWindow(dpy_), False, SubstructureRedirectMask | SubstructureNotifyMask, &ask);
        XSync(dpy_, False);
        return Eventually([&] { return !WindowsOf(dpy_, probe_, "_NET_FRAME_EXTENTS").empty(); }, 10);
    }

private:
    // The window manager's check window, once it manages the screen.
    Window Checked() {
        const auto value = WindowsOf(dpy_, DefaultRootWindow(dpy_), "_NET_SUPPORTING_WM_CHECK");
        return value.empty() ? None : value.front();
    }

public:
    // A window-valued property (WINDOW or ATOM list) of a window, as it is now.
    static std::vector<Window> WindowsOf(Display* dpy, Window w, const char* property) {
        Atom type;
        int format;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;
        std::vector<Window> out;
        if (XGetWindowProperty(dpy, w, XInternAtom(dpy, property, False), 0, 4096, False, AnyPropertyType,
                               &type, &format, &count, &left, &data) == Success &&
            data && format == 32) {
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            out.assign(values, values + count);
        }
        if (data)
            XFree(data);
        return out;
    }

private:
    Display* dpy_;
    Window probe_ = None;
    pid_t pid_ = -1;
    bool running_ = false;
};

// The managed windows from the bottom to the top, as a task bar or pager sees them.
inline std::vector<Window> StackingOrder(Display* dpy) {
    return WindowManager::WindowsOf(dpy, DefaultRootWindow(dpy), "_NET_CLIENT_LIST_STACKING");
}

// The window the window manager says is active; None for none.
inline Window ActiveWindow(Display* dpy) {
    const auto active = WindowManager::WindowsOf(dpy, DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW");
    return active.empty() ? None : active.front();
}

// The title a task bar shows: _NET_WM_NAME, else WM_NAME.
inline std::string WindowTitle(Display* dpy, Window w) {
    Atom type;
    int format;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(dpy, "UTF8_STRING", False), &type, &format, &count, &left,
                           &data) == Success &&
        data && format == 8)
        title.assign(reinterpret_cast<const char*>(data), count);
    if (data)
        XFree(data);
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(dpy, w, &name) && name)
            title = name;
        if (name)
            XFree(name);
    }
    return title;
}

// Asks the window manager to activate the window as a task bar or Alt+Tab does (source 2: a pager).
inline void AskToActivate(Display* dpy, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(dpy, False);
}

// The root's child that holds the window: the window itself, or the frame a window manager put it in.
inline Window TopLevelOf(Display* dpy, Window w) {
    for (;;) {
        Window root = None, parent = None, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &children, &n))
            return None;
        if (children)
            XFree(children);
        if (parent == root || parent == None)
            return w;
        w = parent;
    }
}

// The root's children from the bottom to the top: every window on the screen, managed or not.
inline std::vector<Window> ScreenOrder(Display* dpy) {
    Window root = None, parent = None, *children = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n))
        out.assign(children, children + n);
    if (children)
        XFree(children);
    return out;
}

}  // namespace vireola::testing
