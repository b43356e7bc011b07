// Files dropped from other programs (XDND, version 5 and older): the drag's text/uri-list is fetched
// at its first position, turned into local paths, and the window's drop target answers each
// position and the drop on its own thread.
//
// A drop is always a copy to the dragging program, whatever effect the window answers: a file
// manager never deletes what was dropped here.
#include <X11/Xatom.h>
#include <unistd.h>

#include "platform/base/debug_channel.h"
#include "platform/base/utf.h"
#include "platform/ui/ole_dnd.h"
#include "platform/ui/x11_internal.h"

namespace vireola::ui::x11 {
namespace {

constexpr size_t kMaxFiles = 10000;

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool StartsWithNoCase(const std::string& s, const char* prefix) {
    for (size_t i = 0; prefix[i]; ++i) {
        if (i >= s.size() || tolower(static_cast<unsigned char>(s[i])) != prefix[i])
            return false;
    }
    return true;
}

}  // namespace

bool ParseUriList(const std::string& list, std::vector<std::u16string>* files) {
    files->clear();
    if (list.size() > kMaxTransferBytes)
        return false;
    size_t pos = 0;
    while (pos < list.size()) {
        size_t end = list.find('\n', pos);
        if (end == std::string::npos)
            end = list.size();
        std::string line = list.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line.find('\0') != std::string::npos)
            return false;
        if (!StartsWithNoCase(line, "file:"))
            continue;  // only local files
        std::string rest = line.substr(5);
        std::string path;
        if (rest.compare(0, 2, "//") == 0) {
            size_t slash = rest.find('/', 2);
            if (slash == std::string::npos)
                return false;
            std::string host = rest.substr(2, slash - 2);
            if (!host.empty() && host != "localhost") {
                char name[256] = {};
                if (gethostname(name, sizeof name - 1) != 0 || host != name)
                    continue;  // a file of another machine
            }
            path = rest.substr(slash);
        } else if (!rest.empty() && rest[0] == '/') {
            path = rest;
        } else {
            return false;
        }
        std::string decoded;
        for (size_t i = 0; i < path.size(); ++i) {
            if (path[i] != '%') {
                decoded += path[i];
                continue;
            }
            int hi = i + 2 < path.size() ? HexValue(path[i + 1]) : -1;
            int lo = i + 2 < path.size() ? HexValue(path[i + 2]) : -1;
            if (hi < 0 || lo < 0 || (hi == 0 && lo == 0))
                return false;  // a broken escape, or a NUL inside a name
            decoded += static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        // A name that is not UTF-8 keeps its bytes (PathFromBytes).
        std::u16string wide = PathFromBytes(decoded);
        if (files->size() >= kMaxFiles)
            return false;
        files->push_back(std::move(wide));
    }
    return !files->empty();
}

DropTarget::DropTarget(Connection& c, Selections& sel, std::function<NativeWindow*(::Window)> find)
    : c_(c), sel_(sel), find_(std::move(find)) {}

void DropTarget::Reset() {
    source_ = target_ = 0;
    hwnd_ = nullptr;
    offersUris_ = requested_ = haveData_ = dropPending_ = false;
    refusals_ = 0;
    files_.clear();
    ++*generation_;
}

void DropTarget::SendStatus(::Window source, ::Window target, bool accept) {
    XLock lock(c_);
    Atom action = accept ? c_.atom.xdndActionCopy : None;
    // Bit 1: positions keep coming even inside one rectangle, so every element can answer.
    c_.SendClientMessage(source, source, c_.atom.xdndStatus, static_cast<long>(target), accept ? 3 : 2, 0, 0,
                         static_cast<long>(action));
}

void DropTarget::Finished(::Window source, ::Window target, bool accepted) {
    XLock lock(c_);
    c_.SendClientMessage(source, source, c_.atom.xdndFinished, static_cast<long>(target), accepted ? 1 : 0,
                         static_cast<long>(accepted ? c_.atom.xdndActionCopy : None));
}

bool DropTarget::HandleEvent(XEvent& e) {
    if (e.type != ClientMessage)
        return false;
    const XClientMessageEvent& m = e.xclient;
    Atom type = m.message_type;
    const Atoms& a = c_.atom;
    if (type != a.xdndEnter && type != a.xdndPosition && type != a.xdndLeave && type != a.xdndDrop)
        return false;
    auto source = static_cast<::Window>(m.data.l[0]);
    if (type == a.xdndEnter) {
        if (hwnd_)
            OnNativeDragLeave(hwnd_);
        Reset();
        HWND hwnd = nullptr;
        {
            XLock lock(c_);
            NativeWindow* nw = find_(m.window);
            if (!nw || !nw->acceptDrops)
                return true;
            hwnd = nw->hwnd;
            std::vector<Atom> types;
            if (m.data.l[1] & 1) {
                Atom kind;
                int format = 0;
                std::vector<unsigned char> data;
                c_.GetProperty(source, a.xdndTypeList, &kind, &format, &data, 4096);
                if (format == 32) {
                    const long* l = reinterpret_cast<const long*>(data.data());
                    types.assign(l, l + data.size() / sizeof(long));
                }
            } else {
                for (int i = 2; i < 5; ++i)
                    types.push_back(static_cast<Atom>(m.data.l[i]));
            }
            for (Atom t : types)
                offersUris_ |= t == a.textUriList;
        }
        vireola::debug::Trace(vireola::debug::Area::x11, "a drag enters (XDND version %ld, %s)",
                              static_cast<long>(static_cast<unsigned long>(m.data.l[1]) >> 24),
                              offersUris_ ? "files" : "no text/uri-list: refused");
        source_ = source;
        target_ = m.window;
        hwnd_ = hwnd;
        version_ = static_cast<int>(static_cast<unsigned long>(m.data.l[1]) >> 24);
        return true;
    }
    if (source != source_ || !source_)
        return true;  // not the drag this window is in
    if (type == a.xdndLeave) {
        if (hwnd_ && haveData_)
            OnNativeDragLeave(hwnd_);
        Reset();
        return true;
    }
    if (type == a.xdndPosition) {
        last_ = {static_cast<LONG>((static_cast<unsigned long>(m.data.l[2]) >> 16) & 0xFFFF),
                 static_cast<LONG>(static_cast<unsigned long>(m.data.l[2]) & 0xFFFF)};
        Time time = version_ >= 1 ? static_cast<Time>(m.data.l[3]) : CurrentTime;
        if (!offersUris_) {
            SendStatus(source_, target_, false);
            return true;
        }
        if (haveData_) {
            auto generation = generation_;
            int current = *generation;
            ::Window src = source_, dst = target_;
            OnNativeDragOver(hwnd_, last_, files_, [this, generation, current, src, dst](DWORD effect) {
                if (*generation == current)
                    SendStatus(src, dst, effect != DROPEFFECT_NONE);
            });
        } else if (!requested_) {
            RequestFiles(time);
        }
        return true;
    }
    // XdndDrop
    if (!offersUris_) {
        Finished(source_, target_, false);
        Reset();
    } else if (!haveData_) {
        dropPending_ = true;  // the data is on its way
        if (!requested_)
            RequestFiles(version_ >= 1 ? static_cast<Time>(m.data.l[2]) : CurrentTime);
    } else {
        HandleDrop();
    }
    return true;
}

void DropTarget::RequestFiles(Time time) {
    // A dragging program may refuse a request whose time is not that of its latest position (a Qt
    // source does): a refused request is made again at the next position or at the drop, a few times.
    constexpr int kMaxRefusals = 3;
    requested_ = true;
    // A drag that went on to another window of this program asks for the same files: the request under
    // way serves it. A second one would be a second transfer in parts to the same window at once, which
    // a dragging program may not serve (GTK's answers one only, and the other waits for ever).
    if (fetching_ == source_)
        return;
    fetching_ = source_;
    const ::Window src = source_;
    sel_.Request(c_.atom.xdndSelection, c_.atom.textUriList, time,
                 [this, src](bool ok, Atom, std::vector<unsigned char> data) {
                     if (fetching_ == src)
                         fetching_ = 0;
                     if (source_ != src || haveData_)
                         return;  // the drag left this program's windows, or is another one now
                     const auto generation = generation_;
                     const int current = *generation;
                     const ::Window dst = target_;
                     auto answer = [this, generation, current, src, dst](DWORD effect) {
                         if (*generation == current)
                             SendStatus(src, dst, effect != DROPEFFECT_NONE);
                     };
                     std::vector<std::u16string> files;
                     if (!ok && ++refusals_ < kMaxRefusals) {
                         requested_ = false;
                         SendStatus(source_, target_, false);
                         if (dropPending_)
                             RequestFiles(CurrentTime);
                         return;
                     }
                     if (!ok || !ParseUriList(std::string(data.begin(), data.end()), &files)) {
                         vireola::debug::Trace(vireola::debug::Area::x11,
                                               ok ? "the dragged text/uri-list names no local file"
                                                  : "the dragged files could not be read");
                         // Nothing usable: every position is refused.
                         offersUris_ = false;
                         SendStatus(source_, target_, false);
                         if (dropPending_) {
                             Finished(source_, target_, false);
                             Reset();
                         }
                         return;
                     }
                     files_ = std::move(files);
                     haveData_ = true;
                     if (dropPending_) {
                         HandleDrop();
                     } else if (requested_) {
                         OnNativeDragOver(hwnd_, last_, files_, answer);
                     }
                 });
}

void DropTarget::HandleDrop() {
    ::Window src = source_, dst = target_;
    HWND hwnd = hwnd_;
    POINT at = last_;
    std::vector<std::u16string> files = std::move(files_);
    vireola::debug::Trace(vireola::debug::Area::x11, "%zu files dropped", files.size());
    // The drag is over for this side; the answer goes to the dragging program when the window gave it.
    Reset();
    OnNativeDrop(hwnd, at, files,
                 [this, src, dst](DWORD effect) { Finished(src, dst, effect != DROPEFFECT_NONE); });
}

}  // namespace vireola::ui::x11
