/*
 * Shows timed lyric lines in a layered window, with the sung colours sweeping over the current
 * line. A worker thread in Run renders lines ahead and pushes their pictures into a ring; on the
 * window's thread OnTimer turns the play time into a current line, and Present drops passed lines
 * and composes the frame. Text and style setters store a value, raise a flag and wake the worker.
 * The render lock guards lyric, style and timing, the present lock the ring's use and the layout,
 * the frame lock the shown picture; where they nest, they are taken in that order.
 */
#include "screenlyric/screen_lrc_paint.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

#include "platform/base/muldiv.h"
#include "platform/base/wintime.h"
#include "platform/com/streams.h"
#include "platform/kernel/synch.h"
#include "platform/ui/winuser_layered.h"

namespace {

// The height of the line pictures last shown, shared by every paint window of the process.
int g_lastLineHeight = 0;

constexpr int kLineLimitMs = 60000;  // the last line is sung over at most this long
// The face of a new paint window. Not on Linux: fontconfig's match stands in for it, and pango takes
// glyphs it lacks (Chinese, Japanese, Korean) from the CJK fonts installed.
constexpr char16_t kDefaultFace[] = u"\u5E7C\u5706";

// The columns [from, to) of a picture onto the frame at x = at, row top, inside the area.
void CopyColumns(const LyricFrameView& frame, const LyricBitmap& src, int from, int to, int at, int top,
                 const RECT& area) {
    // Pixels are copied, not blended, so transparent ones also replace what lies below. Both ends
    // are first cut to the picture; a start left of the area then skips the columns outside it:
    // from 0 at -10 with area.left 0 becomes from 10 at 0.
    from = std::max(from, 0);
    to = std::min(to, src.width);
    if (at < area.left) {
        from += area.left - at;
        at = area.left;
    }
    // The width left in the area limits the end, so the copy stops at area.right.
    to = std::min<int>(to, from + area.right - at);
    if (to <= from)
        return;
    for (int y = 0; y < src.height; ++y) {
        const int fy = top + y;
        if (fy < area.top || fy >= area.bottom)
            continue;
        std::memcpy(frame.Row(fy) + at, src.Row(y) + from, static_cast<size_t>(to - from) * 4);
    }
}

// Alignment 0 is left, 2 is right, other values centre. A line as wide as the window or wider
// starts at 0, and PlaceLyric's offset scrolls it from there.
int PlaceX(int width, int winW, int align) {
    if (width >= winW)
        return 0;
    switch (align) {
        case 0:
            return 0;
        case 2:
            return winW - width;
        default:
            return (winW - width) / 2;
    }
}

}  // namespace

// ---- Ring ----

CLyricRing::CLyricRing() : m_room(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}

CLyricRing::~CLyricRing() {
    // Clearing comes before the handle is closed, because Pop may still signal the room event.
    Clear();
    CloseHandle(m_room);
}

// m_head is the oldest filled slot and m_tail the next free one. Head -1 means empty and tail -1
// means full, which tells apart the two states in which the indices would meet. After a wrap the
// size is added: head 2 and tail 1 give kSize - 1 entries.
int CLyricRing::CountLocked() const {
    if (m_tail == -1)
        return kSize;
    if (m_head == -1)
        return 0;
    return m_tail - m_head + (m_head >= m_tail ? kSize : 0);
}

int CLyricRing::Count() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return CountLocked();
}

// The pointer outlives the lock taken here. The caller must hold the present lock while using it,
// since Present and Run pop, push and replace entries under that lock.
CLyricRing::Entry* CLyricRing::Find(int line) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const int n = CountLocked();
    for (int i = 0; i < n; ++i) {
        Entry& e = m_entries[(m_head + i) % kSize];
        if (e.line == line)
            return &e;
    }
    return nullptr;
}

CLyricRing::Entry* CLyricRing::Head() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_head == -1 ? nullptr : &m_entries[m_head];
}

// A full ring refuses the line, and the pictures passed in are dropped. Filling the last free slot
// sets m_tail to -1 and resets the room event, which lets Run sleep until Pop frees a slot.
bool CLyricRing::Push(int line, LyricBitmap first, LyricBitmap second, LyricBitmap coverage) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_tail == -1)
        return false;
    Entry& e = m_entries[m_tail];
    e.line = line;
    e.first = std::move(first);
    e.second = std::move(second);
    e.coverage = std::move(coverage);
    if (m_head == -1)
        m_head = m_tail;
    m_tail = (m_tail + 1) % kSize;
    if (m_tail == m_head) {
        m_tail = -1;
        ResetEvent(m_room);
    }
    return true;
}

// Called with the ring locked. The hook runs before the event is set, so the paint window has left
// its idle state by the time the worker can see the room.
void CLyricRing::SignalRoom() {
    if (m_roomHook)
        m_roomHook();
    SetEvent(m_room);
}

// Removes the oldest line; assigning an empty Entry lets go of its pictures at once. In a full
// ring the freed slot becomes the new m_tail, and when m_head catches up with m_tail the ring is
// empty. Room is signalled just while active, so a lyric with no lines left to draw does not wake
// the worker.
bool CLyricRing::Pop() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_head == -1)
        return false;
    Entry& e = m_entries[m_head];
    e = Entry();
    if (m_tail == -1)
        m_tail = m_head;
    m_head = (m_head + 1) % kSize;
    if (m_head == m_tail)
        m_head = -1;
    if (m_active)
        SignalRoom();
    return true;
}

// The lock is held across the loop while Pop takes it again, which needs a recursive mutex.
void CLyricRing::Clear() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    while (Pop()) {
    }
}

// Active means that there are lines left to push. Going inactive resets the room event: it is a
// manual-reset event and would otherwise make Run's wait return at once, over and over. Going
// active sets it if a slot is free.
void CLyricRing::SetActive(bool active) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (active == m_active)
        return;
    m_active = active;
    if (!active)
        ResetEvent(m_room);
    else if (CountLocked() < kSize)
        SignalRoom();
}

