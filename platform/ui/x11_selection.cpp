// Selections: the clipboard text this process offers (CLIPBOARD and PRIMARY) and conversions of other
// owners' selections, INCR transfers included, bounded in size.
#include <X11/Xatom.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/base/utf.h"
#include "platform/ui/winuser.h"
#include "platform/ui/x11_internal.h"

namespace vireola::ui::x11 {
namespace {

// How long a paste waits for another program's answer before it counts as empty.
constexpr auto kFetchTimeout = std::chrono::seconds(5);
// A request whose owner sends nothing for this long is given up: a program that hangs must not hold
// a slot, or a drag's files, for good.
constexpr DWORD kUnansweredMs = 10000;
constexpr unsigned kPropertyNames = 1024;

std::u16string Utf16FromBytes(const std::vector<unsigned char>& data) {
    std::u16string out;
    size_t i = 0;
    bool big = false;
    if (data.size() >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
        big = true;
        i = 2;
    } else if (data.size() >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        i = 2;
    }
    for (; i + 1 < data.size(); i += 2)
        out += static_cast<char16_t>(big ? (data[i] << 8 | data[i + 1]) : (data[i] | data[i + 1] << 8));
    return out;
}

}  // namespace

Selections::Selections(Connection& c) : c_(c) {}

void Selections::Publish(const std::u16string& text) {
    std::string utf8 = Utf16ToUtf8(text);
    XLock lock(c_);
    if (utf8.size() > kMaxTransferBytes)
        utf8.clear();  // too large to hand to other programs: they see an empty clipboard
    text_ = std::move(utf8);
    // Not the last input's time: another program may have taken the clipboard since, and the server
    // ignores a claim older than that one.
    Time t = c_.ServerTimeLocked();
    XSetSelectionOwner(c_.dpy, c_.atom.clipboard, c_.helper, t);
    XSetSelectionOwner(c_.dpy, c_.atom.primary, c_.helper, t);
}

bool Selections::Fetch(std::u16string* text) {
    Atom selection;
    Time now;
    {
        XLock lock(c_);
        // An owner may refuse a request older than its claim, as Qt's do.
        now = c_.ServerTimeLocked();
        // Asked of the server: another program may have taken the clipboard a moment ago, before
        // this side heard of it.
        ::Window owner = XGetSelectionOwner(c_.dpy, c_.atom.clipboard);
        if (owner == c_.helper) {
            *text = Utf8ToUtf16(text_);
            return true;
        }
        // The clipboard, else the primary selection when nobody holds the clipboard.
        selection = owner != None                                         ? c_.atom.clipboard
                    : XGetSelectionOwner(c_.dpy, c_.atom.primary) != None ? c_.atom.primary
                                                                          : None;
    }
    if (selection == None)
        return false;
    struct Result {
        std::mutex lock;
        std::condition_variable cv;
        bool done = false, ok = false;
        std::vector<unsigned char> data;
    };
    // The result is shared with the answer, which may come after the time-out.
    auto convert = [&](Atom target) {
        auto r = std::make_shared<Result>();
        Request(selection, target, now, [r](bool ok, Atom, std::vector<unsigned char> data) {
            std::lock_guard<std::mutex> hold(r->lock);
            r->done = true;
            r->ok = ok;
            r->data = std::move(data);
            r->cv.notify_all();
        });
        std::unique_lock<std::mutex> hold(r->lock);
        r->cv.wait_for(hold, kFetchTimeout, [&] { return r->done; });
        if (!r->ok)
            r->data.clear();
        return r->ok ? std::optional<std::vector<unsigned char>>(std::move(r->data)) : std::nullopt;
    };
    Atom best = c_.atom.utf8String;  // an owner without a list of targets may still give UTF-8
    if (auto targets = convert(c_.atom.targets)) {
        const Atom* list = reinterpret_cast<const Atom*>(targets->data());
        size_t n = targets->size() / sizeof(Atom);
        Atom preference[] = {c_.atom.utf8String, c_.atom.textPlainUtf8, c_.atom.textPlainUtf16, XA_STRING};
        best = None;
        for (Atom want : preference) {
            for (size_t i = 0; i < n && best == None; ++i) {
                if (list[i] == want)
                    best = want;
            }
        }
    }
    if (best == None)
        return false;
    auto data = convert(best);
    if (!data)
        return false;
    if (best == c_.atom.textPlainUtf16) {
        *text = Utf16FromBytes(*data);
    } else if (best == XA_STRING) {
        text->clear();
        for (unsigned char b : *data)
            *text += static_cast<char16_t>(b);  // Latin-1
    } else {
        *text = Utf8ToUtf16(std::string(data->begin(), data->end()));
    }
    return true;
}

void Selections::Request(Atom selection, Atom target, Time time,
                         std::function<void(bool, Atom, std::vector<unsigned char>)> done) {
    constexpr unsigned kMaxInFlight = 32;
    const DWORD now = GetTickCountForUi();
    {
        XLock lock(c_);
        // Each conversion in flight lands in a property of its own on the helper window.
        if (pending_.size() < kMaxInFlight) {
            Atom property = None;
            do {
                std::string name = "VIREOLA_SELECTION_" + std::to_string(nextProperty_++ % kPropertyNames);
                property = XInternAtom(c_.dpy, name.c_str(), False);
                for (auto& p : pending_)
                    property = p->property == property ? None : property;
            } while (property == None);
            auto p = std::make_unique<Pending>();
            p->selection = selection;
            p->target = target;
            p->property = property;
            p->time = time;
            p->touched = now;
            p->done = std::move(done);
            XDeleteProperty(c_.dpy, c_.helper, property);
            XConvertSelection(c_.dpy, selection, target, property, c_.helper, time);
            pending_.push_back(std::move(p));
            inFlight_ = pending_.size();
            return;
        }
    }
    done(false, None, {});  // too many owners that do not answer
}

void Selections::EndStale() {
    const DWORD now = GetTickCountForUi();
    std::vector<std::function<void(bool, Atom, std::vector<unsigned char>)>> ended;
    {
        XLock lock(c_);
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (now - (*it)->touched < kUnansweredMs) {
                ++it;
                continue;
            }
            ended.push_back(std::move((*it)->done));
            it = pending_.erase(it);
        }
        inFlight_ = pending_.size();
    }
    for (auto& done : ended) {
        if (done)
            done(false, None, {});
    }
}

