// What crosses to other programs: clipboard text, files dropped by an XDND source, the tray icon in
// a small tray manager. The other programs are written here, on connections of their own.
#include "platform/ui/tests/x11_fixture.h"
// clang-format off
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
// clang-format on
#include <atomic>

#include "platform/base/utf.h"

#include "platform/com/object.h"
#include "platform/ui/backend.h"
#include "platform/ui/notify_icon.h"
#include "platform/ui/ole_dnd.h"
#include "platform/ui/ui_test.h"
#include "testing/toolkit_drag_source.h"

using namespace uitest;

namespace {

class X11Transfer : public ProbeTest {
protected:
    Atom A(const char* name) { return XInternAtom(probe_->dpy, name, False); }
    // True once the window says it takes drops (XdndAware).
    bool TakesDrops(Window xid) {
        return WaitFor([&] {
            Atom type;
            int format;
            unsigned long items = 0, after;
            unsigned char* data = nullptr;
            XGetWindowProperty(probe_->dpy, xid, A("XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &items,
                               &after, &data);
            if (data)
                XFree(data);
            return items == 1;
        });
    }
    // The program sees the pointer move over a window of its own: its last input is now.
    void SeeInput() {
        HWND h = MakeWindow(WS_POPUP | WS_VISIBLE, 20, 20, 60, 60);
        Window xid = XWindowOf(h, "input seen");
        ASSERT_TRUE(WaitFor([&] {
            XWindowAttributes a{};
            return XGetWindowAttributes(probe_->dpy, xid, &a) && a.map_state == IsViewable;
        }));
        TheLog().Watch({WM_MOUSEMOVE});
        MoveTo(30, 30);
        MoveTo(50, 50);
        ASSERT_TRUE(WaitFor([&] {
            for (auto& e : TheLog().entries)
                if (e.hwnd == h && e.lParam == MAKELPARAM(30, 30))
                    return true;
            return false;
        }));
    }
    void Send(Window to, Atom type, long l0, long l1 = 0, long l2 = 0, long l3 = 0, long l4 = 0) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = to;
        e.xclient.message_type = type;
        e.xclient.format = 32;
        long l[5] = {l0, l1, l2, l3, l4};
        std::copy(l, l + 5, e.xclient.data.l);
        XSendEvent(probe_->dpy, to, False, NoEventMask, &e);
        XFlush(probe_->dpy);
    }
    // A window of another program holding the drag's selection, as a dragging program's does.
    Window DragSource() {
        Display* d = probe_->dpy;
        Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(d, A("XdndSelection"), source, CurrentTime);
        return source;
    }
    // What a dragging program sends: a drag of files entering `to`, and the pointer at (x, y).
    void SendEnter(Window to, Window source) {
        Send(to, A("XdndEnter"), static_cast<long>(source), 5L << 24, static_cast<long>(A("text/uri-list")));
    }
    void SendPosition(Window to, Window source, long x, long y, Time time,
                      const char* action = "XdndActionCopy") {
        Send(to, A("XdndPosition"), static_cast<long>(source), 0, (x << 16) | y, static_cast<long>(time),
             static_cast<long>(A(action)));
    }
};

// Tells the requestor that the answer is in property (None: refused).
// A refusal may name the target asked for or none (Qt's name none).
void Notify(Display* d, const XSelectionRequestEvent& r, Atom property, bool namesTarget = true) {
    XSelectionEvent ev{};
    ev.type = SelectionNotify;
    ev.requestor = r.requestor;
    ev.selection = r.selection;
    ev.target = namesTarget ? r.target : None;
    ev.property = property;
    ev.time = r.time;
    XSendEvent(d, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&ev));
    XFlush(d);
}

// Answers a selection request with bytes of one target (and the list of targets).
void Answer(Display* d, const XSelectionRequestEvent& r, Atom target, const std::string& bytes) {
    Atom targets = XInternAtom(d, "TARGETS", False);
    Atom property = None;
    if (r.target == targets) {
        Atom list[] = {targets, target};
        XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(list), 2);
        property = r.property;
    } else if (r.target == target) {
        XChangeProperty(d, r.requestor, r.property, target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        property = r.property;
    }
    Notify(d, r, property);
}