// ---- Frame ----

namespace {

// Where the lines of a frame go: the current line's top, left and first column shown (a line wider
// than the window scrolls), the next line's top and left.
struct LyricPlace {
    int top = 0, x = 0, offset = 0;
    int nextTop = 0, nextX = 0;
};

// Computes the layout without touching pixels, so that ComposeLyricFrame and LyricFrameChange
// agree on it.
LyricPlace PlaceLyric(int winW, int winH, const CLyricRing::Entry& current, const CLyricRing::Entry* next,
                      int progress, int lines, int align) {
    LyricPlace at;
    const int w = current.first.width, h = current.first.height;
    const int p = std::clamp(progress, 0, w);
    if (lines <= 1) {
        at.top = (winH - h) / 2;
        at.x = PlaceX(w, winW, align == 3 ? 1 : align);
    } else {
        const int mid = winH / 2;
        // Centres the line in the upper half, but brings its bottom to 4 pixels from the middle if
        // the gap is larger. With winH 120 and height 40 the centred top is 10 and the gap 10, so
        // the top becomes 16; height 54 gives top 3 and gap 3, and stays.
        auto upperTop = [&](int height) {
            int t = (mid - height) / 2;
            return mid - (t + height) > 4 ? mid - 4 - height : t;
        };
        // The mirror of upperTop: with winH 120 and height 40 the centred top 70 lies 10 below the
        // middle and becomes 64.
        auto lowerTop = [&](int height) {
            int t = mid + (winH - mid - height) / 2;
            return t - mid > 4 ? mid + 4 : t;
        };
        // Alignment 3 puts the upper line left and the lower line right; a single line is centred
        // for it instead.
        const int upperAlign = align == 3 ? 0 : align, lowerAlign = align == 3 ? 2 : align;
        // Even lines use the upper half and odd lines the lower, so a line keeps its half when it
        // turns from next into current.
        const bool currentUpper = current.line % 2 == 0;
        at.top = currentUpper ? upperTop(h) : lowerTop(h);
        at.x = PlaceX(w, winW, currentUpper ? upperAlign : lowerAlign);
        if (next) {
            const int nh = next->first.height, nw = next->first.width;
            at.nextTop = currentUpper ? lowerTop(nh) : upperTop(nh);
            at.nextX = PlaceX(nw, winW, currentUpper ? lowerAlign : upperAlign);
        }
    }
    // The sung boundary stays at o while a line wider than the window scrolls under it.
    const int o = w > winW ? winW / 2 : w;
    // With w 1000 and winW 600 the boundary rests at o = 300, so p = 500 gives offset 200. From p
    // = 700 on the offset stays at 400, with the line's end at the window's right edge. For a line
    // that fits, o is w and p cannot exceed it, so the offset is 0.
    if (p > o)
        at.offset = w - p < winW - o ? w - winW : p - o;
    return at;
}

}  // namespace

// The first picture has the unsung colours, the second the sung ones. Without karaoke the whole
// current line is drawn as sung. With an area, just that part is cleared and redrawn, and the rest
// of the frame must already hold the same lines and layout.
void ComposeLyricFrame(const LyricFrameView& frame, const CLyricRing::Entry& current,
                       const CLyricRing::Entry* next, int progress, int lines, int align, bool karaoke,
                       const RECT* area) {
    const int winW = frame.width, winH = frame.height;
    RECT part{0, 0, winW, winH};
    if (area && !IntersectRect(&part, &part, area))
        return;
    for (int y = part.top; y < part.bottom; ++y)
        std::fill(frame.Row(y) + part.left, frame.Row(y) + part.right, 0u);
    const LyricPlace at = PlaceLyric(winW, winH, current, next, progress, lines, align);
    const int p = std::clamp(progress, 0, current.first.width), offset = at.offset;
    if (karaoke) {
        // Sung and unsung columns meet at p without a gap: at x = 0, offset 200 and p = 500, the
        // second picture fills columns 0 to 300 and the first begins at 300.
        CopyColumns(frame, current.second, offset, p, at.x, at.top, part);
        CopyColumns(frame, current.first, std::max(p, offset), offset + winW,
                    at.x + std::max(p, offset) - offset, at.top, part);
    } else {
        CopyColumns(frame, current.second, offset, offset + winW, at.x, at.top, part);
    }
    if (next && lines > 1)
        CopyColumns(frame, next->first, 0, next->first.width, at.nextX, at.nextTop, part);
}

// Finds what a step in progress alters, provided that line, window size and layout are the same at
// both ends. With x 50, no offset and a step from 120 to 130, columns 170 to 180 change over the
// line's height. Without karaoke, a step that does not scroll changes nothing.
RECT LyricFrameChange(int winW, int winH, const CLyricRing::Entry& current, const CLyricRing::Entry* next,
                      int from, int to, int lines, int align, bool karaoke) {
    const LyricPlace a = PlaceLyric(winW, winH, current, next, from, lines, align);
    const LyricPlace b = PlaceLyric(winW, winH, current, next, to, lines, align);
    const int w = current.first.width;
    RECT band{0, a.top, winW, a.top + current.first.height};
    RECT changed{};
    if (a.offset != b.offset) {
        changed = band;  // the line scrolled
    } else if (karaoke) {
        const int p0 = std::clamp(std::min(from, to), 0, w), p1 = std::clamp(std::max(from, to), 0, w);
        changed = {a.x + p0 - a.offset, band.top, a.x + p1 - a.offset, band.bottom};
    }
    RECT all{0, 0, winW, winH};
    // A rectangle that is empty or wholly outside the window becomes all zeros, which Present
    // reads as nothing to draw.
    if (!IntersectRect(&changed, &changed, &all))
        return RECT{};
    return changed;
}

// ---- Paint window ----

CScreenLrcPaint::CScreenLrcPaint()
    : m_wake(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_idle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    // Room in the ring means more drawing, so idle ends and WaitRendered waits for it. The hook
    // runs under the ring's lock and must not take the render or present lock, which Run takes
    // before that one.
    m_ring.SetRoomHook([this] { ResetEvent(m_idle); });
    m_profile.first.count = 1;
    m_profile.second.count = 1;
}

