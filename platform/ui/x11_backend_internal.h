// The x11 backend: top-level windows as X windows (ARGB visuals for per-pixel alpha under a
// compositor, shapes otherwise), EWMH hints, pixels through MIT-SHM or XPutImage, input and window
// manager events turned into the window layer's input and messages. Its parts: the windows in
// x11_windows.cpp, their pixels and shapes in x11_pixels.cpp, the reader thread's events in
// x11_events.cpp, the rest in x11_backend.cpp.
#pragma once

#include "platform/ui/x11_internal.h"

namespace vireola::ui::x11 {

// Both bits have to be set, so the masked value is compared with the whole mask instead of with
// zero. A window with only WS_EX_TRANSPARENT gives 0x20, not 0x80020, and still takes the pointer.
inline bool ClickThrough(DWORD exStyle) {
    return (exStyle & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) == (WS_EX_LAYERED | WS_EX_TRANSPARENT);
}

// RECT's right and bottom lie just outside the area, so plain differences give the size: {10, 20,
// 110, 50} becomes x 10, y 20, 100 wide, 30 high. Order is kept, and an empty rectangle stays in
// the list with a zero size. XRectangle has 16-bit fields: callers must pass left <= right and top
// <= bottom, with positions within -32768..32767.
inline std::vector<XRectangle> XRectanglesOf(const std::vector<RECT>& rects) {
    std::vector<XRectangle> xr;
    xr.reserve(rects.size());
    for (const RECT& r : rects) {
        // The casts are spelled out because braces refuse a silent narrowing from RECT's wider
        // fields.
        xr.push_back({static_cast<short>(r.left), static_cast<short>(r.top),
                      static_cast<unsigned short>(r.right - r.left),
                      static_cast<unsigned short>(r.bottom - r.top)});
    }
    return xr;
}

class X11Backend : public Backend {
public:
    explicit X11Backend(std::unique_ptr<Connection> c);

    void PrepareTextInput() override;

    const char* Name() const override { return "x11"; }

    // Nothing to pump: the connection's own reader thread waits on the socket and hands events
    // out, so the caller's thread has no X events to fetch here.
    bool PumpEvents(int) override { return false; }

    // The first monitor stands for the screen, here and in WorkArea. Monitors() must therefore
    // return at least one entry, as the index is not checked.
    RECT ScreenRect() const override { return Monitors()[0].rect; }
    RECT WorkArea() const override { return Monitors()[0].work; }
    std::vector<MonitorInfo> Monitors() const override;

    bool KeepsWhatItShows() const override { return true; }
    void WaitUntilShown() override;
    void Settle() override;
    bool QueryPointer(POINT* screen) override;

    // ---- Windows ----
    void* CreateNativeWindow(HWND hwnd, const RECT& r, DWORD style, DWORD exStyle) override;
    void DestroyNativeWindow(void* native) override;
    void MoveNativeWindow(void* native, const RECT& r) override;
    void ShowNativeWindow(void* native, bool show, bool activate) override;
    void SetNativeTitle(void* native, const std::u16string& title) override;
    void SetNativeStyle(void* native, DWORD style, DWORD exStyle) override;
    void SetNativeOwner(void* native, void* ownerNative) override;
    void RestackNative(void* native, void* aboveNative, bool topmost) override;
    void SetNativeMinimized(void* native, bool minimized) override;
    void ActivateNative(void* native) override;
    bool HoldsNativeFocus(void* native) override;
    void SetNativeCursor(void* native, HCURSOR cursor) override;
    void SetNativeIcon(void* native, const IconPixels& small, const IconPixels& big) override;
    void GrabNativePointer(void* native, bool grab) override;
    void TakeNativeKeyboard(void* native, bool take) override;
    void AcceptNativeDrops(void* native, bool accept) override;
    // The connection reads the root window's _NET_SUPPORTING_WM_CHECK under the display's lock and
    // remembers the answer, so repeated calls need no round trip while it is known.
    bool StacksByRaising() override { return c_->WindowManagerRunning(); }
    void FlushRestacks() override;
    void DropRestacks(const std::vector<void*>& natives) override;

    // ---- Pixels ----
    void SetNativeRegion(void* native, const std::vector<RECT>& rects, bool hasRegion) override;
    void SetNativeAlpha(void* native, BYTE alpha, bool perPixel, bool colorKey, COLORREF key) override;
    bool ClearLayeredTakesPointer(void* native) override;
    void Present(void* native, Surface& s) override;

    bool ShowTrayIcon(uintptr_t key, const IconPixels& icon, const std::u16string& tip) override {
        return tray_->Show(key, icon, tip);
    }
    void RemoveTrayIcon(uintptr_t key) override { tray_->Remove(key); }

    void* CreateEmbedSite(void* topNative, std::shared_ptr<EmbedSiteEvents> events) override;
    // The site handle goes to embed_ as it came, here and in the three calls below; live_ is not
    // consulted for it.
    uint64_t EmbedSiteId(void* site) override { return embed_->Id(site); }
    void PlaceEmbedSite(void* site, const RECT& rect, bool visible) override {
        embed_->Place(site, rect, visible);
    }
    void FocusEmbedSite(void* site, bool in, int direction) override { embed_->Focus(site, in, direction); }
    void DestroyEmbedSite(void* site) override { embed_->Destroy(site); }