// The server's time, read from the notice of a property change on w (which selects such notices).
Time ServerTime(Display* d, Window w) {
    XChangeProperty(d, w, XA_CUT_BUFFER0, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent e;
    XIfEvent(
        d, &e,
        [](Display*, XEvent* ev, XPointer arg) {
            return static_cast<Bool>(ev->type == PropertyNotify &&
                                     ev->xproperty.window == *reinterpret_cast<Window*>(arg));
        },
        reinterpret_cast<XPointer>(&w));
    return e.xproperty.time;
}

// Another program holding the clipboard, serving it from a thread of its own (the paste waits). It
// claims the clipboard at a time later than anything before it and, as Qt's programs do, refuses a
// request older than that.
class ClipboardOwner {
public:
    ClipboardOwner(const std::string& display, const char* target, std::string bytes)
        : dpy_(XOpenDisplay(display.c_str())), bytes_(std::move(bytes)) {
        target_ = XInternAtom(dpy_, target, False);
        window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(dpy_, window_, PropertyChangeMask);
        const Time before = ServerTime(dpy_, window_);
        EXPECT_TRUE(WaitFor([&] { return (claimed_ = ServerTime(dpy_, window_)) > before; }));
        XSetSelectionOwner(dpy_, XInternAtom(dpy_, "CLIPBOARD", False), window_, claimed_);
        XSync(dpy_, False);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
                poll(&p, 1, 20);
                while (XPending(dpy_)) {
                    XEvent e;
                    XNextEvent(dpy_, &e);
                    if (e.type != SelectionRequest)
                        continue;
                    const XSelectionRequestEvent& r = e.xselectionrequest;
                    if (r.time != CurrentTime && r.time < claimed_)
                        Notify(dpy_, r, None);
                    else
                        Answer(dpy_, r, target_, bytes_);
                }
            }
        });
    }
    ~ClipboardOwner() {
        stop_ = true;
        thread_.join();
        XCloseDisplay(dpy_);
    }

private:
    Display* dpy_;
    std::string bytes_;
    Atom target_;
    Window window_;
    Time claimed_ = CurrentTime;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The copy follows the program's last input, and another program took the clipboard in between:
// the copy still takes it.
TEST_F(X11Transfer, ClipboardTextGoesToOtherPrograms) {
    ASSERT_NO_FATAL_FAILURE(SeeInput());
    ClipboardOwner before(TestDisplay(), "UTF8_STRING", "theirs");
    vireola::ui::CurrentBackend().PublishClipboardText(u"h\u00e9llo \u4e16\u754c");
    Display* d = probe_->dpy;
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    struct Case {
        const char* target;
        std::string expected;
    } cases[] = {{"UTF8_STRING", "h\xc3\xa9llo \xe4\xb8\x96\xe7\x95\x8c"}, {"STRING", "h\xe9llo ??"}};
    for (const Case& c : cases) {
        XConvertSelection(d, A("CLIPBOARD"), A(c.target), A("RESULT"), w, CurrentTime);
        XFlush(d);
        ASSERT_TRUE(ProbeEvent(d, [](XEvent& e) { return e.type == SelectionNotify; })) << c.target;
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        ASSERT_EQ(XGetWindowProperty(d, w, A("RESULT"), 0, 1024, True, AnyPropertyType, &type, &format,
                                     &items, &after, &data),
                  Success);
        ASSERT_TRUE(data) << c.target;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data), items), c.expected) << c.target;
        XFree(data);
    }
}

// Each copy comes right after another program took the clipboard, while the notice of that may still
// be on its way to the program: each is served.
TEST_F(X11Transfer, ACopyRightAfterAnotherProgramTookTheClipboardIsServed) {
    Display* d = probe_->dpy;
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Display* other = XOpenDisplay(TestDisplay().c_str());
    ASSERT_TRUE(other);
    Window theirs = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
    for (int round = 0; round < 20; ++round) {
        XSetSelectionOwner(other, A("CLIPBOARD"), theirs, CurrentTime);
        XSync(other, False);
        const std::string copy = "copy " + std::to_string(round);
        vireola::ui::CurrentBackend().PublishClipboardText(std::u16string(copy.begin(), copy.end()));
        // The server takes the two programs' requests in any order: the request goes out once it
        // names this program the owner.
        ASSERT_TRUE(WaitFor([&] { return XGetSelectionOwner(d, A("CLIPBOARD")) != theirs; }))
            << "round " << round;
        XConvertSelection(d, A("CLIPBOARD"), A("UTF8_STRING"), A("RESULT"), w, CurrentTime);
        XFlush(d);
        ASSERT_TRUE(ProbeEvent(d, [](XEvent& e) { return e.type == SelectionNotify; }));
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, w, A("RESULT"), 0, 1024, True, AnyPropertyType, &type, &format, &items, &after,
                           &data);
        ASSERT_TRUE(data) << "round " << round;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data), items), copy);
        XFree(data);
    }
    XCloseDisplay(other);
}