CScreenLrcPaint::~CScreenLrcPaint() {
    // The worker uses the events and the renderer, so it has to end before anything is freed.
    Stop(INFINITE);
    if (m_frameDc) {
        // GDI does not delete a bitmap that is still selected into a DC, so the old object goes
        // back first.
        SelectObject(m_frameDc, m_frameOld);
        DeleteDC(m_frameDc);
    }
    if (m_frameBitmap)
        DeleteObject(m_frameBitmap);
    CloseHandle(m_wake);
    CloseHandle(m_idle);
}

// Renderer, font and tables must exist before Start, since Run uses them without a check.
LRESULT CScreenLrcPaint::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
    LOGFONTW font{};
    font.lfHeight = -40;
    font.lfWeight = FW_BOLD;
    font.lfQuality = ANTIALIASED_QUALITY;
    std::copy_n(kDefaultFace, std::char_traits<char16_t>::length(kDefaultFace), font.lfFaceName);
    {
        std::lock_guard<std::recursive_mutex> guard(m_renderLock);
        m_renderer = std::make_unique<CLyricTextRenderer>();
        SetFontLocked(font);
    }
    Start();
    return 0;
}

LRESULT CScreenLrcPaint::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
    m_scrolling = false;
    ArmScrollTimer(false);
    Stop(INFINITE);
    m_timer.Release();
    return 0;
}

// Runs in OnCreate before the worker starts, and later on the worker itself, which is why Run can
// use the renderer and tables outside the lock. The sign of lfHeight is dropped and 0 becomes 1: a
// height of 36 with k = 2 reaches the renderer as -72.
void CScreenLrcPaint::SetFontLocked(const LOGFONTW& font) {
    m_font = font;
    m_size = std::clamp(std::abs(static_cast<int>(font.lfHeight)), 1, 1000);
    RebuildTablesLocked();
    LOGFONTW scaled = font;
    const int k = LyricScaleForSize(m_size);
    scaled.lfHeight = -m_size * k;
    m_renderer->SetFont(scaled, k);
}

void CScreenLrcPaint::RebuildTablesLocked() {
    m_firstTable = BuildGradientTable(m_profile.first, m_size + 4);
    m_secondTable = BuildGradientTable(m_profile.second, m_size + 4);
}

// The caller holds the render lock. Idle is reset before wake is set, and Run sets idle under the
// same lock, so a WaitRendered after a setter does not return on the earlier idle state. With now
// false, the raised flag waits until something else wakes the worker.
void CScreenLrcPaint::WakeLocked(BOOL now) {
    if (now) {
        ResetEvent(m_idle);
        SetEvent(m_wake);
    }
}

void CScreenLrcPaint::WakeRenderer() {
    std::lock_guard<std::recursive_mutex> guard(m_renderLock);
    WakeLocked(TRUE);
}

// Forces a redraw and takes no lock, so Run can call it while holding its own. The posted message
// moves the drawing to the window's thread; while scrolling, the timer brings the next frame and
// no message is needed.
void CScreenLrcPaint::Refresh() {
    m_stale = true;
    if (!m_scrolling.load() && IsWindow())
        PostMessageW(m_hWnd, WM_TIMER, SCREENLRC_TIMER_SCROLL, 0);
}

BOOL CScreenLrcPaint::LoadFromText(const std::u16string& text) {
    std::lock_guard<std::recursive_mutex> guard(m_renderLock);
    m_lyric.Parse(text);
    m_flags |= FLAG_LYRIC | FLAG_TARGET;
    m_target = 0;
    WakeLocked(TRUE);
    return m_lyric.LineCount() > 0;
}

// TRUE means that the file was read, even if it held no lyric line.
BOOL CScreenLrcPaint::LoadFromFile(LPCWSTR path) {
    std::u16string text;
    if (!ReadScreenLrcFile(path, &text))
        return FALSE;
    LoadFromText(text);
    return TRUE;
}

void CScreenLrcPaint::StartScroll() {
    if (!IsWindow())
        return;
    m_scrolling = true;
    // On a hidden window m_scrolling alone is kept, and OnShowWindow arms the timer later.
    ArmScrollTimer(IsWindowVisible());
}

// Repeated calls keep the timer that runs, and the exchange lets an id be killed just once. The
// hook gets false here when Ticking changes, and true from OnTimer at a tick.
void CScreenLrcPaint::ArmScrollTimer(bool run) {
    const bool was = Ticking();
    if (!run) {
        if (UINT_PTR id = m_scrollTimer.exchange(0))
            KillTimer(id);
    } else if (m_scrolling.load() && !m_scrollTimer.load()) {
        m_scrollTimer = SetTimer(SCREENLRC_TIMER_SCROLL, 30);
    }
    if (Ticking() != was && m_tickHook)
        m_tickHook(false);
}

void CScreenLrcPaint::StopScroll(BOOL reset) {
    m_scrolling = false;
    ArmScrollTimer(false);
    if (!reset)
        return;
    std::lock_guard<std::recursive_mutex> guard(m_renderLock);
    ComputeTimingLocked(0);
    m_flags |= FLAG_TARGET;
    m_target = std::max(0, m_lyric.LineAtTime(0));
    WakeLocked(TRUE);
}

// Aims the drawing at the line for ms, while the timing itself comes from OnTimer. A jump back
// needs this, because Present has dropped the passed lines from the ring. The cap keeps a large
// unsigned value from turning negative in the cast.
void CScreenLrcPaint::ScrollToTime(ULONG ms) {
    std::lock_guard<std::recursive_mutex> guard(m_renderLock);
    m_target = std::max(0, m_lyric.LineAtTime(static_cast<LONG>(std::min<ULONG>(ms, 0x7FFFFFFF))));
    m_flags |= FLAG_TARGET;
    WakeLocked(TRUE);
}

