// Private state of the ui layer: the window table, thread queues, GDI objects. One process-wide
// mutex guards the bookkeeping; window procedures are always called with the mutex released. Pixels
// are drawn and presented under each surface's own lock, never under the process-wide one, so a
// thread drawing into its own bitmap never waits for another thread's drawing. Lock order: the
// process-wide mutex before a surface lock; the GDI handle set's lock is a leaf.
#pragma once

#include <pixman.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/wingdi.h"
#include "platform/ui/winuser.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

// WINDOWPOS flags Windows keeps internal: the client area did not move / resize.
#define SWP_NOCLIENTSIZE 0x0800
#define SWP_NOCLIENTMOVE 0x1000
// The display system already moved the window: nothing goes back down to it.
#define SWP_FROMNATIVE 0x10000

namespace vireola::ui {

std::mutex& Mutex();
using Guard = std::unique_lock<std::mutex>;

// An exact set of pixels as a banded list of rectangles.
class Region {
public:
    Region() { pixman_region32_init(&r_); }
    explicit Region(const RECT& rc);
    Region(const Region& o) {
        pixman_region32_init(&r_);
        pixman_region32_copy(&r_, const_cast<pixman_region32_t*>(&o.r_));
    }
    Region& operator=(const Region& o) {
        if (this != &o)
            pixman_region32_copy(&r_, const_cast<pixman_region32_t*>(&o.r_));
        return *this;
    }
    ~Region() { pixman_region32_fini(&r_); }

    void Clear() { pixman_region32_clear(&r_); }
    void Set(const RECT& rc);
    void Union(const Region& o) { pixman_region32_union(&r_, &r_, const_cast<pixman_region32_t*>(&o.r_)); }
    void Union(const RECT& rc);
    void Intersect(const Region& o) {
        pixman_region32_intersect(&r_, &r_, const_cast<pixman_region32_t*>(&o.r_));
    }
    void Intersect(const RECT& rc);
    void Subtract(const Region& o) {
        pixman_region32_subtract(&r_, &r_, const_cast<pixman_region32_t*>(&o.r_));
    }
    void Subtract(const RECT& rc);
    void Xor(const Region& o);
    void Offset(int dx, int dy) { pixman_region32_translate(&r_, dx, dy); }
    bool Empty() const { return !pixman_region32_not_empty(const_cast<pixman_region32_t*>(&r_)); }
    bool Contains(int x, int y) const;
    bool Overlaps(const RECT& rc) const;
    RECT Bounds() const;
    std::vector<RECT> Rects() const;
    int Type() const;  // NULLREGION, SIMPLEREGION or COMPLEXREGION
    bool Equals(const Region& o) const {
        return pixman_region32_equal(const_cast<pixman_region32_t*>(&r_),
                                     const_cast<pixman_region32_t*>(&o.r_));
    }

private:
    pixman_region32_t r_;
};

// A 32-bit pixel buffer: B, G, R, A bytes; rows top-down in memory unless bottomUp.
struct Surface {
    int width = 0;
    int height = 0;
    bool bottomUp = false;
    struct Free {
        size_t mappedBytes;  // a window's pixels are mapped, so they go back whole when freed (0: heap)
        void operator()(uint8_t* p) const;
    };
    // Zeroed: a large buffer comes as fresh pages that need no clearing.
    std::unique_ptr<uint8_t[], Free> data;
    cairo_surface_t* cairo = nullptr;  // view of data, made on demand
    std::mutex lock;                   // held while the pixels are drawn or read
    Region dirty;                      // drawn since the last present (window surfaces)
    bool drawn = false;                // drawn into at all (window surfaces)
    std::atomic<int> painting{0};      // paints under way (BeginPaint to EndPaint) of its windows

