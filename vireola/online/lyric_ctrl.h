// CLyricCtrl: the in-window lyric, a native child window that shows the lines of an LRC lyric around
// the play time: the current line highlighted in the middle, earlier lines above and later ones below,
// scrolling smoothly upward as the song plays, the top and bottom eighths faded into the background.
// Dragging the text shows a seek mark with the time it points at and asks the timer to seek there on
// release; Up and Down ask for the neighbouring line. Without a lyric it shows its window text.
//
// Its frame timer runs only while it scrolls: while the animation is on, a lyric with lines is loaded
// and the window is visible. A tick that finds the window hidden stops the timer, and the next paint
// or showing starts it again.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/lrc_document.h"
#include "platform/atl/atlwin.h"
#include "platform/ui/wingdi.h"

// The play-time source of the lyric control, borrowed (it outlives the control).
class ILyricTimer {
public:
    // The play position in ms.
    virtual int GetPlayingTime() = 0;
    // A seek request; non-zero when it was carried out.
    virtual BOOL SetPlayingTime(int ms) = 0;

protected:
    ~ILyricTimer() = default;
};

class CLyricCtrl
    : public ATL::CWindowImpl<CLyricCtrl, ATL::CWindow,
                              ATL::CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0>> {
public:
    DECLARE_WND_CLASS_EX(u"LyricCtrl", CS_OWNDC, -1)

    enum { kAnimTimerId = 123 };

    CLyricCtrl();
    ~CLyricCtrl();

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override;

    // Without a timer the time is 0 and nothing seeks.
    void SetLyricTimer(ILyricTimer* timer) { m_timer = timer; }
    void SetColors(COLORREF normal, COLORREF highlight, COLORREF background);
    // Parses the text (or the file's text) as LRC and places it at the timer's time. FALSE when the
    // file cannot be read (the lyric shown stays) or the text has no timed line (the lyric is
    // emptied; the window text shows at the next paint).
    BOOL LoadLyricText(const std::u16string& text);
    BOOL LoadLyricFile(const std::u16string& path);
    // Places the lyric for the time and repaints.
    void SetPlayTime(int ms);
    void StartAnimation();
    // Stops the frame timer; with reset, the placement goes back before the first line.
    void StopAnimation(BOOL reset);
    // Whether the animation is on (between StartAnimation and StopAnimation).
    BOOL IsAnimating() const { return m_bAnimating; }
    // Whether the frame timer runs now.
    BOOL IsTimerRunning() const { return m_animTimerId != 0; }

    int CurrentIndex() const { return m_currentIndex; }
    // How many times a line was laid out and drawn (a scrolling lyric draws each line once per look).
    uint64_t LinesDrawn() const { return m_linesDrawn; }
    int ScrollOffset() const { return m_scrollOffset; }
    int Pitch() const { return m_pitch; }
    int LineCount() const { return static_cast<int>(m_document.Lines().size()); }
    const CLrcDocument& Document() const { return m_document; }
    COLORREF NormalColor() const { return m_normalColor; }
    COLORREF HighlightColor() const { return m_highlightColor; }
    COLORREF BackgroundColor() const { return m_backgroundColor; }
    HFONT Font() const { return m_font; }
    BOOL IsDragging() const { return m_bDragging; }

    // "h:mm:ss", or "m:ss" under an hour.
    static std::u16string FormatTime(UINT seconds);

private:
    void OnCreate();
    void OnDestroy();
    void OnTimer();
    void OnSize(UINT type);
    void OnLButtonDown(POINT pt);
    void OnLButtonUp(POINT pt);
    BOOL OnKeyDown(UINT vk);
    void Paint(HDC dc);
    // The back buffer of the client's size (selected into memDC); false when it cannot be made.
    bool EnsureBackBuffer(int w, int h);
    void FreeBackBuffer();
    // Calls f(line, slotTop, current) for each line whose slot (one pitch high) meets the clip.
    template <class F>
    void ForEachShownLine(const RECT& client, const RECT& clip, F&& f) const;
    void DrawLines(HDC dc, const RECT& client, const RECT& clip);
    // The shown lines into the back buffer from lines drawn earlier; the rows of the clip that no
    // line covers get the background.
    void CopyLines(const RECT& client, const RECT& clip);
    struct DrawnLineImage;
    const DrawnLineImage& DrawnLine(int line, bool current, int width, int height);
    // The client's columns that the shown lines ink, one pitch beyond either edge included (the lines
    // a step of the scroll brings in or takes out): the rest is background that a step leaves as it
    // is. The whole client when the lines are not drawn for its size yet.
    RECT InkedColumns(const RECT& client);
    void FadeEdges(BYTE* bits, const RECT& client, const RECT& clip);
    void DrawDragMark(HDC dc, const RECT& client);
    // The line and offset the drag shows.
    void PixelToLine(int* index, int* offset) const;
    BOOL TimeFromDrag(int* time) const;
    int LineTime(int index) const;
    int PlayingTime() const;
    // Starts the frame timer when it should run (animating, lines, visible) and stops it otherwise.
    void UpdateFrameTimer();
    void KillFrameTimer();

    int m_lineSpacing = 20;
    int m_fadeDivisor = 8;
    COLORREF m_normalColor = 0xC0C0C0;
    COLORREF m_highlightColor = 0x00FF00;
    COLORREF m_backgroundColor = 0x000000;
    int m_fontHeight = 12;
    int m_currentIndex = -1;
    int m_lineStart = 0, m_lineEnd = 0;
    int m_lastTickTime = 0;
    int m_pitch = 0;
    int m_scrollOffset = 0;
    UINT_PTR m_animTimerId = 0;
    UINT m_animPeriod = 50;
    BOOL m_bAnimating = FALSE;
    BOOL m_bDragEnabled = TRUE;
    BOOL m_bDragging = FALSE;
    int m_dragDistance = 0;
    POINT m_dragStart{};
    HDC m_memDC = nullptr;
    HFONT m_font = nullptr;
    HGDIOBJ m_oldFont = nullptr;
    HBITMAP m_backBitmap = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;
    BYTE* m_backBits = nullptr;
    SIZE m_backSize{};
    CLrcDocument m_document;
    ILyricTimer* m_timer = nullptr;

    // Lines drawn once over the background, each a slot of the client's width and one pitch, of which
    // the inked columns are kept: a scrolling lyric copies them at each frame instead of laying out
    // its text again. They hold for one size, font and set of colours.
    struct DrawnLineKey {
        int line;
        bool current;
        bool operator==(const DrawnLineKey&) const = default;
    };
    struct DrawnLineImage {
        std::vector<uint32_t> ink;      // the inked columns of each row
        uint32_t background = 0;        // every other pixel
        int inkLeft = 0, inkRight = 0;  // the columns that are not background (none when equal)
        uint64_t used = 0;              // when it was last asked for
    };
    std::vector<std::pair<DrawnLineKey, DrawnLineImage>> m_drawnLines;
    SIZE m_drawnSize{};
    uint64_t m_drawnUses = 0;
    uint64_t m_linesDrawn = 0;
    COLORREF m_drawnColours[3] = {};
};
