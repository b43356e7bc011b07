// An X server of a test's own (Xvfb on a free display) and the few things a test does on it as a user
// would: find top-level windows, read the screen's pixels, move, click and type through XTest.
// Link X11 and Xtst; include this header after every other, since X's macros break many headers.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "testing/child_process.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace vireola::testing {

class Xvfb {
public:
    // A server that takes connections: concurrent starts of Xvfb can race for a display number, and
    // the loser may take the winner's socket away; such a server is ended and another started. The
    // connection that found it open is kept, so the server never resets (as Xvfb does when its last
    // client leaves, refusing connections meanwhile) while the test's clients come and go.
    Xvfb() {
        for (int attempt = 0; attempt < 3 && display.empty(); ++attempt) {
            const std::string number = Start();
            if (!number.empty() && (held_ = Connect(":" + number)) != nullptr) {
                display = ":" + number;
            } else {
                Stop();
            }
        }
    }
    ~Xvfb() { Stop(); }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    std::string display;

private:
    // Starts a server; its display number, empty when it did not start. The server ends with the
    // test's process, also when the test dies, so no server outlives it holding its output.
    std::string Start() {
        int fds[2];
        if (pipe(fds) != 0)
            return {};
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        return number;
    }
    static Display* Connect(const std::string& name) {
        for (int i = 0; i < 50; ++i) {
            if (Display* dpy = XOpenDisplay(name.c_str()))
                return dpy;
            usleep(100000);
        }
        return nullptr;
    }
    void Stop() {
        if (held_)
            XCloseDisplay(held_);
        held_ = nullptr;
        if (pid_ > 0) {
            EndServer(pid_);
        }
        pid_ = -1;
    }

    pid_t pid_ = -1;
    Display* held_ = nullptr;
};

// A client connection to the server, as the user's hands and eyes.
class XUser {
public:
    explicit XUser(const std::string& display) : dpy(XOpenDisplay(display.c_str())) {
        // The program's windows come and go while the test looks at them.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XUser() {
        if (dpy)
            XCloseDisplay(dpy);
    }
    XUser(const XUser&) = delete;
    XUser& operator=(const XUser&) = delete;

    // The viewable top-level windows.
    std::vector<Window> Viewable() {
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        std::vector<Window> out;
        if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n))
            return out;
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable)
                out.push_back(children[i]);
        }
        if (children)
            XFree(children);
        return out;
    }
    bool Shown(Window w) {
        XWindowAttributes a{};
        return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
    }
    // A viewable top-level window that is not among `before`, has no name and is not a toolkit's tiny
    // helper: a menu or drop-down list the program opened (a tool tip, which may come and go meanwhile,
    // carries its text as its name); None when there is none.
    Window NewMenu(const std::vector<Window>& before) {
        for (Window w : Viewable()) {
            XWindowAttributes a{};
            if (std::find(before.begin(), before.end(), w) != before.end() ||
                !XGetWindowAttributes(dpy, w, &a) || a.width < 16 || a.height < 16)
                continue;
            char* name = nullptr;
            const bool named = XFetchName(dpy, w, &name) && name && *name;
            if (name)
                XFree(name);
            if (!named)
                return w;
        }
        return None;
    }
    // The top-left corner on the screen of a viewable top-level window of the size.
    bool FindWindow(int width, int height, int* x, int* y) {
        for (Window w : Viewable()) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(dpy, w, &a) && a.width == width && a.height == height) {
                Window child;
                XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, x, y, &child);
                return true;
            }
        }
        return false;
    }
    // The pixels of a screen rectangle, 0xRRGGBB row by row.
    std::vector<uint32_t> Grab(int x, int y, int w, int h) {
        std::vector<uint32_t> out;
        XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), x, y, w, h, AllPlanes, ZPixmap);
        if (!img)
            return out;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                out.push_back(static_cast<uint32_t>(XGetPixel(img, i, j) & 0xFFFFFF));
        XDestroyImage(img);
        return out;
    }
    static size_t Colours(const std::vector<uint32_t>& pixels) {
        return std::set<uint32_t>(pixels.begin(), pixels.end()).size();
    }
    void MoveTo(int x, int y) {
        XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
        XSync(dpy, False);
    }
    void Click(int x, int y, unsigned button = Button1) {
        XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(dpy, button, True, CurrentTime);
        XTestFakeButtonEvent(dpy, button, False, CurrentTime);
        XSync(dpy, False);
    }
    // Presses the first button at (x0, y0), moves the pointer to (x1, y1) in ten steps and lets go.
    void Drag(int x0, int y0, int x1, int y1) {
        XTestFakeMotionEvent(dpy, -1, x0, y0, CurrentTime);
        XTestFakeButtonEvent(dpy, Button1, True, CurrentTime);
        XSync(dpy, False);
        for (int step = 1; step <= 10; ++step) {
            const int x = x0 + (x1 - x0) * step / 10, y = y0 + (y1 - y0) * step / 10;
            XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
            XSync(dpy, False);
        }
        XTestFakeButtonEvent(dpy, Button1, False, CurrentTime);
        XSync(dpy, False);
    }
    void DoubleClick(int x, int y) {
        XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
        for (int i = 0; i < 2; ++i) {
            XTestFakeButtonEvent(dpy, Button1, True, CurrentTime);
            XTestFakeButtonEvent(dpy, Button1, False, CurrentTime);
        }
        XSync(dpy, False);
    }
    void Key(KeySym sym) {
        KeyCode code = XKeysymToKeycode(dpy, sym);
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        XSync(dpy, False);
    }

    Display* dpy;
};

