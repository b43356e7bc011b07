/*
 * Draws a timed lyric whose current line rises through the middle of the window, and lets the
 * listener drag it to another time. SetPlayTime turns a play time into a line index and a pixel
 * offset within that line; the frame timer advances the offset between line changes, and Paint
 * turns both back into positions. Lines are rendered into cached images, copied into a back buffer
 * that stays selected in m_memDC, and blitted from there. The cache is keyed by line number and
 * current flag alone, so a change of text, font, size or colours must empty it.
 */
#include "vireola/online/lyric_ctrl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/muldiv.h"

namespace {

constexpr int kLastLineMs = 60000;  // how long the last line stays current
constexpr COLORREF kDragMarkColor = RGB(0x6F, 0xDE, 0x6F);
// DT_NOPREFIX keeps an ampersand in a lyric from being taken as an underline mark.
constexpr UINT kLineFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;

// A 32-bit bitmap whose rows run from the top, and its bits; null when it cannot be made.
HBITMAP CreateTopDownBitmap(HDC dc, int width, int height, void** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // The negative height puts the top row first, so pixel (x, y) lies at y * width + x. The
    // cache, CopyLines and FadeEdges all index that way; 32-bit rows have no padding.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, bits, nullptr, 0);
    if (bitmap && !*bits) {
        DeleteObject(bitmap);
        bitmap = nullptr;
    }
    return bitmap;
}

int FontHeight(HFONT font) {
    LOGFONTW info{};
    if (!font || GetObjectW(font, sizeof info, &info) != sizeof info)
        return 12;
    // lfHeight is negative when it gives the character height and positive for the cell height;
    // -14 and 14 both yield 14.
    return std::abs(static_cast<int>(info.lfHeight));
}

}  // namespace

// The control does not own its font, neither this stock one nor one set by WM_SETFONT; whoever
// sets a font must keep it alive while it is in use here.
CLyricCtrl::CLyricCtrl() : m_font(static_cast<HFONT>(GetStockObject(SYSTEM_FONT))) {}

CLyricCtrl::~CLyricCtrl() {
    if (m_hWnd && ::IsWindow(m_hWnd))
        DestroyWindow();
    // The bitmap goes before the DC, since freeing it selects the old bitmap back into m_memDC.
    // After a normal OnDestroy both are gone already and nothing happens here.
    FreeBackBuffer();
    if (m_memDC)
        DeleteDC(m_memDC);
    m_memDC = nullptr;
}