void CScreenLrcPaint::SetKalaOK(BOOL on) {
    {
        std::lock_guard<std::recursive_mutex> guard(m_presentLock);
        m_karaoke = on != FALSE;
    }
    // FrameStateLocked does not record the karaoke mode, so without Refresh Present would see no
    // change.
    Refresh();
}

void CScreenLrcPaint::SetAutoWidth(BOOL on) {
    {
        std::lock_guard<std::recursive_mutex> guard(m_presentLock);
        m_autoWidth = on != FALSE;
    }
    Refresh();
}

void CScreenLrcPaint::SetLinesAndAlign(UINT lines, UINT align) {
    int size;
    {
        // The size is read and the render lock released before the present lock is taken, which
        // keeps to the order that Run uses.
        std::lock_guard<std::recursive_mutex> guard(m_renderLock);
        size = m_size;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(m_presentLock);
        HWND control = GetWindow(GW_OWNER);
        if (lines != m_lines && ::IsWindow(control)) {
            const int h = size + 4;
            // One and a half line heights for each line: size 40 and 2 lines give 2 * (44 + 22) =
            // 132. Position and size travel in the message as pairs of 16-bit words.
            const int height = static_cast<int>(lines) * (h + h / 2);
            RECT rc;
            ::GetWindowRect(control, &rc);
            ::SendMessageW(control, UM_SCREENLRC_SIZE, MAKELONG(rc.left, rc.top),
                           MAKELONG(rc.right - rc.left, height));
            Refresh();
        }
        m_lines = lines;
        m_align = align;
    }
    Refresh();
}

// GetTextLogFont returns the new font at once, while m_size and the renderer follow when Run takes
// up the flag.
void CScreenLrcPaint::SetTextLogFont(const LOGFONTW& font, BOOL now) {
    std::lock_guard<std::recursive_mutex> guard(m_renderLock);
    m_font = font;
    m_flags |= FLAG_FONT;
    WakeLocked(now);
}

void CScreenLrcPaint::SetTextFontName(LPCWSTR name, BOOL now) {
    LOGFONTW font = GetTextLogFont();
    // The name is zeroed first and at most LF_FACESIZE - 1 characters are copied, so it stays
    // terminated. A null name leaves it empty.
    std::fill(std::begin(font.lfFaceName), std::end(font.lfFaceName), 0);
    if (name)
        std::copy_n(name, std::min<size_t>(std::char_traits<char16_t>::length(name), LF_FACESIZE - 1),
                    font.lfFaceName);
    SetTextLogFont(font, now);
}

// Changes gather in m_pending, and Run copies the flagged fields to m_active. An outline, like
// font and smoothing, makes Run render the lines in the ring again.
void CScreenLrcPaint::SetEdge(BOOL on, COLORREF color, BOOL now) {
    std::lock_guard<std::recursive_mutex> guard(m_renderLock);
    m_pending.outline = on != FALSE;
    m_pending.outlineColor = color;
    m_flags |= FLAG_EDGE;
    WakeLocked(now);
}

// Shadow, opacity and colour profile need no new rendering: Run recolours the coverage pictures
// kept in the ring.
void CScreenLrcPaint::SetShadow(BOOL on, COLORREF color, BOOL now) {
    std::lock_guard<std::recursive_mutex> guard(m_renderLock);
    m_pending.shadow = on != FALSE;
    m_pending.shadowColor = color;
    m_flags |= FLAG_SHADOW;
    WakeLocked(now);
}

void CScreenLrcPaint::SetSmooth(BOOL on, BOOL now) {
    std::lock_guard<std::recursive_mutex> guard(m_renderLock);
    m_pending.smooth = on != FALSE;
    m_flags |= FLAG_SMOOTH;
    WakeLocked(now);
}

void CScreenLrcPaint::SetTextTransp(BYTE alpha, BOOL now) {
    std::lock_guard<std::recursive_mutex> guard(m_renderLock);
    m_pending.opacity = alpha;
    m_flags |= FLAG_TRANSP;
    WakeLocked(now);
}

void CScreenLrcPaint::SetTextColorProfile(const TextColorProfile& profile, BOOL now) {
    std::lock_guard<std::recursive_mutex> guard(m_renderLock);
    m_profile = profile;
    m_flags |= FLAG_PROFILE;
    WakeLocked(now);
}

// Sets the text shown when there is no lyric. The placeholder is itself a lyric of one line, so
// any lyric of fewer than 2 lines is replaced at once. Null or empty text is refused.
BOOL CScreenLrcPaint::SetWindowText(LPCWSTR text) {
    if (!text || !*text)
        return FALSE;
    std::lock_guard<std::recursive_mutex> guard(m_renderLock);
    m_placeholder = text;
    if (m_lyric.LineCount() < 2) {
        m_lyric.Parse(std::u16string());
        m_flags |= FLAG_LYRIC;
        m_elapsed = m_start = m_next = 0;
        // With current line -1 Present finds no match in the ring and composes nothing until Run
        // has set the placeholder's timing.
        m_current = -1;
        WakeLocked(TRUE);
    }
    return TRUE;
}

void CScreenLrcPaint::Clear() {
    m_scrolling = false;
    ArmScrollTimer(false);
    std::lock_guard<std::recursive_mutex> guard(m_renderLock);
    m_lyric.Parse(std::u16string());
    // The placeholder is kept, so Run puts it in place of the lyric if one is set.
    m_flags |= FLAG_LYRIC;
    m_elapsed = m_start = m_next = 0;
    m_current = -1;
    WakeLocked(TRUE);
}

void CScreenLrcPaint::SetLyricTimer(IScreenLyricTimer* timer) {
    // OnTimer reads m_timer without a lock, so this belongs on the window's thread.
    m_timer = timer;
}

int CScreenLrcPaint::GetLineCount() {
    std::lock_guard<std::recursive_mutex> guard(m_renderLock);
    return m_lyric.LineCount();
}

