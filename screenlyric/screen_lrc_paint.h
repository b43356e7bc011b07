// The desktop lyric's paint window: a click-through per-pixel-alpha window that shows the lyric. A
// render thread draws the lines ahead (at most five, in a ring) with their outline, shadow and
// colours; the user-interface thread only picks the current line's pictures, cuts out the part to
// show (karaoke progress, scrolling of long lines, one or two lines) and hands the frame to the
// window. Look changes reach the thread as pending values, change flags and a wake event; colour,
// opacity and shadow changes colour the kept coverage pictures again instead of drawing the text.
//
// Locks, always taken in this order when nested: the render lock (pending values, flags, font,
// placeholder text, target line, lyric, timing), the present lock (the ring as the presentation sees
// it, line count, alignment, karaoke and auto width), the ring's own lock (head, tail, entries).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/thread.h"
#include "interfaces/screenlyric.h"
#include "platform/atl/atlbase.h"
#include "platform/atl/atlwin.h"
#include "screenlyric/lrc_reader.h"
#include "screenlyric/lyric_effects.h"

enum : UINT {
    UM_SCREENLRC_SIZE =
        WM_USER + 300,  // to the control window: wParam top << 16 | left, lParam height << 16 | width
};
enum : UINT_PTR {
    SCREENLRC_TIMER_SCROLL = 123,
};

// Five lines drawn ahead, oldest first; room is signalled while it has room and lines are left.
class CLyricRing {
public:
    static constexpr int kSize = 5;
    struct Entry {
        int line = -1;
        LyricBitmap first, second, coverage;
    };

    CLyricRing();
    ~CLyricRing();
    CLyricRing(const CLyricRing&) = delete;
    CLyricRing& operator=(const CLyricRing&) = delete;

    int Count();
    // The entry of the line, or null; valid while the caller holds the present lock.
    Entry* Find(int line);
    Entry* Head();
    bool Push(int line, LyricBitmap first, LyricBitmap second, LyricBitmap coverage);
    bool Pop();
    void Clear();
    // Whether lines are left to draw; room follows it.
    void SetActive(bool active);
    HANDLE RoomEvent() const { return m_room; }
    // Called with the ring's lock held when room is signalled (the render thread is not idle then).
    void SetRoomHook(std::function<void()> hook) { m_roomHook = std::move(hook); }
    std::recursive_mutex& Lock() { return m_lock; }

private:
    int CountLocked() const;
    void SignalRoom();

    std::recursive_mutex m_lock;
    Entry m_entries[kSize];
    int m_head = -1;
    int m_tail = 0;
    bool m_active = true;
    HANDLE m_room;
    std::function<void()> m_roomHook;
};

// Pixels of a frame kept elsewhere (the picture handed to the window): rows one after another.
struct LyricFrameView {
    uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    uint32_t* Row(int y) const { return pixels + static_cast<size_t>(y) * width; }
};

// The frame of the paint window from the current line's pictures: karaoke progress p (pixels of the
// line sung), the next line (may be null) for two lines, the current line's index for the upper or
// lower half, the alignment; only inside area when one is given (the rest of the frame is left as it
// is). Pure, for the presentation and for measuring.
void ComposeLyricFrame(const LyricFrameView& frame, const CLyricRing::Entry& current,
                       const CLyricRing::Entry* next, int progress, int lines, int align, bool karaoke,
                       const RECT* area = nullptr);
inline void ComposeLyricFrame(LyricBitmap& frame, const CLyricRing::Entry& current,
                              const CLyricRing::Entry* next, int progress, int lines, int align, bool karaoke,
                              const RECT* area = nullptr) {
    ComposeLyricFrame(LyricFrameView{frame.pixels.data(), frame.width, frame.height}, current, next, progress,
                      lines, align, karaoke, area);
}
// The part of a winW x winH frame that differs when the current line's progress moves from one value
// to another, all else the same: the columns swept, or the line's band when it scrolled. Empty when
// nothing differs.
RECT LyricFrameChange(int winW, int winH, const CLyricRing::Entry& current, const CLyricRing::Entry* next,
                      int from, int to, int lines, int align, bool karaoke);