    // The process's clipboard text goes to, and other programs' text comes from, the system.
    void PublishClipboardText(const std::u16string& text) override { sel_->Publish(text); }
    bool FetchClipboardText(std::u16string& text) override { return sel_->Fetch(&text); }

private:
    // Looks the pointer up by value before anything reads through it, so a handle whose window has
    // left live_ gives null, as does null itself. The answer holds only while the caller keeps the
    // lock.
    NativeWindow* LiveLocked(void* native) const {
        auto* nw = static_cast<NativeWindow*>(native);
        return nw && live_.count(nw) ? nw : nullptr;
    }

    // Uses find, not [], so asking for a foreign id adds no null entry to the map. Ids kept in
    // byCatcher_ are not searched.
    NativeWindow* ByXid(::Window xid) {
        auto it = byXid_.find(xid);
        return it == byXid_.end() ? nullptr : it->second;
    }

    // ---- Windows ----
    void MakeXWindowLocked(NativeWindow* nw, bool argb);
    bool BlendedByCompositor(const NativeWindow* nw);
    bool SuitsCompositorLocked(const NativeWindow* nw);
    void RemakeLocked(NativeWindow* nw);
    void CompositorChangedLocked();
    void MakeInputContextLocked(NativeWindow* nw);
    void ApplyStyleLocked(NativeWindow* nw);
    static bool StaysWithOwner(const NativeWindow* nw);
    static bool IsDesktopOverlay(const NativeWindow* nw);
    void ForgetShadowLocked(NativeWindow* nw);
    void SweepShadowLocked(const RECT& around);
    Cursor CursorLocked(HCURSOR cursor);
    void SyncCatcherLocked(NativeWindow* nw);

    // ---- Pixels ----
    static bool CutByPixels(NativeWindow* nw);
    static std::vector<RECT> RegionInWindow(const NativeWindow* nw);
    void SetRegionShapeLocked(NativeWindow* nw);
    void ApplyAlphaLocked(NativeWindow* nw, bool wasCut);
    void SetShapeLocked(NativeWindow* nw, const std::vector<RECT>* rects);
    bool ShowingChanges(const NativeWindow* nw, Surface& s, const std::vector<RECT>& rects);
    bool ShapeFromPixelsLocked(NativeWindow* nw, Surface& s);
    void CopyPixels(NativeWindow* nw, Surface& s, const RECT& r);
    void PutFromSurfaceLocked(NativeWindow* nw, Surface& s, const std::vector<RECT>& rects);
    void FreeImageLocked(NativeWindow* nw);
    bool EnsureImageLocked(NativeWindow* nw, int w, int h);

    // ---- Events (reader thread) ----

    // What an event handler needs of a window, copied under the lock.
    struct Seen {
        // Values, not a pointer to the window: once the lock is released another thread may
        // destroy the window, and the copy stays readable, though perhaps out of date.
        HWND hwnd = nullptr;
        RECT rect{};
    };

    bool Find(::Window xid, Seen* out);
    HWND Under(const Seen& w, int x, int y);
    void PointerAt(int x, int y, HWND top);
    // Connection::Run releases the display's lock before it hands out a batch, so code on this
    // path must take the lock before it calls a Locked method.
    void HandleEvent(XEvent& e);
    bool ShownSince(const XExposeEvent& ee);
    void Configured(const XConfigureEvent& ce);
    void StateChanged(::Window xid, HWND hwnd);
    void FocusLeft(::Window xid, const Seen& w);
    void KeyEvent(XKeyEvent& ke);

    // Declared first and so destroyed last: the helpers below are gone before the connection
    // object is.
    std::unique_ptr<Connection> c_;
    std::unique_ptr<Selections> sel_;
    std::unique_ptr<DropTarget> dnd_;
    std::unique_ptr<Tray> tray_;
    std::unique_ptr<Embedder> embed_;
    // Plain pointers, as in the two maps below. A window has to leave all three before it is
    // freed, or LiveLocked and ByXid would return a dangling pointer.
    std::set<NativeWindow*> live_;
    std::unordered_map<::Window, NativeWindow*> byXid_;
    std::unordered_map<::Window, NativeWindow*> byCatcher_;
    // Mutable so that const methods, such as Monitors(), can write it.
    mutable std::vector<MonitorInfo> monitors_;
    // Kept together with its colormap: X refuses a window whose colormap belongs to another
    // visual, and one whose visual differs from its parent's cannot simply inherit the parent's.
    Visual* argbVisual_ = nullptr;
    Colormap argbColormap_ = 0;
    // These are server-side ids without a destructor; clearing the map frees none of them, closing
    // the display does.
    std::map<unsigned, Cursor> cursors_;
    ::Window focusWanted_ = 0;      // gets the focus when it is mapped
    // Holds X ids instead of NativeWindow pointers, so an entry cannot dangle in memory when its
    // window is destroyed.
    std::vector<::Window> raises_;  // held back until FlushRestacks, the last one raised last
    std::atomic<bool> raisesHeld_{false};
    ::Window shadowSweeper_ = 0;  // never shown (SweepShadowLocked)
    RECT swept_{};
    bool keyboardTaken_ = false;  // under the display's lock
    // Starts where no pointer can be: X sends positions as 16-bit numbers, so the first real one
    // differs from this.
    POINT lastPointer_{-1000000, -1000000};
    HWND lastTop_ = nullptr;
};

}  // namespace vireola::ui::x11