UINT CScreenLrcPaint::GetLineCountOfLayout() {
    std::lock_guard<std::recursive_mutex> guard(m_presentLock);
    return m_lines;
}

LOGFONTW CScreenLrcPaint::GetTextLogFont() {
    std::lock_guard<std::recursive_mutex> guard(m_renderLock);
    return m_font;
}

int CScreenLrcPaint::GetFontSize() {
    std::lock_guard<std::recursive_mutex> guard(m_renderLock);
    return m_size;
}

int CScreenLrcPaint::CurrentLine() {
    std::lock_guard<std::recursive_mutex> guard(m_renderLock);
    return m_current;
}

// The frame lock gives a caller on another thread a whole frame, not one being written. Before the
// first frame the result is empty. Rows of a 32-bit bitmap have no padding, which allows one copy
// for all of them.
LyricBitmap CScreenLrcPaint::LastFrame() {
    std::lock_guard<std::mutex> guard(m_frameLock);
    if (!m_frameBitmap)
        return LyricBitmap();
    LyricBitmap frame(m_frameSize.cx, m_frameSize.cy);
    std::memcpy(frame.pixels.data(), m_frameBits, frame.pixels.size() * 4);
    return frame;
}

// Lines at 10000 and 14000 with t = 11000 give elapsed 1000 of a span of 4000, so a quarter of the
// width is sung. Without lines the old values stay.
void CScreenLrcPaint::ComputeTimingLocked(LONGLONG t) {
    const int n = m_lyric.LineCount();
    if (n == 0)
        return;
    const LONG clamped = static_cast<LONG>(std::clamp<LONGLONG>(t, INT32_MIN, INT32_MAX));
    const int c = m_lyric.LineAtTime(clamped);
    if (c == -1) {
        m_current = 0;
        m_start = m_lyric.LineTime(0);
        m_elapsed = 0;
        m_next = m_start + kLineLimitMs;
    } else if (c == n - 1) {
        m_current = c;
        m_start = m_lyric.LineTime(c);
        m_next = m_start + kLineLimitMs;
        // No later line ends the last one, so its elapsed time stops at the limit, where it is
        // fully sung.
        m_elapsed = t < m_start + kLineLimitMs ? t - m_start : kLineLimitMs;
    } else {
        m_current = c;
        m_start = m_lyric.LineTime(c);
        m_next = m_lyric.LineTime(c + 1);
        m_elapsed = t - m_start;
    }
}

// Frames are not composed while hidden, and no frame timer wakes the program: the current frame
// comes right after showing.
LRESULT CScreenLrcPaint::OnShowWindow(UINT, WPARAM shown, LPARAM, BOOL& handled) {
    ArmScrollTimer(shown != 0);
    m_stale = true;
    // Posted rather than drawn here, because OnTimer does nothing until the window is visible.
    if (shown)
        PostMessageW(m_hWnd, WM_TIMER, SCREENLRC_TIMER_SCROLL, 0);
    handled = FALSE;
    return 0;
}

// The window's picture comes from its frames only. Erased as a shown window is, it turned white, and
// a frame that does not change (the placeholder's) was not sent again over it.
LRESULT CScreenLrcPaint::OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&) {
    return 1;
}

LRESULT CScreenLrcPaint::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
    // BeginPaint and EndPaint validate the window; without them WM_PAINT would keep coming.
    PAINTSTRUCT ps{};
    BeginPaint(&ps);
    EndPaint(&ps);
    return 0;
}

LRESULT CScreenLrcPaint::OnTimer(UINT, WPARAM, LPARAM, BOOL&) {
    // While hidden the lyric stands still: no frame is composed and the thread draws no lines that
    // nobody sees (the preview composes its own frame); showing catches up with the play time.
    if (!IsWindowVisible())
        return 0;
    // Messages posted by Refresh and OnShowWindow arrive here too; without scrolling they leave
    // the timing alone and just present.
    if (m_scrolling.load()) {
        // The play time is asked for outside the locks: the source may take its own.
        LONGLONG t = -1;
        // A source that fails leaves t at -1, which lies before a first line at 0 or later. With
        // no source the tick count serves as the time.
        if (m_timer) {
            ULONG ms = 0;
            if (SUCCEEDED(m_timer->GetPlayingTime(&ms)))
                t = ms;
        } else {
            t = GetTickCount();
        }
        std::lock_guard<std::recursive_mutex> guard(m_renderLock);
        ComputeTimingLocked(t);
    }
    Present();
    if (m_tickHook && Ticking())
        m_tickHook(true);
    return 0;
}

// One consistent copy lets Present and the preview work under the present lock without holding the
// render lock.
CScreenLrcPaint::Timing CScreenLrcPaint::ReadTiming() {
    std::lock_guard<std::recursive_mutex> guard(m_renderLock);
    return Timing{m_current, m_size, m_elapsed, m_next - m_start};
}

