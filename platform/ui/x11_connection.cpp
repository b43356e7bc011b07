// The X connection: opening, the lock, the reader thread, atoms and property helpers.
#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/base/debug_channel.h"
#include "platform/ui/winuser_extras.h"
#include "platform/ui/x11_internal.h"

namespace vireola::ui::x11 {
namespace {

// Protocol errors of other clients' windows (a tray that went away, a drag source that quit) are
// ordinary here; they fail the call, never the process.
int IgnoreError(Display* dpy, XErrorEvent* e) {
    if (vireola::debug::On(vireola::debug::Area::x11)) {
        char text[256] = {};
        XGetErrorText(dpy, e->error_code, text, sizeof text);
        vireola::debug::Trace(vireola::debug::Area::x11, "X error %s (request %d.%d)", text, e->request_code,
                              e->minor_code);
    }
    return 0;
}

int ConnectionLost(Display*) {
    vireola::debug::Say(vireola::debug::Area::x11, "the connection to the X server was lost");
    return 0;
}

// Instead of Xlib's exit: the reader stops and later calls do nothing, so the program can still end
// in its own way (saving what it keeps).
void KeepRunning(Display*, void* connection) {
    static_cast<Connection*>(connection)->Lost();
}

// Xlib's input methods follow the C library's character type; a program that never chose one runs in
// "C", where composed and Asian text cannot arrive. The environment's locale is taken, else C.UTF-8.
void ChooseCharacterLocale() {
    const char* now = setlocale(LC_CTYPE, nullptr);
    if (now && strcmp(now, "C") != 0 && strcmp(now, "POSIX") != 0)
        return;
    if (!setlocale(LC_CTYPE, "") || !XSupportsLocale())
        setlocale(LC_CTYPE, "C.UTF-8");
    XSetLocaleModifiers("");
}

}  // namespace

XLock::XLock(Connection& c) : c_(c) {
    XLockDisplay(c_.dpy);
}

XLock::~XLock() {
    if (asked_) {
        XFlush(c_.dpy);
        // A round trip of this thread may have moved events into Xlib's queue behind the reader's back.
        int queued = XEventsQueued(c_.dpy, QueuedAlready);
        // A shared-memory put's completion has done its work once read (the requests known processed
        // moved on): one at the queue's head is dropped rather than waking the reader for nothing, as
        // an animation's frames would at each frame.
        while (queued > 0 && c_.shmCompletion >= 0) {
            XEvent e;
            XPeekEvent(c_.dpy, &e);
            if (e.type != c_.shmCompletion)
                break;
            XNextEvent(c_.dpy, &e);
            --queued;
        }
        if (queued > 0)
            c_.Wake();
    }
    XUnlockDisplay(c_.dpy);
}

namespace {

bool ThreadsReady() {
    static const bool threads = XInitThreads() != 0;
    return threads;
}

// The display opened to see whether it can be: the backend takes it over instead of opening
// another (a connection's setup costs round trips).
std::mutex g_checkedLock;
Display* g_checked = nullptr;
std::string g_checkedName;

std::string DisplayName(const char* name) {
    return XDisplayName(name);  // the same name for null and DISPLAY
}

// The connections open in the process, for the program's end.
std::mutex g_openLock;
std::set<Connection*> g_open;

Display* TakeChecked(const char* name) {
    std::lock_guard<std::mutex> hold(g_checkedLock);
    Display* dpy = nullptr;
    if (g_checked && g_checkedName == DisplayName(name))
        std::swap(dpy, g_checked);
    return dpy;
}

}  // namespace

std::unique_ptr<Connection> Connection::Open(const char* name) {
    if (!ThreadsReady())
        return nullptr;
    ChooseCharacterLocale();
    Display* dpy = TakeChecked(name);
    if (!dpy)
        dpy = XOpenDisplay(name);
    if (!dpy)
        return nullptr;
    XSetErrorHandler(IgnoreError);
    XSetIOErrorHandler(ConnectionLost);
    auto c = std::unique_ptr<Connection>(new Connection);
    {
        std::lock_guard<std::mutex> hold(g_openLock);
        g_open.insert(c.get());
    }
    XSetIOErrorExitHandler(dpy, KeepRunning, c.get());
    c->dpy = dpy;
    c->screen = DefaultScreen(dpy);
    c->root = RootWindow(dpy, c->screen);
    c->wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int major, minor;
    Bool pixmaps;
    c->hasShm = XShmQueryVersion(dpy, &major, &minor, &pixmaps) && !getenv("VIREOLA_X11_NO_SHM");
    if (c->hasShm)
        c->shmCompletion = XShmGetEventBase(dpy) + ShmCompletion;
    int shapeEvent, shapeError;
    c->hasShape = XShapeQueryExtension(dpy, &shapeEvent, &shapeError);
    int rrError;
    if (XRRQueryExtension(dpy, &c->randrEvent, &rrError)) {
        XRRSelectInput(dpy, c->root, RRScreenChangeNotifyMask);
    } else {
        c->randrEvent = -1;
    }
    XSelectInput(dpy, c->root, PropertyChangeMask | StructureNotifyMask);

    const char* names[] = {"WM_PROTOCOLS",
                           "WM_DELETE_WINDOW",
                           "WM_STATE",
                           "WM_CHANGE_STATE",
                           "WM_TRANSIENT_FOR",
                           "_NET_WM_PING",
                           "_NET_WM_NAME",
                           "_NET_WM_ICON",
                           "_NET_WM_PID",
                           "_NET_WM_STATE",
                           "_NET_WM_STATE_ABOVE",
                           "_NET_WM_STATE_SKIP_TASKBAR",
                           "_NET_WM_STATE_SKIP_PAGER",
                           "_NET_WM_STATE_HIDDEN",
                           "_NET_WM_WINDOW_TYPE",
                           "_NET_WM_WINDOW_TYPE_NORMAL",
                           "_NET_WM_WINDOW_TYPE_UTILITY",
                           "_NET_WM_WINDOW_TYPE_DIALOG",
                           "_NET_WM_WINDOW_OPACITY",
                           "_NET_ACTIVE_WINDOW",
                           "_NET_WORKAREA",
                           "_NET_SUPPORTING_WM_CHECK",
                           "_NET_WM_USER_TIME",
                           "_NET_WM_CM_S0",
                           "_MOTIF_WM_HINTS",
                           "_COMPTON_SHADOW",
                           "UTF8_STRING",
                           "TARGETS",
                           "INCR",
                           "TEXT",
                           "text/plain;charset=utf-8",
                           "text/plain;charset=utf-16",
                           "CLIPBOARD",
                           "PRIMARY",
                           "ATOM_PAIR",
                           "VIREOLA_TIMESTAMP",
                           "XdndAware",
                           "XdndEnter",
                           "XdndPosition",
                           "XdndStatus",
                           "XdndLeave",
                           "XdndDrop",
                           "XdndFinished",
                           "XdndSelection",
                           "XdndTypeList",
                           "XdndActionCopy",
                           "XdndActionMove",
                           "XdndActionLink",
                           "text/uri-list",
                           "_NET_SYSTEM_TRAY_S0",
                           "_NET_SYSTEM_TRAY_OPCODE",
                           "_NET_SYSTEM_TRAY_ICON_SIZE",
                           "MANAGER",
                           "_XEMBED",
                           "_XEMBED_INFO"};
    constexpr size_t n = sizeof names / sizeof names[0];
    static_assert(sizeof(Atoms) == n * sizeof(Atom), "one name per atom");
    std::vector<Atom> atoms(n);
    XInternAtoms(dpy, const_cast<char**>(names), n, False, atoms.data());
    memcpy(&c->atom, atoms.data(), sizeof(Atoms));
    // The selection and tray names of this screen.
    char cm[32], tray[40];
    snprintf(cm, sizeof cm, "_NET_WM_CM_S%d", c->screen);
    snprintf(tray, sizeof tray, "_NET_SYSTEM_TRAY_S%d", c->screen);
    c->atom.netWmCmS0 = XInternAtom(dpy, cm, False);
    c->atom.netSystemTrayS = XInternAtom(dpy, tray, False);
    // A compositing manager may come or go while the program runs: its selection's owner is
    // followed (asked after the watch starts, so no change falls between).
    int fixesError, fixesMajor = 5, fixesMinor = 0;
    if (XFixesQueryExtension(dpy, &c->fixesEvent, &fixesError) &&
        XFixesQueryVersion(dpy, &fixesMajor, &fixesMinor)) {
        XFixesSelectSelectionInput(dpy, c->root, c->atom.netWmCmS0,
                                   XFixesSetSelectionOwnerNotifyMask |
                                       XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        c->compositor_ = XGetSelectionOwner(dpy, c->atom.netWmCmS0) != None;
    } else {
        c->fixesEvent = -1;
    }

    XSetWindowAttributes attrs{};
    attrs.event_mask = PropertyChangeMask;
    c->helper =
        XCreateWindow(dpy, c->root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask, &attrs);
    return c;
}

Connection::~Connection() {
    Close();
    std::lock_guard<std::mutex> hold(g_openLock);
    g_open.erase(this);
}

void Connection::Close() {
    if (closed_.exchange(true))
        return;
    const bool lost = stop_ && !closing_;
    if (!lost)
        closing_ = true;
    stop_ = true;
    Wake();
    // The reader only posts to the windows' threads; one that does not end is caught in Xlib.
    bool readerEnded = true;
    if (reader_.joinable()) {
        readerEnded = readerDone_.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        if (readerEnded) {
            reader_.join();
        } else {
            vireola::debug::Say(vireola::debug::Area::x11, "the X reader did not end: left running");
            reader_.detach();
        }
    }
    // Told the program of a loss; it takes no lock that the caller may hold.
    std::thread announcer;
    {
        std::lock_guard<std::mutex> hold(announcerLock_);
        announcer = std::move(announcer_);
    }
    if (announcer.joinable())
        announcer.join();
    // A lost display is not closed: Xlib may keep a thread that touches it waiting for good.
    if (lost || !readerEnded)
        return;
    if (im)
        XCloseIM(im);
    im = nullptr;
    XCloseDisplay(dpy);
    dpy = nullptr;
    const int wake = std::exchange(wake_, -1);
    if (wake >= 0)
        close(wake);
}

void Connection::Start(std::function<void(XEvent&)> windows) {
    windows_ = std::move(windows);
    // Joined when the program closes the connection; a reader that ended because the server went away
    // is joined then too.
    std::promise<void> done;
    readerDone_ = done.get_future();
    reader_ = std::thread([this, done = std::move(done)]() mutable {
        Run();
        // Unless the program closes the connection itself, the reader ends because the server went.
        const bool lost = !closing_;
        done.set_value();
        if (lost)
            AnnounceLoss();
    });
}

void Connection::AnnounceLoss() {
    if (announced_.exchange(true))
        return;
    // The thread that met the loss may hold the layer's locks: the program hears of it from another.
    std::lock_guard<std::mutex> hold(announcerLock_);
    try {
        announcer_ = std::thread(DisplayLost);
    } catch (const std::system_error&) {
        DisplayLost();
    }
}

void Connection::OpenInputMethodLocked() {
    if (imTried_)
        return;
    imTried_ = true;
    im = XOpenIM(dpy, nullptr, nullptr, nullptr);
    if (im && inputMethodOpened)
        inputMethodOpened();
}

void Connection::Wake() {
    uint64_t one = 1;
    if (wake_ >= 0 && write(wake_, &one, sizeof one) < 0) {
        // The counter is full: the reader is awake anyway.
    }
}

void Connection::Settle() {
    uint64_t before;
    {
        XLock lock(*this);
        // Every event sent so far is in Xlib's queue now; the reader drains it in a later round.
        XSync(dpy, False);
        before = drained_.load();
    }
    Wake();
    std::unique_lock<std::mutex> hold(drainedMutex_);
    drainedChanged_.wait_for(hold, std::chrono::seconds(10),
                             [&] { return drained_.load() > before || stop_; });
}

void Connection::Run() {
    int fd = ConnectionNumber(dpy);
    std::vector<XEvent> batch;
    while (!stop_) {
        batch.clear();
        {
            XLockDisplay(dpy);
            while (XPending(dpy)) {
                XEvent e;
                XNextEvent(dpy, &e);
                // A key may need the input method before anyone asked for it: it opens now, so even
                // this key reaches it.
                if (e.type == KeyPress || e.type == KeyRelease)
                    OpenInputMethodLocked();
                if (XFilterEvent(&e, None))
                    continue;  // an input method's own event, or a key it composes
                batch.push_back(e);
            }
            if (batch.empty())
                ++drained_;
            XUnlockDisplay(dpy);
        }
        if (batch.empty()) {
            std::lock_guard<std::mutex> hold(drainedMutex_);
            drainedChanged_.notify_all();
        }
        for (XEvent& e : batch) {
            bool handled = false;
            for (auto& h : handlers_) {
                if ((handled = h(e)))
                    break;
            }
            if (!handled)
                windows_(e);
        }
        if (!batch.empty())
            continue;
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents & POLLIN) {
            uint64_t count;
            if (read(wake_, &count, sizeof count) < 0) {
                // Nothing to drain.
            }
        }
        if (fds[0].revents & (POLLHUP | POLLERR))
            break;
    }
}

Time Connection::ServerTimeLocked() {
    // Appending nothing changes nothing, but the server tells the change with its time. Under the
    // lock the reader cannot take that notice: after the round trip it waits in Xlib's queue.
    static const unsigned char nothing = 0;
    XChangeProperty(dpy, helper, atom.timestamp, atom.timestamp, 8, PropModeAppend, &nothing, 0);
    XSync(dpy, False);
    struct Match {
        ::Window window;
        Atom property;
    } match{helper, atom.timestamp};
    XEvent e;
    if (!XCheckIfEvent(
            dpy, &e,
            [](Display*, XEvent* ev, XPointer arg) -> Bool {
                auto* m = reinterpret_cast<Match*>(arg);
                return ev->type == PropertyNotify && ev->xproperty.window == m->window &&
                       ev->xproperty.atom == m->property;
            },
            reinterpret_cast<XPointer>(&match))) {
        return LastTime();  // the server went away
    }
    return e.xproperty.time;
}

bool Connection::WindowManagerRunning() {
    XLock lock(*this);
    if (wmKnown_)
        return wmRunning_;
    Atom type;
    int format;
    std::vector<unsigned char> data;
    wmRunning_ = GetProperty(root, atom.netSupportingWmCheck, &type, &format, &data, 64) &&
                 data.size() >= sizeof(long) && *reinterpret_cast<long*>(data.data()) != 0;
    wmKnown_ = true;
    return wmRunning_;
}

bool Connection::CompositorRunning() {
    if (fixesEvent >= 0)
        return compositor_;
    XLock lock(*this);
    return XGetSelectionOwner(dpy, atom.netWmCmS0) != None;
}

bool Connection::TellsOfCompositor(const XEvent& e) const {
    return fixesEvent >= 0 && e.type == fixesEvent + XFixesSelectionNotify;
}

void Connection::ReadCompositorLocked() {
    // Asked again rather than read from the event: events of several changes may be queued.
    compositor_ = XGetSelectionOwner(dpy, atom.netWmCmS0) != None;
}

void Connection::SetUtf8Property(::Window w, Atom property, const std::string& value) {
    XChangeProperty(dpy, w, property, atom.utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
}

void Connection::SendClientMessage(::Window to, ::Window about, Atom type, long l0, long l1, long l2, long l3,
                                   long l4, long mask) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = about;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(dpy, to, False, mask, &e);
}

bool Connection::GetProperty(::Window w, Atom property, Atom* type, int* format,
                             std::vector<unsigned char>* data, size_t maxBytes) {
    data->clear();
    unsigned long items = 0, after = 0;
    unsigned char* bytes = nullptr;
    long length = static_cast<long>((maxBytes + 3) / 4);
    if (XGetWindowProperty(dpy, w, property, 0, length, False, AnyPropertyType, type, format, &items, &after,
                           &bytes) != Success) {
        return false;
    }
    if (!bytes || *type == None) {
        if (bytes)
            XFree(bytes);
        return false;
    }
    // Format 32 data comes as longs in memory.
    size_t unit = *format == 32 ? sizeof(long) : *format / 8;
    data->assign(bytes, bytes + items * unit);
    XFree(bytes);
    return after == 0;
}

}  // namespace vireola::ui::x11

namespace vireola::ui {

void CloseX11Connections() {
    // Held throughout: a connection is not destroyed while it closes here.
    std::lock_guard<std::mutex> hold(x11::g_openLock);
    for (x11::Connection* c : x11::g_open)
        c->Close();
    // The display only looked at, never taken over.
    std::lock_guard<std::mutex> checked(x11::g_checkedLock);
    if (x11::g_checked)
        XCloseDisplay(std::exchange(x11::g_checked, nullptr));
}

bool X11DisplayAvailable(const char* display) {
    if (!x11::ThreadsReady())
        return false;
    Display* dpy = XOpenDisplay(display);
    if (!dpy)
        return false;
    std::lock_guard<std::mutex> hold(x11::g_checkedLock);
    if (x11::g_checked)
        XCloseDisplay(x11::g_checked);
    x11::g_checked = dpy;
    x11::g_checkedName = x11::DisplayName(display);
    return true;
}

}  // namespace vireola::ui