// The other program took the clipboard after the program's last input.
TEST_F(X11Transfer, ClipboardTextComesFromOtherProgramsAsUtf8OrUtf16) {
    ASSERT_NO_FATAL_FAILURE(SeeInput());
    struct Case {
        const char* target;
        std::string bytes;
    } cases[] = {{"UTF8_STRING", "caf\xc3\xa9 \xe4\xb8\x96"},
                 {"text/plain;charset=utf-16", std::string("\xff\xfe"
                                                           "c\0a\0f\0\xe9\0 \0\x16\x4e",
                                                           14)}};
    for (const Case& c : cases) {
        ClipboardOwner owner(TestDisplay(), c.target, c.bytes);
        std::u16string text;
        ASSERT_TRUE(vireola::ui::CurrentBackend().FetchClipboardText(text)) << c.target;
        EXPECT_EQ(text, u"caf\u00e9 \u4e16") << c.target;
    }
}

// A drop target that records what it was given; it answers "move", as list views do.
class RecordingTarget : public vireola::com::ScopedObject<IDropTarget> {
public:
    HRESULT DragEnter(IDataObject* data, DWORD, POINTL pt, DWORD* effect) override {
        entered = true;
        Read(data);
        last = pt;
        *effect = DROPEFFECT_MOVE;
        return S_OK;
    }
    HRESULT DragOver(DWORD, POINTL pt, DWORD* effect) override {
        last = pt;
        *effect = DROPEFFECT_MOVE;
        return S_OK;
    }
    HRESULT DragLeave() override {
        left = true;
        return S_OK;
    }
    HRESULT Drop(IDataObject* data, DWORD, POINTL pt, DWORD* effect) override {
        dropped = true;
        Read(data);
        last = pt;
        *effect = DROPEFFECT_MOVE;
        return S_OK;
    }
    void Read(IDataObject* data) {
        FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM m{};
        if (FAILED(data->GetData(&f, &m)))
            return;
        auto drop = static_cast<HDROP>(m.hGlobal);
        files.clear();
        UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < n; ++i) {
            WCHAR buf[260] = {};
            DragQueryFileW(drop, i, buf, 260);
            files.push_back(buf);
        }
        ReleaseStgMedium(&m);
    }
    bool entered = false, left = false, dropped = false;
    POINTL last{};
    std::vector<std::u16string> files;
};

// A test window's drop registration and the window go before its target does, whatever fails.
struct Registered {
    HWND h;
    ~Registered() { Revoke(); }
    void Revoke() {
        if (h) {
            RevokeDragDrop(h);
            DestroyWindow(h);
        }
        h = nullptr;
    }
};

// A button the test pressed goes up again, whatever fails, so the next test starts with none down.
struct ButtonUp {
    Display* d;
    ~ButtonUp() { Release(); }
    void Release() {
        if (d) {
            XTestFakeButtonEvent(d, Button1, False, CurrentTime);
            XSync(d, False);
        }
        d = nullptr;
    }
};

TEST_F(X11Transfer, FilesDroppedByAnotherProgramReachTheDropTarget) {
    struct Case {
        std::string list;
        bool accepted;
        std::vector<std::u16string> files;
    } cases[] = {
        {"# from a file "
         "manager\r\nfile:///tmp/a%20b.mp3\r\nfile://localhost/tmp/%C3%BC.mp3\r\nhttp://x/y.mp3\r\n",
         true,
         {u"/tmp/a b.mp3", u"/tmp/\u00fc.mp3"}},
        {"file:///tmp/%zz.mp3\r\n", false, {}},
        {"http://example.com/only-remote.mp3\r\n", false, {}},
    };
    for (const Case& c : cases) {
        HWND h = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 200, 200);
        RecordingTarget target;
        ASSERT_EQ(RegisterDragDrop(h, &target), S_OK);
        Registered registered{h};
        Display* d = probe_->dpy;
        Window xid = XWindowOf(h, "drop " + c.list.substr(0, 12));
        ASSERT_NE(xid, None);
        ASSERT_TRUE(TakesDrops(xid));
        Window source = DragSource();
        auto serve = [&](XEvent& e) {
            if (e.type == SelectionRequest)
                Answer(d, e.xselectionrequest, A("text/uri-list"), c.list);
        };
        auto isMessage = [](Atom type) {
            return [type](XEvent& e) { return e.type == ClientMessage && e.xclient.message_type == type; };
        };
        XEvent answer;
        SendEnter(xid, source);
        SendPosition(xid, source, 150, 160, CurrentTime, "XdndActionMove");
        ASSERT_TRUE(ProbeEvent(
            d, [&](XEvent& e) { return isMessage(A("XdndStatus"))(e) && (answer = e, true); }, serve));
        EXPECT_EQ(answer.xclient.data.l[1] & 1, c.accepted ? 1 : 0);
        // Whatever the window answers, the dragging program is told "copy": nothing of its files goes.
        if (c.accepted) {
            EXPECT_EQ(static_cast<Atom>(answer.xclient.data.l[4]), A("XdndActionCopy"));
        }
        Send(xid, A("XdndDrop"), static_cast<long>(source), 0, CurrentTime);
        ASSERT_TRUE(ProbeEvent(
            d, [&](XEvent& e) { return isMessage(A("XdndFinished"))(e) && (answer = e, true); }, serve));
        EXPECT_EQ(answer.xclient.data.l[1] & 1, c.accepted ? 1 : 0);
        EXPECT_EQ(target.dropped, c.accepted);
        EXPECT_EQ(target.files, c.files);
        if (c.accepted) {
            EXPECT_EQ(target.last.x, 150);
        }
        registered.Revoke();
        EXPECT_EQ(target.References(), 1u);
        XDestroyWindow(d, source);
    }
}