void CScreenLrcPaint::Present() {
    const Timing timing = ReadTiming();
    std::lock_guard<std::recursive_mutex> guard(m_presentLock);
    // Lines already passed make room for the thread.
    for (CLyricRing::Entry* head = m_ring.Head(); head && head->line < timing.current; head = m_ring.Head())
        m_ring.Pop();
    CLyricRing::Entry* entry = m_ring.Head();
    if (!entry || entry->line != timing.current || entry->first.Empty() || entry->second.Empty())
        return;
    const int w = entry->first.width, h = entry->first.height;
    int wantW = 0, wantH = 0;
    // Adds 8 pixels and keeps the width within 500 to 1000: 300 gives 500, 600 gives 608, and 992
    // or more gives 1000.
    if (m_autoWidth)
        wantW = w >= 992 ? 1000 : std::clamp(w + 8, 500, 1000);
    // Recording the height makes the resize happen once for each change. While m_resizing is set
    // nothing is recorded, so the change is taken up afterwards.
    if (h != g_lastLineHeight && !m_resizing.load()) {
        const int lh = timing.size + 4;
        wantH = static_cast<int>(m_lines) * (lh + lh / 2);
        g_lastLineHeight = h;
    }
    HWND control = GetWindow(GW_OWNER);
    if ((wantW || wantH) && ::IsWindow(control)) {
        RECT cr;
        ::GetWindowRect(control, &cr);
        if (wantW) {
            // The control grows to both sides: from 500 to 608 its left edge moves 54 to the left.
            const int grow = wantW - (cr.right - cr.left);
            cr.left -= grow / 2;
            cr.right = cr.left + wantW;
        }
        const int height = wantH ? wantH : cr.bottom - cr.top;
        ::SendMessageW(control, UM_SCREENLRC_SIZE, MAKELONG(cr.left, cr.top),
                       MAKELONG(cr.right - cr.left, height));
    }
    // Taken after the message, whose handling may have resized this window or changed the ring, so
    // the entry is looked up anew.
    FrameState state;
    if (!FrameStateLocked(timing, &state))
        return;
    // Cleared before composing, so a Refresh that arrives meanwhile counts for the next frame.
    const bool stale = m_stale.exchange(false);
    if (!stale && state == m_shown)
        return;  // nothing visible changed
    // The window's picture holds the frame shown: a sweep of the same line changes only the columns it
    // passed, and only those are composed and handed on.
    FrameState moved = m_shown;
    moved.progress = state.progress;
    if (!stale && moved == state) {
        const CLyricRing::Entry* entry = m_ring.Find(state.line);
        const CLyricRing::Entry* next = state.next ? m_ring.Find(state.line + 1) : nullptr;
        const RECT area =
            LyricFrameChange(state.width, state.height, *entry, next, m_shown.progress, state.progress,
                             static_cast<int>(m_lines), static_cast<int>(m_align), m_karaoke);
        // An empty area needs no drawing, but the new progress is still recorded. If ShowFramePart
        // has no fitting frame to build on, the full path below runs.
        if (IsRectEmpty(&area) || ShowFramePart(state, area)) {
            m_shown = state;
            return;
        }
    }
    if (m_compose.width != state.width || m_compose.height != state.height)
        m_compose = LyricBitmap(state.width, state.height);
    ComposeStateLocked(state, LyricFrameView{m_compose.pixels.data(), m_compose.width, m_compose.height},
                       nullptr);
    // After a failure the frame is marked stale, so the next Present tries again.
    if (ShowFrame(m_compose))
        m_shown = state;
    else
        m_stale = true;
}

// False means that the frame cannot be drawn yet, for lack of the line's pictures or of a window
// area. A next line that is not rendered yet is left out, and its arrival changes the state.
bool CScreenLrcPaint::FrameStateLocked(const Timing& timing, FrameState* state) {
    const CLyricRing::Entry* entry = m_ring.Find(timing.current);
    if (!entry || entry->first.Empty() || entry->second.Empty())
        return false;
    const CLyricRing::Entry* next = nullptr;
    if (m_lines > 1) {
        next = m_ring.Find(timing.current + 1);
        if (next && (next->first.Empty() || next->second.Empty()))
            next = nullptr;
    }
    RECT client;
    GetClientRect(&client);
    const int winW = client.right, winH = client.bottom;
    if (winW <= 0 || winH <= 0)
        return false;
    const LONGLONG w = entry->first.width, span = timing.span;
    state->line = timing.current;
    state->next = next != nullptr;
    // Rounds to the nearest column: w 400, elapsed 1000 and span 4000 give (800000 + 4000) / 8000
    // = 100. The product is 64-bit to avoid overflow. A span of 0, as with two lines at the same
    // time, counts as fully sung.
    state->progress = span > 0
                          ? static_cast<int>(std::clamp<LONGLONG>(
                                (w * std::max<LONGLONG>(timing.elapsed, 0) * 2 + span) / (2 * span), 0, w))
                          : static_cast<int>(w);
    state->width = winW;
    state->height = winH;
    return true;
}

// The state must come from FrameStateLocked under the same hold of the present lock, since the
// entry is used without a null check.
void CScreenLrcPaint::ComposeStateLocked(const FrameState& state, const LyricFrameView& frame,
                                         const RECT* area) {
    const CLyricRing::Entry* entry = m_ring.Find(state.line);
    const CLyricRing::Entry* next = state.next ? m_ring.Find(state.line + 1) : nullptr;
    ComposeLyricFrame(frame, *entry, next, state.progress, static_cast<int>(m_lines),
                      static_cast<int>(m_align), m_karaoke, area);
    m_composed.fetch_add(1, std::memory_order_relaxed);
}

// Serves the preview with a picture of its own and leaves m_compose and m_shown to the window.
bool CScreenLrcPaint::ComposeLocked(const Timing& timing, LyricBitmap& frame) {
    FrameState state;
    if (!FrameStateLocked(timing, &state))
        return false;
    if (frame.width != state.width || frame.height != state.height)
        frame = LyricBitmap(state.width, state.height);
    ComposeStateLocked(state, LyricFrameView{frame.pixels.data(), frame.width, frame.height}, nullptr);
    return true;
}

// The frame lock is not recursive, so each block releases it before the next one takes it.
bool CScreenLrcPaint::ShowFrame(const LyricBitmap& frame) {
    const size_t bytes = frame.pixels.size() * 4;
    {
        std::lock_guard<std::mutex> guard(m_frameLock);
        if (m_frameBitmap && m_frameSize.cx == frame.width && m_frameSize.cy == frame.height &&
            std::memcmp(m_frameBits, frame.pixels.data(), bytes) == 0)
            return true;  // nothing changed on screen
    }
    if (!m_frameDc || m_frameSize.cx != frame.width || m_frameSize.cy != frame.height) {
        std::lock_guard<std::mutex> guard(m_frameLock);
        if (m_frameDc) {
            SelectObject(m_frameDc, m_frameOld);
            DeleteDC(m_frameDc);
            m_frameDc = nullptr;
        }
        if (m_frameBitmap)
            DeleteObject(m_frameBitmap);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = frame.width;
        // A negative height makes the bitmap top-down, so its rows run in the frame's order and
        // one copy fills it.
        bi.bmiHeader.biHeight = -frame.height;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        m_frameBitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &m_frameBits, nullptr, 0);
        // DC and bitmap are both null after a failure, so a later call starts afresh.
        if (!m_frameBitmap)
            return false;
        m_frameDc = CreateCompatibleDC(nullptr);
        m_frameOld = SelectObject(m_frameDc, m_frameBitmap);
        m_frameSize = {frame.width, frame.height};
    }
    {
        std::lock_guard<std::mutex> guard(m_frameLock);
        std::memcpy(m_frameBits, frame.pixels.data(), bytes);
    }
    UpdateWindowPicture(nullptr);
    return true;
}

