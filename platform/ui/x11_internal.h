// The X11 backend's shared parts: the connection with its lock and reader thread, the native
// windows, and the protocols that live beside them (selections, drag and drop, the tray).
//
// Threads: Xlib runs with XInitThreads; every call goes through XLock (XLockDisplay), which also
// guards the backend's own state. A reader thread waits in poll() on the connection and a wake-up
// descriptor, takes the events out under the lock and handles them after releasing it, so it never
// holds the lock while it calls into the window core (which may hold the core's lock while it calls
// down here). A thread whose call pulled events into Xlib's queue wakes the reader on unlocking.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/ui/backend.h"

namespace vireola::ui::x11 {

class Connection;

class XLock {
public:
    explicit XLock(Connection& c);
    ~XLock();
    XLock(const XLock&) = delete;
    XLock& operator=(const XLock&) = delete;
    // Nothing was asked of the display under the lock: its end neither flushes nor looks for events
    // (a call made at every frame that finds nothing to change costs no system call).
    void AskedNothing() { asked_ = false; }

private:
    Connection& c_;
    bool asked_ = true;
};

// Atoms used across the backend, interned once.
struct Atoms {
    Atom wmProtocols, wmDeleteWindow, wmState, wmChangeState, wmTransientFor;
    Atom netWmPing, netWmName, netWmIcon, netWmPid, netWmState, netWmStateAbove, netWmStateSkipTaskbar,
        netWmStateSkipPager, netWmStateHidden, netWmWindowType, netWmWindowTypeNormal, netWmWindowTypeUtility,
        netWmWindowTypeDialog, netWmWindowOpacity, netActiveWindow, netWorkarea, netSupportingWmCheck,
        netWmUserTime, netWmCmS0, motifWmHints, comptonShadow;
    Atom utf8String, targets, incr, text, textPlainUtf8, textPlainUtf16, clipboard, primary, atomPair,
        timestamp;
    Atom xdndAware, xdndEnter, xdndPosition, xdndStatus, xdndLeave, xdndDrop, xdndFinished, xdndSelection,
        xdndTypeList, xdndActionCopy, xdndActionMove, xdndActionLink, textUriList;
    Atom netSystemTrayS, netSystemTrayOpcode, netSystemTrayIconSize, manager, xembed, xembedInfo;
};

// One native top-level window and what the backend mirrors of it.
struct NativeWindow {
    HWND hwnd = nullptr;
    ::Window xid = 0;
    ::Window parent = 0;  // the frame a window manager put it in, or the root
    Visual* visual = nullptr;
    int depth = 24;
    bool argb = false;  // 32-bit visual: the compositor blends its alpha
    bool overrideRedirect = false;
    GC gc = nullptr;
    DWORD style = 0, exStyle = 0;
    RECT rect{};                        // screen coordinates, as last known
    unsigned long configureSerial = 0;  // configure events before this request are stale
    bool mapped = false;
    bool wantMapped = false;
    bool shownOnce = false;  // asked to map at least once: a window manager may know it
    bool minimized = false;
    bool topmost = false;
    ::Window owner = 0;
    BYTE alpha = 255;
    bool perPixel = false;
    bool colorKey = false;
    COLORREF key = 0;
    bool alphaApplied = false;         // the values above were told to the server
    bool alphaAppliedLayered = false;  // ...for a window that was layered then
    bool sendWhole = false;            // 32-bit: its pixels went under other values, go again
    bool hasRegion = false;
    std::vector<RECT> region;
    std::string title;        // UTF-8
    std::vector<long> icons;  // as _NET_WM_ICON holds them
    bool acceptDrops = false;
    XIC ic = nullptr;
    HCURSOR cursor = nullptr;
    // The image the pixels go through: shared memory when the server has it.
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    bool shmImage = false;
    // The request number of the last shared-memory put: the server may read the image until it has
    // been processed (its completion event read).
    unsigned long lastSharedPut = 0;
    std::vector<XRectangle> lastShape;  // bounding shape last set, to skip repeats
    bool shaped = false;
    bool cutAway = false;  // no compositor and a constant alpha of 0: shaped to nothing
    // X gives a window input only inside its bounding shape: a window cut away whole takes its presses
    // through an input-only window just below it (unless it is click-through). Made when the window is
    // first cut away and kept until the window goes (events sent to it earlier still find the window).
    ::Window catcher = 0;
    bool catcherMapped = false;
    bool shapeFromPixels = false;  // the shape follows the image's pixels (those that show)
    // The requests making it one pixel wider after its mapping and back (0: none), until it is back.
    unsigned long shadowNudge = 0, shadowBack = 0;
    // The request number of the last put of the whole window (of its first request): exposures of
    // requests before it are shown by it already.
    unsigned long wholePut = 0;
};

class Connection {
public:
    // Null when the display cannot be opened.
    static std::unique_ptr<Connection> Open(const char* name);
    ~Connection();