class CScreenLrcPaint : public CWindowImpl<CScreenLrcPaint, CWindow, CNullTraits>, public CThread {
public:
    DECLARE_WND_CLASS_EX(u"ScreenLrcPaintClass", 0, COLOR_WINDOW)

    CScreenLrcPaint();
    ~CScreenLrcPaint();

    BEGIN_MSG_MAP(CScreenLrcPaint)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
    MESSAGE_HANDLER(WM_SHOWWINDOW, OnShowWindow)
    MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBkgnd)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
    END_MSG_MAP()

    // The window operations of the control window that act here (user-interface thread).
    BOOL LoadFromText(const std::u16string& text);
    BOOL LoadFromFile(LPCWSTR path);
    void StartScroll();
    void StopScroll(BOOL reset);
    void ScrollToTime(ULONG ms);
    void SetKalaOK(BOOL on);
    void SetAutoWidth(BOOL on);
    void SetLinesAndAlign(UINT lines, UINT align);
    void SetTextLogFont(const LOGFONTW& font, BOOL now);
    void SetTextFontName(LPCWSTR name, BOOL now);
    void SetEdge(BOOL on, COLORREF color, BOOL now);
    void SetShadow(BOOL on, COLORREF color, BOOL now);
    void SetSmooth(BOOL on, BOOL now);
    void SetTextTransp(BYTE alpha, BOOL now);
    void SetTextColorProfile(const TextColorProfile& profile, BOOL now);
    BOOL SetWindowText(LPCWSTR text);
    void Clear();
    BOOL GetPreviewImg(IStream** stream);
    // Holds a reference until replaced or the window goes.
    void SetLyricTimer(IScreenLyricTimer* timer);
    BOOL IsScrolling() const { return m_scrolling.load(); }
    // Posts a presentation unless the scroll timer runs (any thread).
    void Refresh();
    void WakeRenderer();
    int GetLineCount();
    UINT GetLineCountOfLayout();
    LOGFONTW GetTextLogFont();
    int GetFontSize();
    void SetResizing(bool resizing) { m_resizing = resizing; }
    // Whether the frame timer runs, and a hook called as it starts or stops and at each of its ticks
    // (user-interface thread): the owner's periodic work can ride on the ticks instead of waking the
    // thread at times of its own.
    bool Ticking() const { return m_scrollTimer.load() != 0; }
    void SetTickHook(std::function<void(bool tick)> hook) { m_tickHook = std::move(hook); }

    // Tests and measurements: waits until the render thread has nothing left to do (FALSE after ms).
    BOOL WaitRendered(DWORD ms);
    // The last frame handed to the window.
    LyricBitmap LastFrame();
    int CurrentLine();
    int RingCount() { return m_ring.Count(); }
    // How often lines were drawn from their text, and coloured again from their coverage.
    int RenderCount() const { return m_renders.load(); }
    int RecolourCount() const { return m_recolours.load(); }
    // How many frames were composed, for the window or the preview.
    int ComposeCount() const { return m_composed.load(); }
    // How many frames were handed to the window.
    int PresentCount() const { return m_presented.load(); }