// A dragging program may refuse the request for its files (a Qt source does when the request's time
// is not that of its latest position): the files are asked for again, and the drop arrives. A refusal
// names the target asked for, or none (as Qt's do).
TEST_F(X11Transfer, FilesArriveWhenTheFirstRequestForThemIsRefused) {
    for (bool namesTarget : {true, false}) {
        SCOPED_TRACE(namesTarget ? "the refusal names the target" : "the refusal names no target");
        HWND h = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 200, 200);
        RecordingTarget target;
        ASSERT_EQ(RegisterDragDrop(h, &target), S_OK);
        Registered registered{h};
        Display* d = probe_->dpy;
        Window xid = XWindowOf(h, "drop after a refusal");
        ASSERT_NE(xid, None);
        ASSERT_TRUE(TakesDrops(xid));
        Window source = DragSource();
        int requests = 0;
        auto serve = [&](XEvent& e) {
            if (e.type != SelectionRequest)
                return;
            if (++requests == 1)
                Notify(d, e.xselectionrequest, None, namesTarget);
            else
                Answer(d, e.xselectionrequest, A("text/uri-list"), "file:///tmp/refused%20first.mp3\r\n");
        };
        auto status = [&](XEvent* answer) {
            return ProbeEvent(
                d,
                [&](XEvent& e) {
                    return e.type == ClientMessage && e.xclient.message_type == A("XdndStatus") &&
                           (*answer = e, true);
                },
                serve);
        };
        XEvent answer;
        SendEnter(xid, source);
        SendPosition(xid, source, 150, 160, 1000);
        ASSERT_TRUE(status(&answer));
        EXPECT_EQ(answer.xclient.data.l[1] & 1, 0) << "taken before its files were known";
        SendPosition(xid, source, 151, 161, 1001);
        ASSERT_TRUE(status(&answer));
        EXPECT_EQ(answer.xclient.data.l[1] & 1, 1) << "refused after the files were given";
        Send(xid, A("XdndDrop"), static_cast<long>(source), 0, 1002);
        ASSERT_TRUE(ProbeEvent(
            d,
            [&](XEvent& e) { return e.type == ClientMessage && e.xclient.message_type == A("XdndFinished"); },
            serve));
        EXPECT_EQ(requests, 2);
        EXPECT_TRUE(target.dropped);
        EXPECT_EQ(target.files, std::vector<std::u16string>{u"/tmp/refused first.mp3"});
        registered.Revoke();
        XDestroyWindow(d, source);
    }
}

