// An X server of the test's own (Xvfb on a free display), a probe connection that looks at it as
// another program would, and waiting that pumps the test thread's messages.
#pragma once

#include "testing/child_process.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/winuser.h"

namespace uitest {

// A child process, ended (SIGTERM, then waited for) when this goes.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { Stop(); }
    // keepFd stays open in the child (-1: none); the child's output goes nowhere and it ends with
    // the test program, even when that one crashes.
    bool Spawn(const std::vector<std::string>& args, int keepFd = -1) {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(127);
            dup2(null, 1);
            dup2(null, 2);
            if (keepFd >= 0)
                fcntl(keepFd, F_SETFD, 0);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(null);
        return pid_ > 0;
    }
    void Stop() {
        if (pid_ > 0) {
            vireola::testing::EndServer(pid_);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// Generous: only a hang gets this far.
constexpr auto kPatience = std::chrono::seconds(60);

// Runs the test thread's messages until done() holds; false on a hang.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::steady_clock::duration patience = kPatience) {
    auto end = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < end) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        if (done())
            return true;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return false;
}

class Xvfb {
public:
    // Starts the server and waits until it takes connections; the display name is empty on failure.
    std::string Start() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return {};
        bool ok = server_.Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24",
                                 "-nolisten", "tcp", "+extension", "Composite", "+extension", "RANDR"},
                                fds[1]);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (ok && poll(&p, 1, static_cast<int>(kPatience / std::chrono::milliseconds(1))) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        return number.empty() ? std::string() : ":" + number;
    }

private:
    Child server_;
};

// Another program's view of the server.
class Probe {
public:
    explicit Probe(const std::string& display) : dpy(XOpenDisplay(display.c_str())) {}
    ~Probe() {
        if (dpy)
            XCloseDisplay(dpy);
    }
    // A screen pixel as 0xRRGGBB.
    uint32_t Pixel(int x, int y) {
        XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img)
            return 0xFFFFFFFF;
        uint32_t p = XGetPixel(img, 0, 0) & 0xFFFFFF;
        XDestroyImage(img);
        return p;
    }
    void Background(uint32_t rgb) {
        XSetWindowBackground(dpy, DefaultRootWindow(dpy), rgb);
        XClearWindow(dpy, DefaultRootWindow(dpy));
        XSync(dpy, False);
    }

    Display* dpy;
};

// The display of the test program's server (set up once for the whole program).
std::string& TestDisplay();

// Waits (pumping the test thread's messages) for an event of the probe that matches; the events
// before it are handed to other (when given) or dropped.
inline bool ProbeEvent(Display* dpy, const std::function<bool(XEvent&)>& match,
                       const std::function<void(XEvent&)>& other = {}) {
    return WaitFor([&] {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (match(e))
                return true;
            if (other)
                other(e);
        }
        return false;
    });
}

// A top-level X window of the program, by its title.
inline Window FindByTitle(Display* dpy, const std::string& title) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    Window found = None;
    Atom name = XInternAtom(dpy, "_NET_WM_NAME", False);
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n))
        return None;
    for (unsigned i = 0; i < n && !found; ++i) {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, children[i], name, 0, 256, False, AnyPropertyType, &type, &format, &items,
                               &after, &data) == Success &&
            data) {
            if (std::string(reinterpret_cast<char*>(data), items) == title)
                found = children[i];
            XFree(data);
        }
    }
    if (children)
        XFree(children);
    return found;
}

inline bool Near(uint32_t a, uint32_t b, int tolerance = 4) {
    for (int shift = 0; shift < 24; shift += 8) {
        int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}

}  // namespace uitest