    // A window's pixels (windowPixels) are mapped on their own rather than taken from the heap: they
    // are let go while the window shows the same picture for a while, and the heap would keep them.
    // (Not under the sanitizers, which check heap memory only.)
    Surface(int w, int h, bool bottom, bool windowPixels = false);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    int Stride() const { return width * 4; }
    uint32_t* Row(int y) {
        return reinterpret_cast<uint32_t*>(data.get() + Stride() * (bottomUp ? height - 1 - y : y));
    }
    cairo_surface_t* Cairo();
    void MarkDirty();
};

// ---- GDI objects ----
enum class GdiKind {
    Pen = OBJ_PEN,
    Brush = OBJ_BRUSH,
    Dc = OBJ_DC,
    Font = OBJ_FONT,
    Bitmap = OBJ_BITMAP,
    Region = OBJ_REGION,
    MemDc = OBJ_MEMDC
};

struct GdiObject {
    explicit GdiObject(GdiKind k) : kind(k) {}
    virtual ~GdiObject() = default;
    GdiKind kind;
    bool stock = false;
    int selected = 0;  // number of DCs holding it
};

struct BitmapObj : GdiObject {
    BitmapObj(int w, int h, bool bottom, bool dib)
        : GdiObject(GdiKind::Bitmap), surface(w, h, bottom), isDib(dib) {}
    Surface surface;
    bool isDib;
};
struct BrushObj : GdiObject {
    BrushObj(COLORREF c, bool n) : GdiObject(GdiKind::Brush), color(c), null(n) {}
    COLORREF color;
    bool null;
    bool dcBrush = false;
    int sysColor = -1;
};
struct PenObj : GdiObject {
    PenObj(int s, int w, COLORREF c) : GdiObject(GdiKind::Pen), style(s), width(w), color(c) {}
    int style;
    int width;
    COLORREF color;
    bool dcPen = false;
};
// A font this thread creates, for the fonts being prepared when this thread asked for them
// (PrepareFonts) and has drawn no text yet.
void PrepareFontOf(const LOGFONTW& lf);

struct FontObj : GdiObject {
    explicit FontObj(const LOGFONTW& l) : GdiObject(GdiKind::Font), lf(l) {}
    LOGFONTW lf;
};
struct RegionObj : GdiObject {
    RegionObj() : GdiObject(GdiKind::Region) {}
    Region rgn;
};

struct DcState {
    POINT viewportOrg{0, 0};
    POINT windowOrg{0, 0};
    int bkMode = OPAQUE;
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF dcBrushColor = RGB(255, 255, 255);
    COLORREF dcPenColor = RGB(0, 0, 0);
    UINT textAlign = TA_LEFT | TA_TOP;
    int stretchMode = BLACKONWHITE;
    int polyFillMode = ALTERNATE;
    POINT curPos{0, 0};
    POINT brushOrg{0, 0};
    GdiObject* brush = nullptr;
    GdiObject* pen = nullptr;
    GdiObject* font = nullptr;
    GdiObject* bitmap = nullptr;
    bool hasClip = false;
    Region clip;  // device coordinates
};

struct DcObj : GdiObject {
    DcObj(bool mem) : GdiObject(mem ? GdiKind::MemDc : GdiKind::Dc) {}
    HWND hwnd = nullptr;
    bool paintDc = false;               // from BeginPaint: limited to paintRgn
    bool windowDc = false;              // GetWindowDC: origin at the window rectangle
    Region paintRgn;                    // client coordinates
    std::shared_ptr<Surface> painting;  // a paint DC's window surface, counted as painted meanwhile
    DcState st;
    std::vector<DcState> saved;
};

// The drawing target of a DC for one operation: surface, device-to-surface offset, clip in surface
// coordinates. Resolved under the lock each time, since windows move and surfaces are recreated.
struct Target {
    Surface* surface = nullptr;
    POINT devOrigin{0, 0};          // surface pixel of device (0, 0)
    Region clip;                    // surface coordinates
    std::shared_ptr<Surface> keep;  // a window's surface stays alive while it is drawn on
    std::unique_lock<std::mutex> hold;
    bool drawn = false;  // a window surface was drawn on: its clip is recorded as dirty when done
    ~Target();
};

GdiObject* CheckGdi(HGDIOBJ h);  // null when the handle is not a live object
template <class T>
T* CheckGdiAs(HGDIOBJ h, GdiKind k) {
    GdiObject* o = CheckGdi(h);
    return o && o->kind == k ? static_cast<T*>(o) : nullptr;
}
DcObj* CheckDc(HDC h);
bool ResolveTarget(DcObj* dc, Target* t);  // locked
// Leaves the process-wide lock and takes the target surface's lock; write marks the clip dirty.
void BeginDrawing(Guard& g, Target& t, bool write);
// Both surfaces of a blit locked (once when they are the same), the process-wide lock left.
void BeginDrawing(Guard& g, Target& dst, Target& src);
HGDIOBJ RegisterGdi(GdiObject* obj);  // takes the lock
HGDIOBJ RegisterGdiLocked(GdiObject* obj);
void ForgetGdi(GdiObject* obj);  // the handle is no longer live
Region* RegionOf(HRGN h);        // locked
Region RoundRectRegion(int left, int top, int right, int bottom, int ew, int eh);
// Logical point -> surface pixel.
POINT ToSurface(const DcObj* dc, const Target& t, int x, int y);
// A cairo context on the target, clipped, with logical coordinates; null when nothing is drawable.
cairo_t* BeginCairoLocked(DcObj* dc, Target& t, bool antialias);
void EndCairoLocked(cairo_t* cr, Target& t);
inline uint32_t PixelOf(COLORREF c) {
    return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}
void FillSurfaceRectLocked(Target& t, const RECT& surfaceRect, uint32_t pixel);
const LOGFONTW& FontOfLocked(DcObj* dc);

// ---- Windows ----
struct WindowClass {
    std::u16string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    HICON icon = nullptr;
    HICON iconSm = nullptr;
    int clsExtra = 0;
    int wndExtra = 0;
    ATOM atom = 0;
};

struct QueuedMsg {
    MSG msg{};
    bool input = false;   // raw input: converted when taken from the queue
    bool hasKey = false;  // key state change applied when taken
    BYTE vk = 0;
    bool keyDown = false;
    bool hasText = false;  // text the keyboard layout or input method made of a key-down
    std::u16string text;
    bool toFocus = false;  // a key: for the window with the focus when it is taken from the queue
};

struct SentMsg {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
    struct ThreadQueue* sender = nullptr;
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    uint64_t due;
    TIMERPROC proc;
};

struct ThreadQueue {
    pid_t tid = 0;
    std::condition_variable cv;
    // Called under the layer's lock; a waiter rescans its queue after each backend pump, so
    // nothing posted while the lock was let go is missed.
    void Wake() { cv.notify_all(); }
    std::deque<QueuedMsg> posted;
    std::deque<SentMsg*> sent;
    std::vector<Timer> timers;
    bool quit = false;
    int quitCode = 0;
    bool alive = true;
    MSG last{};                               // GetMessageTime/Pos
    std::deque<std::function<void()>> tasks;  // work handed to this thread by a display backend
    std::vector<std::function<void()>> idle;  // work that waits until the queue has nothing to do
    uint64_t paintLooked = 0;                 // the paint epoch at which this queue found nothing to paint
    bool lastHasText = false;                 // the text of the last key-down taken, for TranslateMessage
    uint64_t pixelsWalk = 0;                  // NowMs from which idle windows' pixels are looked at again
    std::u16string lastText;
};

struct Window {
    HWND hwnd = nullptr;
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;
    HWND owner = nullptr;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    HINSTANCE instance = nullptr;
    RECT rect{};    // parent's client coordinates (screen for top-level windows)
    RECT client{};  // relative to rect's top-left
    std::u16string text;
    std::vector<std::pair<std::u16string, HANDLE>> props;
    std::vector<uintptr_t> atomProps;
    pid_t tid = 0;
    std::vector<HWND> children;  // z-order, top first
    Region invalid;              // client coordinates
    bool erasePending = false;
    bool internalPaint = false;
    bool destroying = false;
    bool ncCreated = false;
    std::shared_ptr<Surface> surface;  // top-level windows only
    // A top-level window's pixels are let go after a while without drawing or showing anything
    // (pixelsUsed, NowMs) where the display keeps what it shows; the next use makes them again, and
    // the window is painted whole before anything of it is shown (repaintWhole).
    uint64_t pixelsUsed = 0;
    bool pixelsReleased = false;
    bool repaintWhole = false;
    bool hasRgn = false;
    Region windowRgn;  // window coordinates
    bool layered = false;
    DWORD layeredFlags = 0;
    COLORREF colorKey = 0;
    BYTE alpha = 255;
    bool perPixelAlpha = false;
    // The alpha last told to the native window: an animation's frames repeat it, and the backend is
    // not asked again for nothing.
    struct NativeAlpha {
        bool told = false;
        BYTE alpha = 255;
        bool perPixel = false;
        bool colorKey = false;
        COLORREF key = 0;
        bool operator==(const NativeAlpha&) const = default;
    } nativeAlpha;
    void* atlThis = nullptr;
    void* native = nullptr;
    bool minimized = false;
    bool maximized = false;
    bool trackLeave = false;
    bool messageOnly = false;
    bool hiddenByOwner = false;           // hidden while its owner is minimised
    HICON icons[2] = {nullptr, nullptr};  // WM_SETICON: ICON_SMALL, ICON_BIG
    RECT restoreRect{};                   // before maximise/minimise
    std::vector<uint8_t> extra;           // cbWndExtra bytes
    SCROLLINFO scroll[2] = {{sizeof(SCROLLINFO), 0, 0, 100, 0, 0, 0},
                            {sizeof(SCROLLINFO), 0, 0, 100, 0, 0, 0}};
    bool scrollShown[2] = {false, false};
    UINT scrollArrows[2] = {0, 0};
};

struct UiState {
    std::map<uintptr_t, std::shared_ptr<Window>> windows;
    std::map<std::u16string, std::shared_ptr<WindowClass>> classes;
    std::vector<HWND> topLevels;  // z-order, top first
    // Counts the changes that can make a window due for painting (an invalidation, an internal paint,
    // a window shown or moved to another parent): a queue that found nothing to paint need not look
    // again until it changes.
    uint64_t paintEpoch = 1;
    std::map<pid_t, std::shared_ptr<ThreadQueue>> queues;
    uintptr_t nextHwnd = 0x10000;
    ATOM nextAtom = 0xC000;
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    HWND mouseOver = nullptr;  // window under the cursor at the last move
    // The top-level window a display system reports under the pointer (null: none of ours); hit
    // tests of input stay inside it, since the native stacking has the last word.
    bool pointerTopKnown = false;
    HWND pointerTop = nullptr;
    BYTE keys[256] = {};  // GetKeyState view: 0x80 down, 0x01 toggled
    BYTE asyncKeys[256] = {};
    POINT cursor{0, 0};
    HCURSOR currentCursor = nullptr;
    bool manualClock = false;
    uint64_t manualNow = 0;
    bool idleWorkHeld = false;  // HoldIdleWork: the queues' idle work waits
    UINT_PTR nextThreadTimer = 0x7FFF0000;
    // Double-click tracking.
    HWND lastClickWnd = nullptr;
    UINT lastClickMsg = 0;
    uint64_t lastClickTime = 0;
    POINT lastClickPt{0, 0};
};

UiState& State();
Window* FindWindowLocked(HWND h);
std::shared_ptr<Window> WindowRef(HWND h);
ThreadQueue* QueueForThreadLocked(pid_t tid);
ThreadQueue* CurrentQueueLocked();
pid_t CurrentTid();
uint64_t NowMs();
void WakeAllLocked();
POINT ClientOriginOnScreenLocked(Window* w);
POINT ClientOriginInTopLocked(Window* w, Window** top);
Window* TopLevelOfLocked(Window* w);
bool IsVisibleLocked(Window* w);  // itself and every ancestor visible
void InvalidateLocked(Window* w, const Region* rgn, bool erase, bool children);
void ForgetWindowInputLocked(HWND h);
void RemoveTimersLocked(HWND h);
void PurgeMessagesLocked(HWND h);
HWND WindowFromPointLocked(POINT screen);
void ResizeSurfaceLocked(Window* w);
RECT ClientRectOf(const Window* w);
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);  // unlocked
// What a top-level window shows goes to the display; taken under the lock, presented after it.
struct PendingPresent {
    void* native = nullptr;
    std::shared_ptr<Surface> surface;
    void Run();
};
PendingPresent PresentLaterLocked(Window* top);
// A top-level window's pixels for drawing or reading, made again (blank, the window invalidated
// whole) when they were let go; false when it has none.
bool UsePixelsLocked(Window* top);
// Made again after they were let go: blank, shown only once the window has painted whole.
void RemakePixelsLocked(Window* top);
// Lets go the pixels of the thread's top-level windows that have drawn and shown nothing for a while,
// where the display keeps what it shows; returns when to look again (NowMs; UINT64_MAX: never).
uint64_t ReleaseIdlePixelsLocked(pid_t tid, uint64_t now);
// Presents the area (null: all) of a top-level window's pixels again; leaves the lock.
void PresentAreaLocked(Guard& g, Window* top, const RECT* area);
// Inserts a top-level window into the z-order: at the top of its band (topmost windows stay above
// the others) or, with after, below that window when it is in the same band.
void PlaceTopLevelLocked(Window* w, HWND after);
// Native z-order follows the table: the window is restacked right below its upper neighbour.
void RestackNativeLocked(Window* w);
// The keys come natively to the top-level of hwnd, also when the program has no keyboard focus
// (false: given back).
void TakeNativeKeyboard(HWND hwnd, bool take);
// The windows w owns go right above it (and share its topmost state); restackNative false changes only
// the table.
void RaiseOwnedAboveLocked(Window* w, bool restackNative = true);
// Runs fn on the window's thread from its message loop; false for a dead window or thread.
bool RunOnWindowThreadLocked(HWND h, std::function<void()> fn);
// Whether the calling thread takes its messages from a message loop (it has asked for one).
bool RunsMessageLoop();
// The embed sites over the window or its descendants follow their windows' new place and visibility
// (from their windows' threads, soon): called where a window moves, sizes, shows, hides or changes
// parent.
void FollowEmbedSitesLocked(Window* changed);
void EmbedSitesFollowLocked(Window* changed);  // the drawing side's part of it
// Activation with the WA_ code the new window's WM_ACTIVATE carries (WA_ACTIVE or WA_CLICKACTIVE);
// fromNative: the display system already activated it, nothing goes back down; askNative false: its
// native activation was asked for already.
HWND ActivateWindow(HWND hwnd, WORD how, bool fromNative = false, bool askNative = true);
HWND InputTargetLocked(POINT screen);
// An icon's pixels, premultiplied; false (and no pixels) for a handle that is no icon.
bool IconPixelsOf(HICON icon, struct IconPixels* out);

}  // namespace vireola::ui