// A request for the files that the dragging program never answers is given up after 10 s (no
// hanging program holds a drag for good): the next position asks again, and the drop arrives.
TEST_F(X11Transfer, FilesAreAskedForAgainWhenTheirFirstRequestIsNeverAnswered) {
    namespace t = vireola::ui::test;
    t::UseManualClock();
    HWND h = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 200, 200);
    RecordingTarget target;
    ASSERT_EQ(RegisterDragDrop(h, &target), S_OK);
    Registered registered{h};
    Display* d = probe_->dpy;
    Window xid = XWindowOf(h, "drop after a request left unanswered");
    ASSERT_TRUE(TakesDrops(xid));
    Window source = DragSource();
    int requests = 0;
    auto serve = [&](XEvent& e) {
        if (e.type == SelectionRequest && ++requests > 1)  // the first one is never answered
            Answer(d, e.xselectionrequest, A("text/uri-list"), "file:///tmp/asked%20again.mp3\r\n");
    };
    SendEnter(xid, source);
    SendPosition(xid, source, 150, 160, 1000);
    ASSERT_TRUE(ProbeEvent(d, [&](XEvent& e) { return serve(e), requests == 1; }));
    t::AdvanceClock(9000);
    SendPosition(xid, source, 151, 161, 1001);
    t::AdvanceClock(2000);
    SendPosition(xid, source, 152, 162, 1002);
    XEvent answer{};
    ASSERT_TRUE(ProbeEvent(
        d,
        [&](XEvent& e) {
            return e.type == ClientMessage && e.xclient.message_type == A("XdndStatus") &&
                   (e.xclient.data.l[1] & 1) && (answer = e, true);
        },
        serve))
        << "never asked again";
    Send(xid, A("XdndDrop"), static_cast<long>(source), 0, 1003);
    ASSERT_TRUE(ProbeEvent(
        d, [&](XEvent& e) { return e.type == ClientMessage && e.xclient.message_type == A("XdndFinished"); },
        serve));
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(target.files, std::vector<std::u16string>{u"/tmp/asked again.mp3"});
    registered.Revoke();
    XDestroyWindow(d, source);
    t::UseRealClock();
}

// A drag that goes on from one of the program's windows to another asks its source for the files
// once: a second request while the first is under way is a second transfer in parts to the same
// window, which a GTK source does not serve (the drop then waits for ever).
TEST_F(X11Transfer, ADragGoingOnToAnotherWindowAsksForItsFilesOnce) {
    HWND first = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 200, 200);
    HWND second = MakeWindow(WS_POPUP | WS_VISIBLE, 320, 100, 200, 200);
    RecordingTarget a, b;
    ASSERT_EQ(RegisterDragDrop(first, &a), S_OK);
    Registered registeredFirst{first};
    ASSERT_EQ(RegisterDragDrop(second, &b), S_OK);
    Registered registeredSecond{second};
    Display* d = probe_->dpy;
    Window xa = XWindowOf(first, "drag from here"), xb = XWindowOf(second, "drag on to here");
    ASSERT_TRUE(TakesDrops(xa));
    ASSERT_TRUE(TakesDrops(xb));
    Window source = DragSource();
    const std::string list = "file:///tmp/asked%20once.mp3\r\n";
    std::vector<XSelectionRequestEvent> requests;
    // The first request is held until the drag is over the second window; any later one is served.
    auto serve = [&](XEvent& e) {
        if (e.type != SelectionRequest)
            return;
        requests.push_back(e.xselectionrequest);
        if (requests.size() > 1)
            Answer(d, e.xselectionrequest, A("text/uri-list"), list);
    };
    SendEnter(xa, source);
    SendPosition(xa, source, 150, 160, 1000);
    ASSERT_TRUE(ProbeEvent(d, [&](XEvent& e) { return serve(e), !requests.empty(); }));
    Send(xa, A("XdndLeave"), static_cast<long>(source));
    SendEnter(xb, source);
    SendPosition(xb, source, 400, 160, 1001);
    Answer(d, requests[0], A("text/uri-list"), list);
    XEvent answer{};
    ASSERT_TRUE(ProbeEvent(
        d,
        [&](XEvent& e) {
            return e.type == ClientMessage && e.xclient.message_type == A("XdndStatus") &&
                   static_cast<Window>(e.xclient.data.l[0]) == xb && (e.xclient.data.l[1] & 1) &&
                   (answer = e, true);
        },
        serve));
    Send(xb, A("XdndDrop"), static_cast<long>(source), 0, 1002);
    ASSERT_TRUE(ProbeEvent(
        d, [&](XEvent& e) { return e.type == ClientMessage && e.xclient.message_type == A("XdndFinished"); },
        serve));
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_FALSE(a.dropped);
    EXPECT_TRUE(b.dropped);
    EXPECT_EQ(b.files, std::vector<std::u16string>{u"/tmp/asked once.mp3"});
    registeredFirst.Revoke();
    registeredSecond.Revoke();
    XDestroyWindow(d, source);
}

// The process a toolkit's window names as its own; -1 when it names none.
pid_t WindowPid(Display* d, ::Window w) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    pid_t pid = -1;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                           &format, &items, &after, &data) == Success &&
        data && format == 32 && items == 1)
        pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

// The next line a drag source prints, the test thread's messages served meanwhile; empty when it ended.
std::string LineOf(vireola::testing::ToolkitDragSource& source) {
    std::string line;
    WaitFor([&] { return source.TakeLine(&line); });
    return line;
}

