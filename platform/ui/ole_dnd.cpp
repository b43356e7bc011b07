// OLE drag and drop: drop-target registration, the modal drag loop, file lists as CF_HDROP blocks,
// and drags from other programs handed over by the display backend.
#include "platform/ui/ole_dnd.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/com/objidl.h"
#include "platform/com/streams.h"
#include "platform/ui/backend.h"
#include "platform/ui/data_object.h"
#include "platform/ui/ui_internal.h"

#ifndef MK_ALT
#define MK_ALT 0x0020
#endif

namespace vireola::ui {
namespace {

constexpr DWORD kAllEffects = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;

struct Registry {
    std::mutex lock;
    std::map<HWND, IDropTarget*> targets;
};

Registry& Targets() {
    static auto* r = new Registry;
    return *r;
}

// The registered target of hwnd or its nearest registered ancestor, with a reference; null if none.
// Registrations of windows that no longer exist are let go on the way.
IDropTarget* TargetFor(HWND hwnd) {
    Registry& r = Targets();
    std::vector<HWND> registered, chain;
    for (HWND h = hwnd; h && h != GetDesktopWindow(); h = GetAncestor(h, GA_PARENT))
        chain.push_back(h);
    {
        std::lock_guard<std::mutex> hold(r.lock);
        for (auto& [h, t] : r.targets)
            registered.push_back(h);
    }
    std::vector<IDropTarget*> stale;
    IDropTarget* found = nullptr;
    {
        std::vector<HWND> dead;
        for (HWND h : registered) {
            if (!IsWindow(h))
                dead.push_back(h);
        }
        std::lock_guard<std::mutex> hold(r.lock);
        for (HWND h : dead) {
            auto it = r.targets.find(h);
            if (it != r.targets.end()) {
                stale.push_back(it->second);
                r.targets.erase(it);
            }
        }
        for (HWND h : chain) {
            auto it = r.targets.find(h);
            if (it != r.targets.end()) {
                found = it->second;
                found->AddRef();
                break;
            }
        }
    }
    for (IDropTarget* t : stale)
        t->Release();
    return found;
}

// The innermost visible window of top under a screen point.
HWND WindowIn(HWND top, POINT screen) {
    HWND h = top;
    for (;;) {
        POINT p = screen;
        ScreenToClient(h, &p);
        HWND child = ChildWindowFromPointEx(h, p, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
        if (!child || child == h)
            return h;
        h = child;
    }
}

DWORD KeyState() {
    DWORD k = 0;
    if (GetKeyState(VK_LBUTTON) < 0)
        k |= MK_LBUTTON;
    if (GetKeyState(VK_RBUTTON) < 0)
        k |= MK_RBUTTON;
    if (GetKeyState(VK_MBUTTON) < 0)
        k |= MK_MBUTTON;
    if (GetKeyState(VK_SHIFT) < 0)
        k |= MK_SHIFT;
    if (GetKeyState(VK_CONTROL) < 0)
        k |= MK_CONTROL;
    if (GetKeyState(VK_MENU) < 0)
        k |= MK_ALT;
    return k;
}

// One drag's current target: enter, over, leave and drop in the order OLE promises.
struct DragState {
    IDropTarget* target = nullptr;
    DWORD effect = DROPEFFECT_NONE;

    // Moves to the target under the point (with its reference); returns the effect it answers.
    DWORD Track(IDropTarget* now, IDataObject* data, DWORD keys, POINT pt, DWORD ok) {
        POINTL p{pt.x, pt.y};
        DWORD e = ok;
        if (now != target) {
            Leave();
            target = now;
            if (target && FAILED(target->DragEnter(data, keys, p, &e)))
                e = DROPEFFECT_NONE;
        } else {
            if (now)
                now->Release();
            if (target && FAILED(target->DragOver(keys, p, &e)))
                e = DROPEFFECT_NONE;
        }
        effect = target ? e & ok : DROPEFFECT_NONE;
        return effect;
    }
    void Leave() {
        if (target) {
            target->DragLeave();
            target->Release();
            target = nullptr;
        }
        effect = DROPEFFECT_NONE;
    }
    // Drops on the current target when it accepted the last position; DROPEFFECT_NONE otherwise.
    DWORD Drop(IDataObject* data, DWORD keys, POINT pt, DWORD ok) {
        if (!target || effect == DROPEFFECT_NONE) {
            Leave();
            return DROPEFFECT_NONE;
        }
        POINTL p{pt.x, pt.y};
        DWORD e = ok;
        if (FAILED(target->Drop(data, keys, p, &e)))
            e = DROPEFFECT_NONE;
        target->Release();
        target = nullptr;
        return e & ok;
    }
};

// Drags from other programs, by top-level window; each is touched only on its window's thread.
struct NativeDrag {
    DragState state;
    IDataObject* data = nullptr;
};

std::mutex& NativeDragsLock() {
    static std::mutex m;
    return m;
}

std::map<HWND, NativeDrag>& NativeDrags() {
    static auto* m = new std::map<HWND, NativeDrag>;
    return *m;
}

NativeDrag TakeNativeDrag(HWND top) {
    std::lock_guard<std::mutex> hold(NativeDragsLock());
    NativeDrag d = NativeDrags()[top];
    NativeDrags().erase(top);
    return d;
}

void PutNativeDrag(HWND top, const NativeDrag& d) {
    std::lock_guard<std::mutex> hold(NativeDragsLock());
    NativeDrags()[top] = d;
}

DWORD NativeOver(HWND top, POINT pt, const std::vector<std::u16string>& files, NativeDrag& d) {
    if (!d.data)
        d.data = MakeFileDataObject(files, pt);
    if (!d.data)
        return DROPEFFECT_NONE;
    return d.state.Track(TargetFor(WindowIn(top, pt)), d.data, MK_LBUTTON, pt, kAllEffects);
}

void EndNativeDrag(NativeDrag& d) {
    d.state.Leave();
    if (d.data)
        d.data->Release();
    d.data = nullptr;
}

LRESULT TrackerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProcW(h, m, w, l);
}

HWND MakeTracker() {
    static const char16_t* kClass = u"VireolaDragTracker";
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (!GetClassInfoExW(nullptr, kClass, &wc)) {
        wc.lpfnWndProc = TrackerProc;
        wc.lpszClassName = kClass;
        RegisterClassExW(&wc);
    }
    return CreateWindowExW(0, kClass, u"", WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

}  // namespace

IDataObject* MakeFileDataObject(const std::vector<std::u16string>& files, POINT dropPoint) {
    if (files.empty())
        return nullptr;
    size_t chars = 1;
    for (auto& s : files)
        chars += s.size() + 1;
    SIZE_T bytes = sizeof(DROPFILES) + chars * sizeof(char16_t);
    // A fixed block: its handle is its address, so a locked pointer works as the HDROP too.
    HGLOBAL h = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes);
    if (!h)
        return nullptr;
    auto* df = static_cast<DROPFILES*>(GlobalLock(h));
    df->pFiles = sizeof(DROPFILES);
    df->pt = dropPoint;
    df->fNC = FALSE;
    df->fWide = TRUE;
    auto* out = reinterpret_cast<char16_t*>(reinterpret_cast<BYTE*>(df) + sizeof(DROPFILES));
    for (auto& s : files) {
        memcpy(out, s.data(), s.size() * sizeof(char16_t));
        out += s.size() + 1;
    }
    GlobalUnlock(h);
    return CIDataObject::WithGlobal(CF_HDROP, h);
}

void OnNativeDragOver(HWND top, POINT pt, const std::vector<std::u16string>& files,
                      std::function<void(DWORD)> done) {
    auto task = [top, pt, files, done] {
        NativeDrag d = TakeNativeDrag(top);
        DWORD e = NativeOver(top, pt, files, d);
        PutNativeDrag(top, d);
        done(e);
    };
    if (!RunOnWindowThread(top, task))
        done(DROPEFFECT_NONE);
}

void OnNativeDragLeave(HWND top) {
    RunOnWindowThread(top, [top] {
        NativeDrag d = TakeNativeDrag(top);
        EndNativeDrag(d);
    });
}

void OnNativeDrop(HWND top, POINT pt, const std::vector<std::u16string>& files,
                  std::function<void(DWORD)> done) {
    auto task = [top, pt, files, done] {
        NativeDrag d = TakeNativeDrag(top);
        NativeOver(top, pt, files, d);
        DWORD e = d.data ? d.state.Drop(d.data, 0, pt, kAllEffects) : DROPEFFECT_NONE;
        EndNativeDrag(d);
        done(e);
    };
    if (!RunOnWindowThread(top, task))
        done(DROPEFFECT_NONE);
}

}  // namespace vireola::ui

using namespace vireola::ui;

HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target) {
    if (!target)
        return E_INVALIDARG;
    if (!IsWindow(hwnd))
        return DRAGDROP_E_INVALIDHWND;
    {
        Registry& r = Targets();
        std::lock_guard<std::mutex> hold(r.lock);
        if (r.targets.count(hwnd))
            return DRAGDROP_E_ALREADYREGISTERED;
        target->AddRef();
        r.targets[hwnd] = target;
    }
    Guard g(Mutex());
    if (Window* w = FindWindowLocked(hwnd)) {
        if (Window* top = TopLevelOfLocked(w); top->native)
            CurrentBackend().AcceptNativeDrops(top->native, true);
    }
    return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd) {
    IDropTarget* target = nullptr;
    {
        Registry& r = Targets();
        std::lock_guard<std::mutex> hold(r.lock);
        auto it = r.targets.find(hwnd);
        if (it == r.targets.end())
            return DRAGDROP_E_NOTREGISTERED;
        target = it->second;
        r.targets.erase(it);
    }
    target->Release();
    return S_OK;
}

HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD ok, DWORD* effect) {
    if (!data || !source || !effect)
        return E_INVALIDARG;
    *effect = DROPEFFECT_NONE;
    HWND tracker = MakeTracker();
    if (!tracker)
        return E_OUTOFMEMORY;
    SetCapture(tracker);
    DragState drag;
    auto track = [&](POINT pt) {
        DWORD e = drag.Track(TargetFor(WindowFromPoint(pt)), data, KeyState(), pt, ok);
        source->GiveFeedback(e);
    };
    POINT pt;
    GetCursorPos(&pt);
    track(pt);
    bool escape = false;
    HRESULT result = DRAGDROP_S_CANCEL;
    MSG m;
    for (;;) {
        HRESULT q = source->QueryContinueDrag(escape, KeyState());
        if (q == DRAGDROP_S_DROP) {
            GetCursorPos(&pt);
            *effect = drag.Drop(data, KeyState(), pt, ok);
            result = *effect != DROPEFFECT_NONE ? DRAGDROP_S_DROP : DRAGDROP_S_CANCEL;
            break;
        }
        if (q != S_OK || GetCapture() != tracker)
            break;  // cancelled, or the capture was taken away
        if (!GetMessageW(&m, nullptr, 0, 0)) {
            PostQuitMessage(static_cast<int>(m.wParam));  // the outer loop still needs to see it
            break;
        }
        if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) {
            if (m.message == WM_MOUSEMOVE)
                track(m.pt);
            continue;  // the drag owns the mouse
        }
        if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) {
            escape |= m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE;
            continue;
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    drag.Leave();
    if (GetCapture() == tracker)
        ReleaseCapture();
    DestroyWindow(tracker);
    return result;
}