// A notification area of 22 x 22 at (x, y) that docks the icon a program asks it to, as a desktop's
// panel does: the system tray's dock request, then the icon reparented and told of its embedder.
class FakeTray {
public:
    FakeTray(Display* dpy, int x, int y) : dpy_(dpy) {
        if (!dpy)
            return;  // no server: the test says so
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        window = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, 22, 22, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect, &attributes);
        XMapRaised(dpy, window);
        XSelectInput(dpy, window, SubstructureNotifyMask);
        XSetSelectionOwner(dpy, XInternAtom(dpy, "_NET_SYSTEM_TRAY_S0", False), window, CurrentTime);
        XSync(dpy, False);
    }
    ~FakeTray() {
        if (window) {
            XDestroyWindow(dpy_, window);
            XSync(dpy_, False);
        }
    }
    FakeTray(const FakeTray&) = delete;
    FakeTray& operator=(const FakeTray&) = delete;

    // Waits for a program's dock request and docks its icon; false when none came.
    bool Dock() {
        if (!window)
            return false;
        const Atom opcode = XInternAtom(dpy_, "_NET_SYSTEM_TRAY_OPCODE", False);
        XEvent dock{};
        const bool asked = Eventually([&] {
            while (XPending(dpy_)) {
                XEvent e;
                XNextEvent(dpy_, &e);
                if (e.type == ClientMessage && e.xclient.message_type == opcode && e.xclient.data.l[1] == 0) {
                    dock = e;
                    return true;
                }
            }
            return false;
        });
        if (!asked)
            return false;
        const auto icon = static_cast<Window>(dock.xclient.data.l[2]);
        XReparentWindow(dpy_, icon, window, 0, 0);
        XMapWindow(dpy_, icon);
        XEvent embed{};
        embed.xclient = {ClientMessage, 0, False, dpy_, icon, XInternAtom(dpy_, "_XEMBED", False), 32, {}};
        embed.xclient.data.l[3] = static_cast<long>(window);  // the embedder; [0], the time, is CurrentTime
        XSendEvent(dpy_, icon, False, NoEventMask, &embed);
        XSync(dpy_, False);
        return true;
    }

    Window window = 0;

private:
    Display* dpy_;
};

}  // namespace vireola::testing