// 3725 seconds split into 1, 2 and 5 and give "1:02:05"; 65 seconds give "1:05", without an hour
// part.
std::u16string CLyricCtrl::FormatTime(UINT seconds) {
    const auto h = static_cast<uint16_t>(seconds / 3600);
    const auto m = static_cast<uint16_t>((seconds - 3600u * h) / 60);
    const auto s = static_cast<uint16_t>(seconds - 3600u * h - 60u * m);
    char text[32];
    if (h)
        std::snprintf(text, sizeof text, "%d:%02d:%02d", h, m, s);
    else
        std::snprintf(text, sizeof text, "%d:%02d", m, s);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// ---- Messages ----

BOOL CLyricCtrl::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID) {
    if (dwMsgMapID != 0)
        return FALSE;
    lResult = 0;
    // Read as signed values: while the mouse is captured, positions above or left of the client
    // are negative.
    const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (uMsg) {
        case WM_CREATE:
            OnCreate();
            return TRUE;
        case WM_DESTROY:
            OnDestroy();
            return TRUE;
        case WM_TIMER:
            // Ticks are ignored during a drag, so the index and offset the drag is measured from
            // stay put.
            if (m_animTimerId && wParam == m_animTimerId && !m_bDragging)
                OnTimer();
            return TRUE;
        case WM_ERASEBKGND:
            // Reports the background as erased, because Paint fills it; erasing here as well would
            // flicker.
            lResult = 1;
            return TRUE;
        case WM_PAINT:
        case WM_PRINTCLIENT:
            // A print request brings its DC in wParam; an ordinary paint has none and goes through
            // BeginPaint, which also validates the window.
            if (wParam) {
                Paint(reinterpret_cast<HDC>(wParam));
            } else {
                PAINTSTRUCT ps{};
                HDC dc = ::BeginPaint(hWnd, &ps);
                if (dc)
                    Paint(dc);
                ::EndPaint(hWnd, &ps);
            }
            // Painting means showing: a timer stopped while hidden comes back.
            UpdateFrameTimer();
            return TRUE;
        case WM_SHOWWINDOW:
            // Hidden: no frames; shown: the paint that follows starts them again.
            if (!wParam)
                KillFrameTimer();
            return FALSE;
        case WM_SIZE:
            OnSize(static_cast<UINT>(wParam));
            return TRUE;
        case WM_LBUTTONDOWN:
            OnLButtonDown(pt);
            return TRUE;
        case WM_MOUSEMOVE:
            if (m_bDragEnabled && m_bDragging) {
                m_dragDistance = pt.y - m_dragStart.y;
                ::InvalidateRect(hWnd, nullptr, TRUE);
            }
            return TRUE;
        case WM_LBUTTONUP:
            OnLButtonUp(pt);
            return TRUE;
        case WM_CAPTURECHANGED:
            if (m_bDragEnabled && LineCount() > 0) {
                // lParam is the window that gains the capture. Losing it to another window, or
                // through ReleaseCapture, ends the drag here.
                m_bDragging = reinterpret_cast<HWND>(lParam) == hWnd;
                ::InvalidateRect(hWnd, nullptr, TRUE);
            }
            return FALSE;
        case WM_KEYDOWN:
            return OnKeyDown(static_cast<UINT>(wParam));
        case WM_MOUSEWHEEL:
            // Taken as handled, so the default procedure does not pass the wheel on to the parent.
            return TRUE;
        case WM_SETFONT: {
            HGDIOBJ font = reinterpret_cast<HGDIOBJ>(wParam);
            // Null or a handle of another kind leaves the current font in place.
            if (!font || GetObjectType(font) != OBJ_FONT)
                return TRUE;
            m_font = static_cast<HFONT>(font);
            // The cache key does not include the font, so lines drawn with the old one would
            // otherwise be found again.
            m_drawnLines.clear();
            if (m_memDC)
                SelectObject(m_memDC, m_font);
            m_fontHeight = FontHeight(m_font);
            if (lParam)
                ::InvalidateRect(hWnd, nullptr, TRUE);
            ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
            return TRUE;
        }
        case WM_GETFONT:
            lResult = reinterpret_cast<LRESULT>(m_font);
            return TRUE;
        case WM_SETTEXT:
            // The window text is visible only while there is no lyric. FALSE lets the default
            // procedure store the new text, which the repaint then reads.
            if (LineCount() == 0)
                ::InvalidateRect(hWnd, nullptr, TRUE);
            return FALSE;
        default:
            return FALSE;
    }
}