// Draws straight into the shown bitmap and relies on the pixels outside the area being those of
// the last frame. The frame lock keeps LastFrame from copying a half-drawn part.
bool CScreenLrcPaint::ShowFramePart(const FrameState& state, const RECT& area) {
    if (!m_frameDc || m_frameSize.cx != state.width || m_frameSize.cy != state.height)
        return false;  // a part needs the whole frame shown before
    {
        std::lock_guard<std::mutex> guard(m_frameLock);
        ComposeStateLocked(
            state, LyricFrameView{static_cast<uint32_t*>(m_frameBits), state.width, state.height}, &area);
    }
    UpdateWindowPicture(&area);
    return true;
}

// The window's own position is passed back, so it does not move. A null area updates the whole
// picture. Pixels carry premultiplied alpha, which the constant alpha of 255 leaves unchanged.
void CScreenLrcPaint::UpdateWindowPicture(const RECT* area) {
    RECT rc;
    GetWindowRect(&rc);
    POINT dst{rc.left, rc.top}, src{0, 0};
    SIZE size = m_frameSize;
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UPDATELAYEREDWINDOWINFO info{sizeof(info), nullptr, &dst,   &size,     m_frameDc,
                                 &src,         0,       &blend, ULW_ALPHA, area};
    UpdateLayeredWindowIndirect(m_hWnd, &info);
    m_presented.fetch_add(1, std::memory_order_relaxed);
}

// The preview: the frame shown over opaque grey, made when asked for rather than at every frame.
BOOL CScreenLrcPaint::GetPreviewImg(IStream** stream) {
    LyricBitmap frame;
    if (IsWindow() && !IsWindowVisible()) {
        // A hidden window's play time stands still, maybe before its lyric came: the first line at
        // hand stands in for it.
        Timing timing = ReadTiming();
        std::lock_guard<std::recursive_mutex> guard(m_presentLock);
        if (!ComposeLocked(timing, frame) && m_ring.Head()) {
            timing.current = m_ring.Head()->line;
            timing.elapsed = 0;
            ComposeLocked(timing, frame);
        }
    } else {
        frame = LastFrame();
    }
    if (!stream || frame.Empty())
        return FALSE;
    LyricBitmap preview(frame.width, frame.height);
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
        const uint32_t p = frame.pixels[i];
        const uint32_t inv = 255 - (p >> 24);
        // The colour is already premultiplied, so just the grey is scaled by the missing alpha:
        // alpha 128 with red 128 gives inv 127 and 128 + 64 = 192. A fully transparent pixel
        // becomes 0x80.
        auto channel = [&](int shift) { return ((p >> shift) & 0xFF) + (0x80 * inv + 127) / 255; };
        preview.pixels[i] = 0xFF000000u | std::min<uint32_t>(255, channel(16)) << 16 |
                            std::min<uint32_t>(255, channel(8)) << 8 | std::min<uint32_t>(255, channel(0));
    }
    // Cairo uses the preview's memory without copying it, so preview must outlive the surface.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(preview.pixels.data()), CAIRO_FORMAT_ARGB32, preview.width,
        preview.height, preview.width * 4);
    std::vector<BYTE> png;
    cairo_status_t status = cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* out = static_cast<std::vector<BYTE>*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        return FALSE;
    CComPtr<IStream> held;
    // TRUE ties the memory to the streams: the clone shares it and keeps it alive after held is
    // released. The caller has to release the clone.
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &held)))
        return FALSE;
    ULONG written = 0;
    if (FAILED(held->Write(png.data(), static_cast<ULONG>(png.size()), &written)) || written != png.size())
        return FALSE;
    // The caller's clone stands after the picture, as the stream it was cloned from.
    return SUCCEEDED(held->Clone(stream)) && *stream;
}

// Idle stays set until new work comes, so several callers can wait for it. FALSE covers a timeout.
BOOL CScreenLrcPaint::WaitRendered(DWORD ms) {
    return WaitForSingleObject(m_idle, ms) == WAIT_OBJECT_0;
}