private:
    enum : BYTE {
        FLAG_FONT = 0x01,
        FLAG_EDGE = 0x02,
        FLAG_SHADOW = 0x04,
        FLAG_SMOOTH = 0x08,
        FLAG_TRANSP = 0x10,
        FLAG_PROFILE = 0x20,
        FLAG_TARGET = 0x40,
        FLAG_LYRIC = 0x80,
    };
    enum class Mode { Normal, Rerender, Recolour };

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
    LRESULT OnShowWindow(UINT, WPARAM shown, LPARAM, BOOL& handled);
    LRESULT OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    void ArmScrollTimer(bool run);

    DWORD Run() override;
    // Under the render lock.
    void ComputeTimingLocked(LONGLONG t);
    void WakeLocked(BOOL now);
    void SetFontLocked(const LOGFONTW& font);
    void RebuildTablesLocked();
    struct Timing {
        int current;
        int size;
        LONGLONG elapsed;
        LONGLONG span;
    };
    Timing ReadTiming();
    // What a frame shows. While the ring's pictures and the layout stand (else the frame is stale),
    // the same state gives the same picture.
    struct FrameState {
        int line = -1;
        bool next = false;
        int progress = 0;
        int width = 0;
        int height = 0;
        bool operator==(const FrameState&) const = default;
    };
    // Under the present lock.
    void Present();
    // The state of the current line's frame for the window's size; false when its line is not drawn yet.
    bool FrameStateLocked(const Timing& timing, FrameState* state);
    // Only inside area when one is given.
    void ComposeStateLocked(const FrameState& state, const LyricFrameView& frame, const RECT* area);
    bool ComposeLocked(const Timing& timing, LyricBitmap& frame);
    // Hands a whole frame to the window; false when it could not be handed on.
    bool ShowFrame(const LyricBitmap& frame);
    // Composes the area of the frame shown last into the window's picture and hands that part on;
    // false when there is no picture of the state's size yet.
    bool ShowFramePart(const FrameState& state, const RECT& area);
    void UpdateWindowPicture(const RECT* area);

    std::recursive_mutex m_renderLock;
    std::recursive_mutex m_presentLock;

    // Pending values (render lock).
    LyricLook m_pending;
    BYTE m_flags = 0;
    int m_target = 0;
    // Layout (present lock).
    UINT m_lines = 1;
    UINT m_align = 1;
    bool m_karaoke = true;
    bool m_autoWidth = false;
    // Active values (render thread; set from the pending ones under the render lock).
    LyricLook m_active;
    LOGFONTW m_font{};
    TextColorProfile m_profile;
    int m_size = 40;  // render lock
    GradientTable m_firstTable, m_secondTable;
    std::unique_ptr<CLyricTextRenderer> m_renderer;
    std::atomic<bool> m_resizing{false};
    std::u16string m_placeholder;

    HANDLE m_wake;
    HANDLE m_idle;  // set by the thread when it waits with nothing to do
    CLyricRing m_ring;
    CScreenLrcDocument m_lyric;

    // Timing of the current line (render lock).
    int m_current = -1;
    LONGLONG m_elapsed = 0;
    LONGLONG m_start = 0;
    LONGLONG m_next = 0;

    // Scrolling follows the play time; its frame timer runs only while the window shows.
    std::atomic<bool> m_scrolling{false};
    std::atomic<UINT_PTR> m_scrollTimer{0};
    std::function<void(bool tick)> m_tickHook;  // tick false: the timer started or stopped
    CComPtr<IScreenLyricTimer> m_timer;

    // Presentation (user-interface thread). A frame is composed and sent only when its state
    // moved on or the pictures or layout behind it changed (stale): a lyric standing still, paused
    // or between two pixels of its sweep, costs no frame.
    // A sweep's part of a frame is composed straight into the window's picture (which holds the
    // frame shown); a whole frame is composed aside and compared with it first.
    FrameState m_shown;
    std::atomic<bool> m_stale{true};
    LyricBitmap m_compose;   // the buffer whole frames are composed in
    std::mutex m_frameLock;  // the window's picture, for readers on other threads
    HDC m_frameDc = nullptr;
    HBITMAP m_frameBitmap = nullptr;
    HGDIOBJ m_frameOld = nullptr;
    void* m_frameBits = nullptr;
    SIZE m_frameSize{0, 0};
    std::atomic<int> m_renders{0};
    std::atomic<int> m_recolours{0};
    std::atomic<int> m_composed{0};
    std::atomic<int> m_presented{0};
};