void ReleaseStgMedium(STGMEDIUM* m) {
    if (!m)
        return;
    if (m->pUnkForRelease) {
        m->pUnkForRelease->Release();
    } else if ((m->tymed == TYMED_HGLOBAL || m->tymed == TYMED_MFPICT) && m->hGlobal) {
        // The marker TYMED_MFPICT also carries a plain global block here.
        GlobalFree(m->hGlobal);
    } else if (m->tymed == TYMED_ISTREAM && m->pstm) {
        m->pstm->Release();
    }
    memset(m, 0, sizeof *m);
}

HANDLE OleDuplicateData(HANDLE source, CLIPFORMAT, UINT flags) {
    SIZE_T size = source ? GlobalSize(source) : 0;
    if (!size)
        return nullptr;
    HGLOBAL copy = GlobalAlloc(flags ? flags : GMEM_MOVEABLE, size);
    void* from = GlobalLock(source);
    void* to = copy ? GlobalLock(copy) : nullptr;
    if (from && to)
        memcpy(to, from, size);
    if (to)
        GlobalUnlock(copy);
    if (from)
        GlobalUnlock(source);
    return copy;
}

namespace {

// Where each name of a file block starts (in bytes) and how many characters it has.
struct NameIndex {
    bool wide = true;
    std::vector<std::pair<SIZE_T, SIZE_T>> spans;
};

NameIndex IndexNames(const BYTE* block, SIZE_T bytes) {
    NameIndex index;
    DROPFILES df;
    memcpy(&df, block, sizeof df);
    index.wide = df.fWide != FALSE;
    SIZE_T unit = index.wide ? 2 : 1;
    // Names run from pFiles to an empty one, never past the block.
    for (SIZE_T at = df.pFiles; at >= sizeof(DROPFILES) && at < bytes;) {
        SIZE_T start = at;
        if (index.wide) {
            char16_t c;
            while (at + 2 <= bytes && (memcpy(&c, block + at, 2), c))
                at += 2;
        } else {
            while (at < bytes && block[at])
                ++at;
        }
        if (at == start)
            break;
        index.spans.emplace_back(start, (at - start) / unit);
        at += unit;
    }
    return index;
}

std::u16string NameAt(const BYTE* block, const NameIndex& index, size_t i) {
    auto [start, length] = index.spans[i];
    std::u16string name(length, u'\0');
    if (index.wide) {
        memcpy(name.data(), block + start, length * 2);
    } else {
        for (SIZE_T k = 0; k < length; ++k)
            name[k] = static_cast<char16_t>(block[start + k]);
    }
    return name;
}

// A drop handler asks for every name in turn: the index of the block it read last on this thread is
// kept, recognised by its handle, size and the bytes at its ends (blocks are not changed in place).
struct CachedIndex {
    HGLOBAL h = nullptr;
    SIZE_T bytes = 0;
    uint64_t print = 0;
    NameIndex index;
};
thread_local CachedIndex t_cached;

uint64_t Fingerprint(const BYTE* block, SIZE_T bytes) {
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&](SIZE_T from, SIZE_T to) {
        for (SIZE_T i = from; i < to; ++i)
            hash = (hash ^ block[i]) * 1099511628211ull;
    };
    SIZE_T head = std::min<SIZE_T>(bytes, sizeof(DROPFILES) + 256);
    mix(0, head);
    mix(std::max(head, bytes > 256 ? bytes - 256 : 0), bytes);
    return hash;
}

}  // namespace