void Selections::Finish(Pending& p, bool ok) {
    auto done = std::move(p.done);
    Atom type = p.type;
    std::vector<unsigned char> data = std::move(p.data);
    {
        XLock lock(c_);  // requests are added from other threads
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (it->get() == &p) {
                pending_.erase(it);
                break;
            }
        }
        inFlight_ = pending_.size();
    }
    if (done)
        done(ok, type, std::move(data));
}

bool Selections::HandleEvent(XEvent& e) {
    if (inFlight_ != 0)
        EndStale();
    switch (e.type) {
        case SelectionRequest:
            if (e.xselectionrequest.owner != c_.helper)
                return false;
            Serve(e.xselectionrequest);
            return true;
        case SelectionClear:
            // Nothing to forget: a request is served only while the server names this side the owner
            // (a notice may arrive after a copy made since).
            return e.xselectionclear.window == c_.helper;
        case SelectionNotify: {
            if (e.xselection.requestor != c_.helper)
                return false;
            Pending* p = nullptr;
            bool ok = false;
            {
                XLock lock(c_);
                // A refusal names no property: it goes to the request of the same selection, target and
                // time (the owner gives the request's time back), so an older request that nobody
                // answered does not take it; an owner that gives another time back refuses the oldest.
                // Qt's owners name no target in a refusal: it matches any.
                Pending* sameKind = nullptr;
                for (auto& x : pending_) {
                    if (x->incr)
                        continue;
                    if (e.xselection.property != None) {
                        if (x->property == e.xselection.property && !p)
                            p = x.get();
                    } else if (x->selection == e.xselection.selection &&
                               (x->target == e.xselection.target || e.xselection.target == None)) {
                        if (x->time == e.xselection.time && !p)
                            p = x.get();
                        if (!sameKind)
                            sameKind = x.get();
                    }
                }
                if (!p)
                    p = sameKind;
                if (!p)
                    return true;
                if (e.xselection.property != None) {
                    int format = 0;
                    // Deleting the property also starts an INCR transfer.
                    unsigned long items = 0, after = 0;
                    unsigned char* bytes = nullptr;
                    Atom type = None;
                    if (XGetWindowProperty(c_.dpy, c_.helper, p->property, 0, kMaxTransferBytes / 4 + 1, True,
                                           AnyPropertyType, &type, &format, &items, &after,
                                           &bytes) == Success) {
                        size_t unit = format == 32 ? sizeof(long) : format / 8;
                        if (type == c_.atom.incr) {
                            p->incr = true;
                        } else if (bytes && after == 0 && items * unit <= kMaxTransferBytes) {
                            p->type = type;
                            p->data.assign(bytes, bytes + items * unit);
                            ok = true;
                        }
                        if (bytes)
                            XFree(bytes);
                    }
                    if (p->incr)
                        return true;  // chunks follow as property changes
                }
            }
            Finish(*p, ok);
            return true;
        }
        case PropertyNotify: {
            if (e.xproperty.window != c_.helper || e.xproperty.state != PropertyNewValue)
                return false;
            const DWORD now = GetTickCountForUi();  // read before the lock: the ui clock has its own
            Pending* p = nullptr;
            bool end = false, ok = true;
            {
                XLock lock(c_);
                for (auto& x : pending_) {
                    if (x->incr && x->property == e.xproperty.atom)
                        p = x.get();
                }
                if (!p)
                    return false;
                unsigned long items = 0, after = 0;
                unsigned char* bytes = nullptr;
                Atom type = None;
                int format = 0;
                if (XGetWindowProperty(c_.dpy, c_.helper, p->property, 0, kMaxTransferBytes / 4 + 1, True,
                                       AnyPropertyType, &type, &format, &items, &after, &bytes) != Success) {
                    end = true;
                    ok = false;
                } else {
                    size_t unit = format == 32 ? sizeof(long) : format / 8;
                    size_t n = items * unit;
                    if (n == 0) {
                        end = true;  // an empty chunk ends the transfer
                    } else if (p->data.size() + n > kMaxTransferBytes || after != 0) {
                        end = true;
                        ok = false;
                    } else {
                        p->type = type;
                        p->data.insert(p->data.end(), bytes, bytes + n);
                        p->touched = now;
                    }
                    if (bytes)
                        XFree(bytes);
                }
            }
            if (end)
                Finish(*p, ok);
            return true;
        }
        default:
            return false;
    }
}