    Display* dpy = nullptr;
    int screen = 0;
    ::Window root = 0;
    Atoms atom{};
    bool hasShm = false;
    int shmCompletion = -1;  // the event type of a shared-memory put's completion
    bool hasShape = false;
    int randrEvent = -1;
    // Opened on first need (reading its compose tables takes long, and a start needs no text input):
    // by OpenInputMethodLocked, at the latest at the first key. inputMethodOpened then runs under the
    // lock, so windows made before get their input contexts.
    XIM im = nullptr;
    std::function<void()> inputMethodOpened;
    void OpenInputMethodLocked();
    ::Window helper = 0;  // an unmapped window for selections and tray messages

    // Handlers see every event before the window code; true means handled.
    void AddHandler(std::function<bool(XEvent&)> handler) { handlers_.push_back(std::move(handler)); }
    // The reader thread, started once the handlers are in place.
    void Start(std::function<void(XEvent&)> windows);
    // The program is done with the display: the reader ends and is joined (a reader that does not end
    // within moments is left, and the connection with it), and the connection closes. A lost connection
    // is left as Xlib keeps it, its threads joined. Nothing may call in afterwards: the backend is
    // taken out of use first (EndBackend). Once; the destructor calls it too.
    void Close();
    void Wake();
    // Returns once the reader has handled every event the server had sent when this was called
    // (tests: a late exposure must not move a window's clock after the test moved it).
    void Settle();
    // The server went away: the reader ends, and the program hears of it at once from a thread of
    // its own (the reader may be one that Xlib now keeps waiting).
    void Lost() {
        stop_ = true;
        Wake();
        if (!closing_)
            AnnounceLoss();
    }
    void AnnounceLoss();
    // The server went away, or the connection was closed: a request would only make Xlib complain.
    bool Gone() const { return (stop_ && !closing_) || closed_; }
    // Read once, then again only after the root's _NET_SUPPORTING_WM_CHECK changes: asking costs a
    // round trip, and a start asks at every activation.
    bool WindowManagerRunning();
    void ForgetWindowManager() { wmKnown_ = false; }
    // Followed through the selection's owner changes where the server tells them (XFixes), else
    // asked each time.
    bool CompositorRunning();
    // Whether the event tells of a change of the compositing manager; ReadCompositorLocked then
    // learns what runs now.
    bool TellsOfCompositor(const XEvent& e) const;
    void ReadCompositorLocked();
    int fixesEvent = -1;
    // The time of the last input event the program saw: what the window manager weighs an activation
    // request by.
    Time LastTime() const { return lastTime_.load(); }
    // The server's time now, got by a round trip (the caller holds the lock); a claim or a request
    // made with it is no older than another program's (the last input may be).
    Time ServerTimeLocked();
    void NoteTime(Time t) {
        if (t != CurrentTime)
            lastTime_.store(t);
    }

    // Text properties and client messages.
    void SetUtf8Property(::Window w, Atom property, const std::string& value);
    void SendClientMessage(::Window to, ::Window about, Atom type, long l0, long l1 = 0, long l2 = 0,
                           long l3 = 0, long l4 = 0, long mask = 0);
    // A property's data as bytes (format 8), longs (format 32 as long) or atoms; empty on failure.
    // maxBytes bounds what is read.
    bool GetProperty(::Window w, Atom property, Atom* type, int* format, std::vector<unsigned char>* data,
                     size_t maxBytes);

private:
    friend class XLock;
    void Run();

    int wake_ = -1;
    bool imTried_ = false;  // under the display's lock
    std::atomic<bool> stop_{false};
    std::atomic<bool> closing_{false};    // the program closes the connection: nothing was lost
    std::atomic<bool> announced_{false};  // the program was told of the loss
    std::atomic<bool> closed_{false};     // Close ran
    std::thread reader_;
    std::future<void> readerDone_;
    std::mutex announcerLock_;
    std::thread announcer_;  // tells the program of the loss
    std::vector<std::function<bool(XEvent&)>> handlers_;
    std::function<void(XEvent&)> windows_;
    std::atomic<Time> lastTime_{CurrentTime};
    // Times the reader found Xlib's queue empty, counted under the display's lock, for Settle.
    std::atomic<uint64_t> drained_{0};
    std::mutex drainedMutex_;
    std::condition_variable drainedChanged_;
    std::atomic<bool> compositor_{false};
    bool wmKnown_ = false;  // under the display's lock, with wmRunning_
    bool wmRunning_ = false;
};

// Text bounds for what other programs hand over (selections, drops).
constexpr size_t kMaxTransferBytes = 16u << 20;

// Selections: the process's clipboard text offered to others, and conversions of other owners'
// selections (clipboard text, dragged data) into bytes.
class Selections {
public:
    explicit Selections(Connection& c);
    bool HandleEvent(XEvent& e);
    void Publish(const std::u16string& text);
    bool Fetch(std::u16string* text);
    // Asks the owner of selection for target; done runs on the reader thread with the bytes (ok false
    // when refused, too large or timed out by the caller).
    void Request(Atom selection, Atom target, Time time,
                 std::function<void(bool ok, Atom type, std::vector<unsigned char> data)> done);

private:
    struct Pending {
        Atom selection, target, property;
        Time time = CurrentTime;
        DWORD touched = 0;  // the ui clock at the request or its latest chunk
        bool incr = false;
        std::vector<unsigned char> data;
        Atom type = 0;
        std::function<void(bool, Atom, std::vector<unsigned char>)> done;
    };
    void Serve(XSelectionRequestEvent& r);
    void Finish(Pending& p, bool ok);
    // Gives up the requests whose owners left them unanswered too long.
    void EndStale();