// Files dragged by the hand from a window of another toolkit onto a window that takes drops: each
// toolkit speaks XDND as the desktop's file managers do (a type list of more than three types, the
// drop's time, percent-escaped URIs), and each file arrives, in order, bytes and all.
TEST_F(X11Transfer, FilesDraggedFromGtkAndQtWindowsArriveInOrder) {
    struct Case {
        const char* script;
        const char* needs;
        std::vector<std::string> files;
    } cases[] = {
        {"gtk_drag_source.py",
         "python3-gi, gir1.2-gtk-3.0",
         {"/tmp/music/a song.mp3", "/tmp/music/d\xC3\xA9j\xC3\xA0 vu.mp3", "/tmp/music/caf\xE9 100%.mp3"}},
        // Qt takes file names as text: no name that is not UTF-8.
        {"qt_drag_source.py",
         "python3-pyqt5",
         {"/tmp/music/a song.mp3", "/tmp/music/d\xC3\xA9j\xC3\xA0 100%.mp3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        HWND h = MakeWindow(WS_POPUP | WS_VISIBLE, 400, 100, 200, 200);
        RecordingTarget target;
        ASSERT_EQ(RegisterDragDrop(h, &target), S_OK);
        Registered registered{h};
        const Window xid = XWindowOf(h, std::string("drop from ") + c.script);
        ASSERT_NE(xid, None);
        // The toolkit looks for a drop target as the pointer moves: the window must take drops by then.
        ASSERT_TRUE(TakesDrops(xid));
        vireola::testing::ToolkitDragSource source(VIREOLA_TESTING_DIR, c.script, 100, 100, c.files);
        ASSERT_EQ(LineOf(source), "ready") << "the drag source did not start (" << c.needs << ")";

        // The toolkit says "ready" once it asked for its window to be shown; the press must wait
        // until the server shows that window under the pointer, or it lands on the desktop or on a
        // window another client has not yet taken down.
        MoveTo(150, 150);
        ASSERT_TRUE(WaitFor([&] {
            ::Window root, child;
            int rx, ry, wx, wy;
            unsigned mask;
            XQueryPointer(probe_->dpy, DefaultRootWindow(probe_->dpy), &root, &child, &rx, &ry, &wx, &wy,
                          &mask);
            return child != None && WindowPid(probe_->dpy, child) == source.Pid();
        })) << "the drag source's window is not under the pointer";
        // Pressed on the source, moved past the toolkit's drag threshold and on to the window.
        XTestFakeButtonEvent(probe_->dpy, Button1, True, CurrentTime);
        XSync(probe_->dpy, False);
        ButtonUp up{probe_->dpy};
        for (int x = 160; x <= 500; x += 20)
            MoveTo(x, 150 + (x - 150) / 5);
        MoveTo(500, 220);
        // A toolkit that took its grab after the last motion waits for the next one, as a hand
        // would give it: the pointer keeps trembling until the window has the drag at (500, 220).
        // Qt sends nothing for a motion within 2 pixels of where it last entered a window, even
        // after it left it again: the trembling goes further.
        int polls = 0;
        ASSERT_TRUE(WaitFor([&] {
            if (target.entered && target.last.x == 500 && target.last.y == 220)
                return true;
            // Away and, some polls later (the window has answered meanwhile), back.
            if (++polls % 20 == 0)
                MoveTo(510, 230);
            else if (polls % 20 == 10)
                MoveTo(500, 220);
            return false;
        })) << "entered "
            << target.entered << " at " << target.last.x << ", " << target.last.y << " grab " << [&] {
                   int r = XGrabPointer(probe_->dpy, DefaultRootWindow(probe_->dpy), False, 0, GrabModeAsync,
                                        GrabModeAsync, None, None, CurrentTime);
                   XUngrabPointer(probe_->dpy, CurrentTime);
                   XSync(probe_->dpy, False);
                   return r;
               }();
        // Whatever the window answers, the dragging program is told "copy".
        EXPECT_EQ(LineOf(source), "accepted copy");
        up.Release();

        EXPECT_EQ(LineOf(source), "finished copy");
        // Qt's drag may end before the window has taken the drop.
        ASSERT_TRUE(WaitFor([&] { return target.dropped; }));
        std::vector<std::u16string> expected;
        for (const std::string& f : c.files)
            expected.push_back(vireola::PathFromBytes(f));
        EXPECT_EQ(target.files, expected);
    }
}

HICON SolidIcon(uint32_t argb) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 16, -16, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP color = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::fill_n(static_cast<uint32_t*>(bits), 16 * 16, argb);
    ICONINFO ii{TRUE, 0, 0, color, color};
    HICON icon = CreateIconIndirect(&ii);
    DeleteObject(color);
    return icon;
}

TEST_F(X11Transfer, TrayIconDocksIntoTheTrayAndReportsClicks) {
    HWND h = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    HICON icon = SolidIcon(0xFFFF0000);
    NOTIFYICONDATAW nid{};
    nid.cbSize = NOTIFYICONDATAW_V2_SIZE;
    nid.hWnd = h;
    nid.uID = 7;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = WM_APP + 1;
    nid.hIcon = icon;
    std::u16string tip = u"playing";
    std::copy(tip.begin(), tip.end(), nid.szTip);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &nid));  // no tray yet: the caller falls back

    // A tray manager appears.
    Display* d = probe_->dpy;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = 0;
    Window tray = XCreateWindow(d, DefaultRootWindow(d), 700, 10, 44, 22, 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d, tray);
    auto announce = [&](Window manager) {
        XSetSelectionOwner(d, A("_NET_SYSTEM_TRAY_S0"), manager, CurrentTime);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = DefaultRootWindow(d);
        e.xclient.message_type = A("MANAGER");
        e.xclient.format = 32;
        e.xclient.data.l[0] = CurrentTime;
        e.xclient.data.l[1] = static_cast<long>(A("_NET_SYSTEM_TRAY_S0"));
        e.xclient.data.l[2] = static_cast<long>(manager);
        XSendEvent(d, DefaultRootWindow(d), False, StructureNotifyMask, &e);
        XSync(d, False);
    };
    UINT created = RegisterWindowMessageW(u"TaskbarCreated");
    TheLog().Watch({created, WM_APP + 1});
    announce(tray);
    ASSERT_TRUE(WaitFor([&] { return !TheLog().Messages(h).empty(); }));
    EXPECT_EQ(TheLog().entries[0].msg, created);

    // Two icons, docked side by side.
    HICON green = SolidIcon(0xFF00FF00);
    NOTIFYICONDATAW other = nid;
    other.uID = 8;
    other.hIcon = green;
    auto dock = [&](NOTIFYICONDATAW& added, int x) {
        ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &added));
        XEvent request;
        ASSERT_TRUE(ProbeEvent(d, [&](XEvent& e) {
            return e.type == ClientMessage && e.xclient.message_type == A("_NET_SYSTEM_TRAY_OPCODE") &&
                   e.xclient.data.l[1] == 0 && (request = e, true);
        }));
        auto iconWindow = static_cast<Window>(request.xclient.data.l[2]);
        XReparentWindow(d, iconWindow, tray, x, 0);
        XMapWindow(d, iconWindow);
        Send(iconWindow, A("_XEMBED"), CurrentTime, 0 /*embedded notify*/, 0, static_cast<long>(tray), 0);
        XSync(d, False);
    };
    ASSERT_NO_FATAL_FAILURE(dock(nid, 0));
    ASSERT_NO_FATAL_FAILURE(dock(other, 22));
    EXPECT_TRUE(WaitFor(
        [&] { return Near(probe_->Pixel(711, 21), 0xFF0000) && Near(probe_->Pixel(733, 21), 0x00FF00); }));

    // A click on each icon, then a second one on the last: only that is a double click, though the
    // second icon's first press follows the first icon's within the double-click time.
    TheLog().Clear();
    for (int x : {711, 733, 733}) {
        XTestFakeMotionEvent(d, -1, x, 21, CurrentTime);
        XTestFakeButtonEvent(d, Button1, True, CurrentTime);
        XTestFakeButtonEvent(d, Button1, False, CurrentTime);
    }
    XSync(d, False);
    using Click = std::pair<WPARAM, LPARAM>;
    std::vector<Click> clicks;
    ASSERT_TRUE(WaitFor([&] {
        clicks.clear();
        for (auto& e : TheLog().entries) {
            if (e.msg == WM_APP + 1 && e.lParam != WM_MOUSEMOVE)
                clicks.push_back({e.wParam, e.lParam});
        }
        return clicks.size() >= 6;
    }));
    EXPECT_EQ(clicks, (std::vector<Click>{{7, WM_LBUTTONDOWN},
                                          {7, WM_LBUTTONUP},
                                          {8, WM_LBUTTONDOWN},
                                          {8, WM_LBUTTONUP},
                                          {8, WM_LBUTTONDBLCLK},
                                          {8, WM_LBUTTONUP}}));

    // The tray restarts: the program hears "TaskbarCreated" and its icon is gone until added again.
    TheLog().Clear();
    Window second = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    announce(second);
    ASSERT_TRUE(WaitFor([&] { return !TheLog().Messages(h).empty(); }));
    EXPECT_EQ(TheLog().entries[0].msg, created);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &nid));
    EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
    XSetSelectionOwner(d, A("_NET_SYSTEM_TRAY_S0"), None, CurrentTime);
    XDestroyWindow(d, tray);
    XDestroyWindow(d, second);
    XSync(d, False);
    DestroyIcon(icon);
    DestroyIcon(green);
}