std::vector<std::u16string> vireola::ui::DroppedFileNames(HDROP drop) {
    std::vector<std::u16string> names;
    HGLOBAL h = static_cast<HGLOBAL>(static_cast<void*>(drop));
    SIZE_T bytes = h ? GlobalSize(h) : 0;
    auto* block = bytes >= sizeof(DROPFILES) ? static_cast<const BYTE*>(GlobalLock(h)) : nullptr;
    if (!block)
        return names;
    NameIndex index = IndexNames(block, bytes);
    for (size_t i = 0; i < index.spans.size(); ++i)
        names.push_back(NameAt(block, index, i));
    GlobalUnlock(h);
    return names;
}

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size) {
    HGLOBAL h = static_cast<HGLOBAL>(static_cast<void*>(drop));
    SIZE_T bytes = h ? GlobalSize(h) : 0;
    auto* block = bytes >= sizeof(DROPFILES) ? static_cast<const BYTE*>(GlobalLock(h)) : nullptr;
    if (!block)
        return 0;
    uint64_t print = Fingerprint(block, bytes);
    if (t_cached.h != h || t_cached.bytes != bytes || t_cached.print != print)
        t_cached = CachedIndex{h, bytes, print, IndexNames(block, bytes)};
    const NameIndex& names = t_cached.index;
    UINT result = 0;
    if (index == 0xFFFFFFFF) {
        result = static_cast<UINT>(names.spans.size());
    } else if (index < names.spans.size()) {
        SIZE_T length = names.spans[index].second;
        if (!buffer) {
            result = static_cast<UINT>(length);
        } else if (size > 0) {
            std::u16string name = NameAt(block, names, index);
            result = std::min<UINT>(size - 1, static_cast<UINT>(length));
            std::copy_n(name.data(), result, buffer);
            buffer[result] = 0;
        }
    }
    GlobalUnlock(h);
    return result;
}

void DragFinish(HDROP drop) {
    if (t_cached.h == static_cast<HGLOBAL>(static_cast<void*>(drop)))
        t_cached = CachedIndex{};
    if (drop)
        GlobalFree(static_cast<HGLOBAL>(static_cast<void*>(drop)));
}