void CLyricCtrl::OnCreate() {
    m_fontHeight = FontHeight(m_font);
    HDC dc = ::GetDC(m_hWnd);
    m_memDC = CreateCompatibleDC(dc);
    ::ReleaseDC(m_hWnd, dc);
    if (m_memDC)
        m_oldFont = SelectObject(m_memDC, m_font);
    // Colours set before the window existed are applied now.
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CLyricCtrl::OnDestroy() {
    KillFrameTimer();
    m_bAnimating = FALSE;
    // Must precede DeleteDC, because it still selects into m_memDC.
    FreeBackBuffer();
    if (m_memDC) {
        if (m_oldFont)
            SelectObject(m_memDC, m_oldFont);
        DeleteDC(m_memDC);
    }
    m_memDC = nullptr;
    m_oldFont = nullptr;
}

void CLyricCtrl::OnSize(UINT type) {
    // A minimised window has no client area to place lines in.
    if (type == SIZE_MINIMIZED)
        return;
    if (LineCount() > 0)
        SetPlayTime(PlayingTime());
    else
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

// ---- Lyric and placement ----

int CLyricCtrl::PlayingTime() const {
    return m_timer ? m_timer->GetPlayingTime() : 0;
}

// The index must lie within 0..LineCount() - 1; it is not checked here.
int CLyricCtrl::LineTime(int index) const {
    return static_cast<int>(m_document.Lines()[static_cast<size_t>(index)].timeMs);
}

BOOL CLyricCtrl::LoadLyricText(const std::u16string& text) {
    // Emptied before parsing, since the new text reuses the same line numbers as keys.
    m_drawnLines.clear();
    if (!m_document.ParseLrcText(text)) {
        // A text that cannot be parsed leaves no lyric, and the timer call then stops the frames.
        // In LoadLyricFile, by contrast, a file that cannot be read leaves the shown lyric alone.
        m_document.Clear();
        UpdateFrameTimer();
        return FALSE;
    }
    SetPlayTime(PlayingTime());
    UpdateFrameTimer();
    return TRUE;
}

BOOL CLyricCtrl::LoadLyricFile(const std::u16string& path) {
    std::u16string text;
    if (!LoadLrcFile(text, path.c_str()))
        return FALSE;
    return LoadLyricText(text);
}

// Finds the line at time t and how far it has moved. With a pitch of 20 and a line running from
// 10000 to 14000 ms, t = 11000 gives an offset of 1000 * 20 / 4000 = 5 pixels. Before the first
// line the index is -1 and the span runs from 0 to that line's time, so the first line glides up
// to the middle.
void CLyricCtrl::SetPlayTime(int t) {
    const int count = LineCount();
    m_currentIndex = m_document.FindLineIndex(t);
    m_lineStart = m_currentIndex >= 0 ? LineTime(m_currentIndex) : 0;
    if (count > 0 && m_currentIndex == count - 1) {
        m_lineEnd = m_lineStart + kLastLineMs;
        if (t >= m_lineEnd) {
            // The last line is over: none is current; the change shows at the next repaint.
            m_lineEnd = m_lineStart;
            // One past the last line: ForEachShownLine then places the lines above the middle with
            // none highlighted. The empty span set above sends each tick back to SetPlayTime, so a
            // jump back in the song is noticed.
            m_currentIndex = count;
            return;
        }
    } else {
        m_lineEnd = count > 0 ? LineTime(m_currentIndex + 1) : 0;
    }
    if (m_lineEnd > m_lineStart) {
        m_pitch = std::max(1, m_fontHeight + m_lineSpacing);
        m_scrollOffset = MulDiv(t - m_lineStart, m_pitch, m_lineEnd - m_lineStart);
    } else {
        // Without a lyric, or between two lines with the same time, the span is empty and cannot
        // be divided by.
        m_pitch = 1;
        m_scrollOffset = 0;
    }
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

// ---- Animation ----

void CLyricCtrl::StartAnimation() {
    m_bDragging = FALSE;
    if (!m_bAnimating) {
        m_dragDistance = 0;
        m_lastTickTime = m_lineStart;
        m_bAnimating = TRUE;
    }
    UpdateFrameTimer();
}

void CLyricCtrl::StopAnimation(BOOL reset) {
    // Cleared as well as the timer, or the next paint would start the frames again.
    m_bAnimating = FALSE;
    KillFrameTimer();
    if (reset) {
        m_currentIndex = -1;
        m_lineStart = m_lineEnd = m_pitch = m_scrollOffset = 0;
    }
}

// Brings the timer in line with the state and may be called at will, as each paint does. A running
// timer is left alone, because setting it again would restart its interval and frequent paints
// could hold back the ticks.
void CLyricCtrl::UpdateFrameTimer() {
    const bool run = m_bAnimating && LineCount() > 0 && m_hWnd && ::IsWindowVisible(m_hWnd);
    if (run && !m_animTimerId)
        m_animTimerId = ::SetTimer(m_hWnd, kAnimTimerId, m_animPeriod, nullptr);
    else if (!run)
        KillFrameTimer();
}

void CLyricCtrl::KillFrameTimer() {
    if (m_animTimerId && m_hWnd)
        ::KillTimer(m_hWnd, m_animTimerId);
    m_animTimerId = 0;
}

// Advances the offset within the current line; a time outside the line's span goes to SetPlayTime,
// which finds the line anew and repaints.
void CLyricCtrl::OnTimer() {
    if (!::IsWindowVisible(m_hWnd)) {
        KillFrameTimer();
        return;
    }
    const int t = PlayingTime();
    m_lastTickTime = t;
    if (t < m_lineStart || t >= m_lineEnd || m_lineEnd <= m_lineStart || m_pitch <= 0) {
        SetPlayTime(t);
        return;
    }
    const int n = MulDiv(t - m_lineStart, m_pitch, m_lineEnd - m_lineStart);
    const int d = n - m_scrollOffset;
    if (d < 0) {
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        const int cy = (client.top + client.bottom) / 2;
        const RECT band{client.left, cy - m_scrollOffset - m_pitch, client.right,
                        cy - m_scrollOffset + 2 * m_pitch};
        ::InvalidateRect(m_hWnd, &band, FALSE);
    } else if (d > 0 && m_scrollOffset + d < m_pitch) {
        m_scrollOffset += d;
        // A step moves the lines' ink only: the columns beside it keep their background.
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        const RECT inked = InkedColumns(client);
        if (inked.right > inked.left)
            ::InvalidateRect(m_hWnd, &inked, FALSE);
    }
    // d == 0: nothing moved, nothing to draw; a full pitch: the next line takes over at its time.
}

// ---- Colours ----

void CLyricCtrl::SetColors(COLORREF normal, COLORREF highlight, COLORREF background) {
    // Unchanged colours cost no repaint. The cache needs no clearing here, since DrawnLine
    // compares the colours itself.
    if (normal == m_normalColor && highlight == m_highlightColor && background == m_backgroundColor)
        return;
    m_normalColor = normal;
    m_highlightColor = highlight;
    m_backgroundColor = background;
    if (!m_hWnd)
        return;
    if (m_memDC && GetDeviceCaps(m_memDC, BITSPIXEL) * GetDeviceCaps(m_memDC, PLANES) < 24) {
        // The background the device can show, so that fading to it leaves no seam.
        HBITMAP probe = CreateCompatibleBitmap(m_memDC, 8, 8);
        HGDIOBJ old = SelectObject(m_memDC, probe);
        SetPixel(m_memDC, 0, 0, m_backgroundColor);
        m_backgroundColor = GetPixel(m_memDC, 0, 0);
        SelectObject(m_memDC, old);
        DeleteObject(probe);
    }
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

// ---- Painting ----

bool CLyricCtrl::EnsureBackBuffer(int w, int h) {
    if (m_backBitmap && m_backSize.cx == w && m_backSize.cy == h)
        return true;
    FreeBackBuffer();
    void* bits = nullptr;
    m_backBitmap = CreateTopDownBitmap(m_memDC, w, h, &bits);
    if (!m_backBitmap) {
        FreeBackBuffer();
        return false;
    }
    m_oldBitmap = SelectObject(m_memDC, m_backBitmap);
    m_backBits = static_cast<BYTE*>(bits);
    m_backSize = SIZE{w, h};
    return true;
}

void CLyricCtrl::FreeBackBuffer() {
    if (m_backBitmap) {
        // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back
        // first.
        SelectObject(m_memDC, m_oldBitmap);
        DeleteObject(m_backBitmap);
    }
    m_backBitmap = nullptr;
    m_oldBitmap = nullptr;
    m_backBits = nullptr;
    m_backSize = SIZE{};
}

// Draws the clip box into a back buffer of the client's size, kept from paint to paint, and copies it
// in one block.
void CLyricCtrl::Paint(HDC dc) {
    RECT box{}, client{}, clip{};
    GetClipBox(dc, &box);
    ::GetClientRect(m_hWnd, &client);
    // A printing DC may clip wider than the client; the back buffer holds only the client.
    if (!IntersectRect(&clip, &box, &client) || !m_memDC)
        return;
    const int w = clip.right - clip.left, h = clip.bottom - clip.top;
    // Done before SaveDC: were the new bitmap selected after it, RestoreDC would put the old one
    // back.
    const bool buffered = EnsureBackBuffer(client.right - client.left, client.bottom - client.top);
    HDC target = buffered ? m_memDC : dc;
    // m_memDC lives from paint to paint and IntersectClipRect can only shrink a region, so without
    // save and restore each paint would be confined to the clips of those before it.
    const int saved = SaveDC(target);
    IntersectClipRect(target, clip.left, clip.top, clip.right, clip.bottom);
    SelectObject(target, m_font);

    SetBkColor(target, m_backgroundColor);
    const bool copied = LineCount() > 0 && buffered;  // the lines bring their background
    if (!copied)
        ExtTextOutW(target, 0, 0, ETO_OPAQUE, &clip, u"", 0, nullptr);
    SetBkMode(target, TRANSPARENT);
    if (copied) {
        CopyLines(client, clip);
        // A divisor of 0 turns the fade off and must not reach the division in FadeEdges.
        if (m_fadeDivisor != 0)
            FadeEdges(m_backBits, client, clip);
    } else if (LineCount() > 0) {
        DrawLines(target, client, clip);
    } else {
        const int length = ::GetWindowTextLengthW(m_hWnd);
        // One more character for the terminating zero, which the resize then removes.
        std::u16string text(static_cast<size_t>(length) + 1, u'\0');
        ::GetWindowTextW(m_hWnd, text.data(), length + 1);
        text.resize(static_cast<size_t>(length));
        SetTextColor(target, m_normalColor);
        RECT rc = client;
        DrawTextW(target, text.c_str(), -1, &rc, kLineFormat);
    }
    // Drawn after the fade, so that the mark and its time keep their full colour.
    if (m_bDragging)
        DrawDragMark(target, client);
    RestoreDC(target, saved);
    if (buffered)
        BitBlt(dc, clip.left, clip.top, w, h, m_memDC, clip.left, clip.top, SRCCOPY);
}

// Calls f(line, top, current) for the current line, then upwards, then downwards until the clip is
// left. With the middle at 100, an offset of 5 and a pitch of 20, the current line starts at 95,
// the one before at 75 and the next at 115. The current line is passed on even when it lies
// outside the clip, so f must clip for itself.
template <class F>
void CLyricCtrl::ForEachShownLine(const RECT& client, const RECT& clip, F&& f) const {
    int index = m_currentIndex, offset = m_scrollOffset;
    if (m_bDragging)
        PixelToLine(&index, &offset);
    const int count = LineCount();
    const int p = m_fontHeight + m_lineSpacing;
    const int cy = (client.top + client.bottom) / 2;
    const int top = cy - offset;
    if (index >= 0 && index < count)
        f(index, top, true);
    for (int i = std::min(index, count) - 1, slot = top - p; i >= 0 && slot + p > clip.top; --i, slot -= p)
        f(i, slot, false);
    for (int i = std::max(index, -1) + 1, slot = top + p; i < count && slot < clip.bottom; ++i, slot += p)
        f(i, slot, false);
}

// The way without a back buffer: text goes directly to the DC, with neither cache nor fade, onto a
// background Paint has filled already.
void CLyricCtrl::DrawLines(HDC dc, const RECT& client, const RECT& clip) {
    const int p = m_fontHeight + m_lineSpacing;
    ForEachShownLine(client, clip, [&](int line, int top, bool current) {
        RECT slot{client.left, top, client.right, top + p};
        SetTextColor(dc, current ? m_highlightColor : m_normalColor);
        DrawTextW(dc, m_document.Lines()[static_cast<size_t>(line)].text.c_str(), -1, &slot, kLineFormat);
    });
}

// Returns the image of a line, rendering it if it is not cached. The reference points into the
// cache, so use it before the next call, which may remove that entry.
const CLyricCtrl::DrawnLineImage& CLyricCtrl::DrawnLine(int line, bool current, int width, int height) {
    const COLORREF colours[3] = {m_normalColor, m_highlightColor, m_backgroundColor};
    if (m_drawnSize.cx != width || m_drawnSize.cy != height ||
        !std::equal(colours, colours + 3, m_drawnColours)) {
        m_drawnLines.clear();
        m_drawnSize = SIZE{width, height};
        std::copy(colours, colours + 3, m_drawnColours);
    }
    // A line has two images, one in the normal and one in the highlight colour, hence the flag in
    // the key.
    const DrawnLineKey key{line, current};
    for (auto& [k, drawn] : m_drawnLines)
        if (k == key) {
            drawn.used = ++m_drawnUses;
            return drawn;
        }
    // The line used longest ago goes first (a line that was current is not again as it scrolls on):
    // the lines of a frame, and those a step brings in, stay.
    const size_t keep = static_cast<size_t>(m_backSize.cy / std::max(1, height)) + 6;
    if (m_drawnLines.size() >= keep) {
        const auto oldest = std::min_element(m_drawnLines.begin(), m_drawnLines.end(),
                                             [](auto& a, auto& b) { return a.second.used < b.second.used; });
        m_drawnLines.erase(oldest);
    }
    DrawnLineImage drawn;
    drawn.used = ++m_drawnUses;
    ++m_linesDrawn;
    void* bits = nullptr;
    // A DC of its own, so that the back buffer selected into m_memDC is not disturbed.
    HDC dc = CreateCompatibleDC(m_memDC);
    HBITMAP bitmap = dc ? CreateTopDownBitmap(dc, width, height, &bits) : nullptr;
    if (bitmap) {
        HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
        HGDIOBJ oldFont = SelectObject(dc, m_font);
        RECT slot{0, 0, width, height};
        SetBkColor(dc, m_backgroundColor);
        ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &slot, u"", 0, nullptr);
        const auto* pixels = static_cast<const uint32_t*>(bits);
        // Read from the bitmap before any text is drawn. m_backgroundColor would not do for the
        // comparison: a COLORREF has red in its lowest byte, a bitmap pixel blue.
        drawn.background = pixels[0];
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, current ? m_highlightColor : m_normalColor);
        DrawTextW(dc, m_document.Lines()[static_cast<size_t>(line)].text.c_str(), -1, &slot, kLineFormat);
        const uint32_t background = drawn.background;
        // Finds the columns that hold text. The range only widens, so each row is searched just
        // outside it: once a row of 300 pixels has ink from 120 to 180, later rows look at 0..119
        // and 181..299. inkRight is one past the last inked column.
        drawn.inkLeft = width;
        for (int y = 0; y < height; ++y) {
            const uint32_t* row = pixels + static_cast<size_t>(y) * width;
            for (int x = 0; x < drawn.inkLeft; ++x)
                if (row[x] != background) {
                    drawn.inkLeft = x;
                    break;
                }
            for (int x = width - 1; x >= drawn.inkRight; --x)
                if (row[x] != background) {
                    drawn.inkRight = x + 1;
                    break;
                }
        }
        // A blank line ends with inkLeft at the full width; both are set to 0 so that the width
        // below is 0, not negative.
        if (drawn.inkRight <= drawn.inkLeft)
            drawn.inkLeft = drawn.inkRight = 0;
        // Only the inked columns are kept: the rest is background, filled in as the line is copied.
        const int inkWidth = drawn.inkRight - drawn.inkLeft;
        // Rows are packed at inkWidth pixels each, not at the width of the line; CopyLines relies
        // on this.
        drawn.ink.resize(static_cast<size_t>(inkWidth) * static_cast<size_t>(height));
        for (int y = 0; y < height && inkWidth > 0; ++y)
            std::memcpy(drawn.ink.data() + static_cast<size_t>(y) * inkWidth,
                        pixels + static_cast<size_t>(y) * width + drawn.inkLeft,
                        static_cast<size_t>(inkWidth) * sizeof(uint32_t));
        // The font and the bitmap must leave the DC before the bitmap is deleted below.
        SelectObject(dc, oldFont);
        SelectObject(dc, oldBitmap);
    }
    if (bitmap)
        DeleteObject(bitmap);
    if (dc)
        DeleteDC(dc);
    m_drawnLines.emplace_back(key, std::move(drawn));
    return m_drawnLines.back().second;
}

// Gives the columns a scroll step can change: the union of the ink of the lines in view. Ink at
// 120..180 and 90..210 gives 90..210. Without a back buffer of the client's size it answers with
// the whole client, and without any ink with an empty rectangle.
RECT CLyricCtrl::InkedColumns(const RECT& client) {
    const int p = m_fontHeight + m_lineSpacing;
    const int width = client.right - client.left;
    if (p <= 0 || !m_memDC || !m_backBits || m_backSize.cx != width ||
        m_backSize.cy != client.bottom - client.top)
        return client;
    // One line more at each end, because a step is shorter than a line and may bring a neighbour
    // into view.
    const RECT reach{client.left, client.top - p, client.right, client.bottom + p};
    int left = width, right = 0;
    ForEachShownLine(client, reach, [&](int line, int, bool current) {
        const DrawnLineImage& drawn = DrawnLine(line, current, width, p);
        if (drawn.inkRight > drawn.inkLeft) {
            left = std::min(left, drawn.inkLeft);
            right = std::max(right, drawn.inkRight);
        }
    });
    if (right <= left)
        return RECT{client.left, client.top, client.left, client.bottom};
    return RECT{client.left + left, client.top, client.left + right, client.bottom};
}

// Writes the cached lines straight into the back buffer's bits, then fills what they leave
// uncovered. It relies on Paint having set the background colour of m_memDC, which the fill at the
// end uses.
void CLyricCtrl::CopyLines(const RECT& client, const RECT& clip) {
    const int p = m_fontHeight + m_lineSpacing;
    const int width = m_backSize.cx;
    if (p <= 0 || width <= 0)
        return;
    // The rows the lines cover, one span: the slots meet one another.
    int coverTop = clip.bottom, coverBottom = clip.bottom;
    bool any = false;
    ForEachShownLine(client, clip, [&](int line, int top, bool current) {
        const DrawnLineImage& drawn = DrawnLine(line, current, width, p);
        const int y0 = std::max({top, static_cast<int>(clip.top), 0});
        const int y1 = std::min({top + p, static_cast<int>(clip.bottom), static_cast<int>(m_backSize.cy)});
        const int x0 = std::max(static_cast<int>(clip.left), 0),
                  x1 = std::min(static_cast<int>(clip.right), width);
        // The inked columns inside the clip come from the line; those beside them are background.
        const int a = std::clamp(drawn.inkLeft, x0, std::max(x0, x1)),
                  b = std::clamp(drawn.inkRight, a, std::max(a, x1));
        const int inkWidth = drawn.inkRight - drawn.inkLeft;
        // Rows of the image count from the line's own top, so a line cut off by the clip starts at
        // row y0 - top.
        for (int y = y0; y < y1 && x0 < x1; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(m_backBits) + static_cast<size_t>(y) * width;
            std::fill(row + x0, row + a, drawn.background);
            if (a < b)
                std::memcpy(row + a,
                            drawn.ink.data() + static_cast<size_t>(y - top) * inkWidth + (a - drawn.inkLeft),
                            static_cast<size_t>(b - a) * sizeof(uint32_t));
            std::fill(row + b, row + x1, drawn.background);
        }
        if (y0 < y1) {
            // The first line copied sets the span and later ones widen it. If none is copied, both
            // ends stay at the clip's bottom and the first gap is the whole clip.
            coverTop = any ? std::min(coverTop, y0) : y0;
            coverBottom = any ? std::max(coverBottom, y1) : y1;
            any = true;
        }
    });
    const RECT gaps[2] = {{clip.left, clip.top, clip.right, coverTop},
                          {clip.left, coverBottom, clip.right, clip.bottom}};
    for (const RECT& gap : gaps)
        if (gap.bottom > gap.top)
            ExtTextOutW(m_memDC, 0, 0, ETO_OPAQUE, &gap, u"", 0, nullptr);
}

// Blends the rows near the top and bottom towards the background. For a client 200 high and a
// divisor of 5 the band is 40 rows; row 10 gets weight 10 * 256 / 40 = 64, a quarter of the line's
// colour. It must follow CopyLines on the same clip, because rows faded twice would lose more
// colour.
void CLyricCtrl::FadeEdges(BYTE* bits, const RECT& client, const RECT& clip) {
    const int band = (client.bottom - client.top) / m_fadeDivisor;
    if (band <= 0 || client.right - client.left <= 0)
        return;
    // In the order of the bitmap's bytes: blue, green, red.
    const BYTE bg[3] = {GetBValue(m_backgroundColor), GetGValue(m_backgroundColor),
                        GetRValue(m_backgroundColor)};
    const int stride = m_backSize.cx;
    const auto fadeRow = [&](int y, int a) {
        BYTE* pixel =
            bits +
            (static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(clip.left)) * 4;
        for (int x = clip.left; x < clip.right; ++x, pixel += 4) {
            // Blending the background with itself changes nothing, so these pixels, often the
            // larger part, are skipped.
            if (pixel[0] == bg[0] && pixel[1] == bg[1] && pixel[2] == bg[2])
                continue;
            for (int c = 0; c < 3; ++c)
                pixel[c] = static_cast<BYTE>((pixel[c] * a + bg[c] * (256 - a)) / 256);
        }
    };
    for (int y = std::min(client.top + band, clip.bottom - 1); y >= clip.top; --y)
        fadeRow(y, ((y - client.top) * 256) / band);
    for (int y = clip.bottom - 1; y >= std::max(client.bottom - band - 1, static_cast<int>(clip.top)); --y)
        fadeRow(y, ((client.bottom - 1 - y) * 256) / band);
}

// ---- Dragging ----

void CLyricCtrl::PixelToLine(int* index, int* offset) const {
    const int p = std::max(1, m_fontHeight + m_lineSpacing);
    const int q = m_dragDistance / p, r = m_dragDistance % p;
    int i = m_currentIndex - q, o = m_scrollOffset - r;
    if (o <= 0) {
        o += p;
        i -= 1;
    } else if (o >= p) {
        o -= p;
        i += 1;
    }
    const int count = LineCount();
    // A drag beyond either end stops at the start of the first line or the end of the last.
    if (i < 0) {
        i = 0;
        o = 0;
    } else if (i > count - 1) {
        i = count - 1;
        o = p;
    }
    *index = i;
    *offset = o;
}

// The reverse of SetPlayTime: an offset of 15 out of 20 in a line from 10000 to 14000 ms gives
// 13000. The last line has no successor and counts as kLastLineMs long. FALSE when there is no
// line to point at.
BOOL CLyricCtrl::TimeFromDrag(int* time) const {
    int index = 0, offset = 0;
    PixelToLine(&index, &offset);
    const int count = LineCount();
    if (index < 0 || index >= count)
        return FALSE;
    const int p = std::max(1, m_fontHeight + m_lineSpacing);
    const int start = LineTime(index);
    const int end = index + 1 < count ? LineTime(index + 1) : start + kLastLineMs;
    int t = start;
    if (end > start)
        t += MulDiv(offset, std::max(end - start, 1), p);
    *time = std::max(t, 0);
    return TRUE;
}

// Leaves the text colour and background mode changed; Paint calls it between SaveDC and RestoreDC,
// which undoes that.
void CLyricCtrl::DrawDragMark(HDC dc, const RECT& client) {
    const int cy = (client.top + client.bottom) / 2;
    HPEN pen = CreatePen(PS_SOLID, 1, kDragMarkColor);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, client.left + 1, cy, nullptr);
    LineTo(dc, client.right - 1, cy);
    for (int x : {static_cast<int>(client.left) + 1, static_cast<int>(client.right) - 1}) {
        MoveToEx(dc, x, cy - 4, nullptr);
        LineTo(dc, x, cy + 4);
    }
    // The pen must be out of the DC before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
    int time = 0;
    if (!TimeFromDrag(&time))
        return;
    SetTextColor(dc, kDragMarkColor);
    SetBkMode(dc, TRANSPARENT);
    RECT rc{client.left + 1, cy + 1, client.right - 1, client.bottom};
    DrawTextW(dc, FormatTime(static_cast<UINT>(time / 1000)).c_str(), -1, &rc,
              DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
}

void CLyricCtrl::OnLButtonDown(POINT pt) {
    // A lyric of a single line offers nothing to drag to.
    if (!m_bDragEnabled || LineCount() <= 1)
        return;
    m_bDragging = TRUE;
    m_dragStart = pt;
    ::SetCapture(m_hWnd);
    ::SetFocus(m_hWnd);
}

void CLyricCtrl::OnLButtonUp(POINT pt) {
    if (!m_bDragEnabled || !m_bDragging)
        return;
    // Taken from the release point, which may differ from the last reported move.
    m_dragDistance = pt.y - m_dragStart.y;
    BOOL sought = FALSE;
    int time = 0;
    // The time is worked out before the distance is reset below, because PixelToLine reads it. A
    // click without movement seeks nowhere.
    if (m_dragDistance != 0 && m_timer && TimeFromDrag(&time))
        sought = m_timer->SetPlayingTime(time);
    m_bDragging = FALSE;
    m_dragDistance = 0;
    if (sought)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
    // Releasing sends WM_CAPTURECHANGED, which repaints; if the time source refused the seek, the
    // lyric is shown again at its place before the drag.
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
}

// Escape gives up a drag without seeking: releasing the capture clears m_bDragging through
// WM_CAPTURECHANGED.
BOOL CLyricCtrl::OnKeyDown(UINT vk) {
    if (vk == VK_ESCAPE && m_bDragging) {
        ::ReleaseCapture();
        m_dragDistance = 0;
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
        return TRUE;
    }
    int target = m_currentIndex;
    if (vk == VK_UP)
        target = m_currentIndex - 1;
    else if (vk == VK_DOWN)
        target = m_currentIndex + 1;
    if (target != m_currentIndex && target >= 0 && target < LineCount() && m_timer)
        m_timer->SetPlayingTime(LineTime(target));
    return FALSE;
}