// A window of the server anywhere in the tree, by its title; None when there is none.
Window FindInTree(Display* d, Window under, const std::string& title) {
    Atom name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, under, name, 0, 256, False, AnyPropertyType, &type, &format, &items, &after,
                           &data) == Success &&
        data) {
        const bool match = std::string(reinterpret_cast<char*>(data), items) == title;
        XFree(data);
        if (match)
            return under;
    }
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    Window found = None;
    if (XQueryTree(d, under, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; ++i)
            found = FindInTree(d, children[i], title);
        if (children)
            XFree(children);
    }
    return found;
}

// In a real tray (trayer, a GTK tray as desktops have), the icon gets the size it asks for instead of
// one pixel, and a click on it tells where the pointer is: at the icon, not where it last was over a
// window of the program.
TEST_F(X11Transfer, TrayIconInARealTrayHasItsSizeAndItsClicksTellWhereThePointerIs) {
    Display* d = probe_->dpy;
    HWND h = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 100, 100);
    ASSERT_NE(XWindowOf(h, "tray owner"), None);
    // The icon is added once the program heard the tray announce itself, as a program does: an icon
    // added before is forgotten when the announcement comes.
    const UINT created = RegisterWindowMessageW(u"TaskbarCreated");
    TheLog().Watch({created});
    Child trayer;
    ASSERT_TRUE(trayer.Spawn({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                              "--height", "24", "--SetDockType", "false", "--SetPartialStrut", "false"}));
    ASSERT_TRUE(WaitFor([&] { return !TheLog().Messages(h).empty(); })) << "trayer did not announce itself";
    HICON icon = SolidIcon(0xFF00FF00);
    NOTIFYICONDATAW nid{};
    nid.cbSize = NOTIFYICONDATAW_V2_SIZE;
    nid.hWnd = h;
    nid.uID = 3;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = WM_APP + 2;
    nid.hIcon = icon;
    std::u16string tip = u"in trayer";
    std::copy(tip.begin(), tip.end(), nid.szTip);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));

    Window iconWindow = None;
    XWindowAttributes shown{};
    ASSERT_TRUE(WaitFor([&] {
        iconWindow = FindInTree(d, DefaultRootWindow(d), "in trayer");
        return iconWindow && XGetWindowAttributes(d, iconWindow, &shown) && shown.map_state == IsViewable &&
               shown.width >= 16;
    })) << "the icon is "
        << shown.width << " x " << shown.height;
    EXPECT_GE(shown.height, 16);
    // The pointer was last over the program's window.
    MoveTo(150, 150);
    ASSERT_TRUE(WaitFor([] {
        POINT p{};
        GetCursorPos(&p);
        return p.x == 150 && p.y == 150;
    }));
    TheLog().Watch({WM_APP + 2});
    auto clicked = [] {
        for (auto& e : TheLog().entries)
            if (e.lParam == WM_RBUTTONUP)
                return true;
        return false;
    };
    // The tray lays its icons out again after taking one, so a click can land where the icon was:
    // it is measured again and clicked again until the click reaches it.
    RECT at{};
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    do {
        int x = 0, y = 0;
        Window child;
        XGetWindowAttributes(d, iconWindow, &shown);
        XTranslateCoordinates(d, iconWindow, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        at = {x, y, x + shown.width, y + shown.height};
        MoveTo((at.left + at.right) / 2, (at.top + at.bottom) / 2);
        XTestFakeButtonEvent(d, Button3, True, CurrentTime);
        XTestFakeButtonEvent(d, Button3, False, CurrentTime);
        XSync(d, False);
    } while (!WaitFor(clicked, std::chrono::seconds(2)) && std::chrono::steady_clock::now() < deadline);
    ASSERT_TRUE(clicked());
    POINT p{};
    GetCursorPos(&p);
    EXPECT_TRUE(PtInRect(&at, p)) << p.x << "," << p.y << " is not on the icon at " << at.left << ","
                                  << at.top;
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
    DestroyIcon(icon);
    DestroyWindow(h);
    trayer.Stop();
    WaitFor([&] { return XGetSelectionOwner(d, A("_NET_SYSTEM_TRAY_S0")) == None; });
}

}  // namespace