// Picks one line under the locks, draws it outside them and stores the result under the present
// lock. In Normal mode i is the next line to push; in Rerender and Recolour it walks through the
// ring from its oldest line.
DWORD CScreenLrcPaint::Run() {
    const HANDLE handles[3] = {m_hStopEvent, m_wake, m_ring.RoomEvent()};
    DWORD timeout = INFINITE;
    int i = -1;
    Mode mode = Mode::Normal;
    for (;;) {
        if (timeout == INFINITE) {
            // Nothing to do unless woken or given room: say so, for those who wait for the drawing.
            std::lock_guard<std::recursive_mutex> render(m_renderLock);
            // Both locks are needed: WakeLocked and SignalRoom each reset idle and then set their
            // event under one of them, and idle must not be set between those two steps.
            std::lock_guard<std::recursive_mutex> ring(m_ring.Lock());
            if (WaitForSingleObject(m_wake, 0) != WAIT_OBJECT_0 &&
                WaitForSingleObject(m_ring.RoomEvent(), 0) != WAIT_OBJECT_0)
                SetEvent(m_idle);
        }
        // When several events are set the lowest index wins, so stop comes first. A timeout
        // carries on with the loop, which moves Rerender and Recolour to the next line.
        const DWORD r = WaitForMultipleObjects(3, handles, FALSE, timeout);
        if (r == WAIT_OBJECT_0 || r == WAIT_FAILED)
            break;
        std::u16string text;
        LyricBitmap recolour;
        LyricLook look;
        {
            std::lock_guard<std::recursive_mutex> render(m_renderLock);
            if (m_flags & FLAG_LYRIC) {
                if (m_lyric.LineCount() == 0 && !m_placeholder.empty()) {
                    // The placeholder is the only line, far in the future.
                    m_lyric.Parse(u"[9999:00.0]" + m_placeholder);
                    // The line's time is 599940000 ms, so at time 0 it is current with nothing
                    // sung.
                    ComputeTimingLocked(0);
                    m_flags |= FLAG_TARGET;
                    m_target = 0;
                }
                std::lock_guard<std::recursive_mutex> present(m_presentLock);
                m_ring.Clear();
                i = -1;
            }
            const int n = m_lyric.LineCount();
            if (n == 0 || i >= n)
                i = -1;
            else if (i < 0)
                i = 0;
            if (m_flags & FLAG_TARGET) {
                std::lock_guard<std::recursive_mutex> present(m_presentLock);
                bool found = false;
                for (CLyricRing::Entry* head = m_ring.Head(); head; head = m_ring.Head()) {
                    if (head->line == m_target) {
                        found = true;
                        break;
                    }
                    m_ring.Pop();
                }
                if (found)
                    Refresh();
                if (!m_ring.Head())
                    i = m_target < n ? m_target : -1;
            }
            // i has to be settled first: with no line to draw, an active ring would leave the room
            // event set and keep the loop spinning.
            m_ring.SetActive(i >= 0);
            if (m_flags & FLAG_FONT)
                SetFontLocked(m_font);
            if (m_flags & FLAG_SMOOTH)
                m_active.smooth = m_pending.smooth;
            if (m_flags & FLAG_EDGE) {
                m_active.outline = m_pending.outline;
                m_active.outlineColor = m_pending.outlineColor;
            }
            if (m_flags & FLAG_SHADOW) {
                m_active.shadow = m_pending.shadow;
                m_active.shadowColor = m_pending.shadowColor;
            }
            if (m_flags & FLAG_TRANSP)
                m_active.opacity = m_pending.opacity;
            if (m_flags & FLAG_PROFILE)
                RebuildTablesLocked();
            {
                std::lock_guard<std::recursive_mutex> present(m_presentLock);
                CLyricRing::Entry* head = m_ring.Head();
                if (!head) {
                    mode = Mode::Normal;
                } else if (m_flags & (FLAG_FONT | FLAG_EDGE | FLAG_SMOOTH)) {
                    // Font, outline and smoothing need a new rendering, which applies changed
                    // colours as well, so this case is tested before the recolouring.
                    i = head->line;
                    mode = Mode::Rerender;
                } else if (m_flags & (FLAG_SHADOW | FLAG_TRANSP | FLAG_PROFILE)) {
                    i = head->line;
                    mode = Mode::Recolour;
                }
                if (mode != Mode::Normal) {
                    // If line i is not in the ring the walk ends, and this same pass goes on in
                    // Normal mode. The coverage is copied, because Present may drop the entry once
                    // the lock is released.
                    CLyricRing::Entry* e = m_ring.Find(i);
                    if (!e)
                        mode = Mode::Normal;
                    else if (mode == Mode::Recolour)
                        recolour = e->coverage;
                    else
                        text = m_lyric.LineText(i);
                }
                if (mode == Mode::Normal && i >= 0 && i < n)
                    text = m_lyric.LineText(i);
            }
            // The copy lets the drawing run without the lock. Flags and wake event are cleared
            // together under it, so a setter that comes later sets both again and is not lost.
            look = m_active;
            m_flags = 0;
            ResetEvent(m_wake);
        }
        if (mode == Mode::Recolour) {
            // Both pictures start as the same coverage and are coloured in place, each with its
            // own table.
            LyricBitmap first = recolour, second = std::move(recolour);
            ColourLyricBitmap(first, m_firstTable, look);
            ColourLyricBitmap(second, m_secondTable, look);
            ++m_recolours;
            {
                std::lock_guard<std::recursive_mutex> present(m_presentLock);
                // Present may have dropped the line meanwhile; the result is then discarded.
                if (CLyricRing::Entry* e = m_ring.Find(i)) {
                    e->first = std::move(first);
                    e->second = std::move(second);
                    Refresh();
                }
            }
            ++i;
            timeout = 1;
            continue;
        }
        // With i at -1 there is nothing to draw and the worker sleeps; a blank lyric line is drawn
        // with a fixed text.
        if (text.empty()) {
            if (i == -1) {
                timeout = INFINITE;
                continue;
            }
            text = u"Music ...";
        }
        // A full ring skips the drawing and keeps i for later. Pushing happens on this thread
        // alone, so a slot seen free here is still free at Push, and moving i on skips no line.
        if (mode == Mode::Rerender || m_ring.Count() < CLyricRing::kSize) {
            LyricBitmap first, second, coverage;
            m_renderer->Render(text, look, m_firstTable, m_secondTable, &first, &second, &coverage);
            ++m_renders;
            std::lock_guard<std::recursive_mutex> present(m_presentLock);
            if (mode == Mode::Rerender) {
                if (CLyricRing::Entry* e = m_ring.Find(i)) {
                    e->first = std::move(first);
                    e->second = std::move(second);
                    e->coverage = std::move(coverage);
                    Refresh();
                }
            } else if (m_ring.Push(i, std::move(first), std::move(second), std::move(coverage))) {
                Refresh();
            }
            ++i;
        }
        // An endless wait does not stall the filling, because the room event stays set until the
        // ring is full or inactive. A walk through the ring has no event to drive it and needs the
        // short timeout.
        timeout = mode == Mode::Rerender ? 1 : INFINITE;
    }
    return 0;
}