void Selections::Serve(XSelectionRequestEvent& r) {
    XLock lock(c_);
    XSelectionEvent ev{};
    ev.type = SelectionNotify;
    ev.display = c_.dpy;
    ev.requestor = r.requestor;
    ev.selection = r.selection;
    ev.target = r.target;
    ev.time = r.time;
    ev.property = None;
    Atom property = r.property != None ? r.property : r.target;  // obsolete clients name no property
    bool mine = XGetSelectionOwner(c_.dpy, r.selection) == c_.helper;
    long maxRequest =
        XExtendedMaxRequestSize(c_.dpy) ? XExtendedMaxRequestSize(c_.dpy) : XMaxRequestSize(c_.dpy);
    bool fits = text_.size() + 1024 < static_cast<size_t>(maxRequest) * 4;
    if (mine && r.target == c_.atom.targets) {
        Atom list[] = {c_.atom.targets, c_.atom.utf8String, c_.atom.textPlainUtf8, c_.atom.text, XA_STRING};
        XChangeProperty(c_.dpy, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(list), 5);
        ev.property = property;
    } else if (mine && fits &&
               (r.target == c_.atom.utf8String || r.target == c_.atom.textPlainUtf8 ||
                r.target == c_.atom.text)) {
        Atom type = r.target == c_.atom.text ? c_.atom.utf8String : r.target;
        XChangeProperty(c_.dpy, r.requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text_.data()), static_cast<int>(text_.size()));
        ev.property = property;
    } else if (mine && fits && r.target == XA_STRING) {
        std::string latin;
        for (char16_t c : Utf8ToUtf16(text_))
            latin += c < 0x100 ? static_cast<char>(c) : '?';
        XChangeProperty(c_.dpy, r.requestor, property, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(latin.data()), static_cast<int>(latin.size()));
        ev.property = property;
    }
    XSendEvent(c_.dpy, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&ev));
}

}  // namespace vireola::ui::x11