    Connection& c_;
    std::string text_;  // UTF-8, what this process offers
    std::vector<std::unique_ptr<Pending>> pending_;
    std::atomic<size_t> inFlight_{0};  // pending_.size(), read without the lock
    // Names of the properties answers land in go round, so a late answer to a request given up
    // finds no newer request in its property.
    unsigned nextProperty_ = 0;
};

// Files from other programs dropped on windows that accept them (XDND, text/uri-list).
class DropTarget {
public:
    DropTarget(Connection& c, Selections& sel, std::function<NativeWindow*(::Window)> find);
    bool HandleEvent(XEvent& e);

private:
    // Answers to the dragging program; they may run on a window's thread, so they take what they
    // name as arguments.
    void SendStatus(::Window source, ::Window target, bool accept);
    void Finished(::Window source, ::Window target, bool accepted);
    void HandleDrop();
    void Reset();
    // Asks the dragging program for its files as of the message's time.
    void RequestFiles(Time time);

    Connection& c_;
    Selections& sel_;
    std::function<NativeWindow*(::Window)> find_;
    ::Window source_ = 0;
    ::Window target_ = 0;
    HWND hwnd_ = nullptr;
    int version_ = 0;
    bool offersUris_ = false;
    bool requested_ = false;
    bool haveData_ = false;
    bool dropPending_ = false;
    int refusals_ = 0;  // of this drag's requests for its files
    // The dragging program whose files are being fetched: one request at a time per drag, whichever
    // of this program's windows it is over.
    ::Window fetching_ = 0;
    std::vector<std::u16string> files_;
    POINT last_{0, 0};
    // Bumped when the drag this side knows ends, so late answers of a window are dropped.
    std::shared_ptr<std::atomic<int>> generation_ = std::make_shared<std::atomic<int>>(0);
};

// Notification-area icons docked into a system tray (XEmbed).
class Tray {
public:
    explicit Tray(Connection& c);
    ~Tray();
    bool HandleEvent(XEvent& e);
    bool Show(uintptr_t key, const IconPixels& icon, const std::u16string& tip);
    void Remove(uintptr_t key);

private:
    struct Icon {
        ::Window xid = 0;
        IconPixels pixels;
        int width = 0, height = 0;
        bool embedded = false;
    };
    ::Window Manager();
    // The side of an icon in the manager's tray.
    int IconSide(::Window manager);
    void Dock(Icon& icon);
    void Paint(Icon& icon);

    Connection& c_;
    Atom selection_ = 0;
    std::map<uintptr_t, Icon> icons_;
    // The last press, which a second press of the same button on the same icon makes a double click.
    unsigned lastButton_ = 0;
    ::Window lastIcon_ = 0;
    Time lastPress_ = 0;
};

// Sites in our top-level windows that embed other programs' windows (XEmbed embedder side).
class Embedder {
public:
    explicit Embedder(Connection& c);
    ~Embedder();
    bool HandleEvent(XEvent& e);
    void* Create(::Window top, std::shared_ptr<EmbedSiteEvents> events);
    uint64_t Id(void* site);
    void Place(void* site, const RECT& rect, bool visible);
    void Focus(void* site, bool in, int direction);
    void Destroy(void* site);
    // The areas of top (its coordinates) that its shown sites cover; the caller holds the lock.
    void AddCoveredAreasLocked(::Window top, std::vector<RECT>* areas) const;
    bool HoldsSitesLocked(::Window top) const;
    // Sends a key event of a top-level window on to the client whose site has the focus there; false
    // when there is none.
    bool ForwardKey(XKeyEvent& ke);

private:
    struct Site;
    Site* Live(void* site);
    void SendLocked(Site& site, long message, long detail, long data1, long data2);
    void AdoptLocked(Site& site, ::Window client);
    void MapByInfoLocked(Site& site);
    // A top-level window's focus change, kept and told to its sites' clients.
    void TopFocusLocked(XEvent& e);

    Connection& c_;
    std::map<::Window, Site*> sites_;  // by socket window; under the display's lock
    std::set<::Window> activeTops_;    // top-level windows with sites that have the focus
};

// Windows virtual-key code for a key event's key (by the layout's unshifted symbol, else by the key's
// place on a US keyboard); 0 when none fits.
BYTE VirtualKeyOf(Display* dpy, const XKeyEvent& e);
// Paths of local "file:" URIs in a text/uri-list, percent-decoded; false when the list is malformed or
// names anything else only.
bool ParseUriList(const std::string& list, std::vector<std::u16string>* files);

}  // namespace vireola::ui::x11
