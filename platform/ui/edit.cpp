// The built-in "EDIT" class: single and multi-line text entry with caret, selection, word moves,
// one-level undo, clipboard, limits and the parent notifications of the system control.
#include <cairo.h>

#include <algorithm>
#include <memory>

#include "platform/ui/controls_internal.h"
#include "platform/ui/text_layout.h"
#include "platform/ui/ui_cairo.h"

namespace vireola::ui {
namespace {

constexpr UINT_PTR kBlinkTimer = 1;
constexpr UINT kBlinkMs = 530;
// Counted in UTF-16 units, so a surrogate pair uses two, and so does a typed line break, which is
// stored as CR LF.
constexpr size_t kDefaultLimit = 32767;
constexpr size_t kLargestLimit = 0x7FFFFFFE;
constexpr char16_t kDefaultMask = 0x25CF;  // black circle

// Type marks typed characters, whose undo steps merge into one; Other marks deletions, pastes and
// replacements, which do not merge; None, set by caret moves and undo, ends a run of typing.
enum class Op { None, Type, Other };

// State of one control. anchor and caret are UTF-16 indexes into text: the anchor is the fixed end
// of the selection and the caret the moving one, so either may be the larger, and equal values
// mean no selection. Code that changes text must also set layoutDirty, or caret places, hit tests
// and painting go by the old text.
struct Edit {
    HWND hwnd = nullptr;
    std::u16string text;
    size_t anchor = 0;
    size_t caret = 0;
    size_t limit = kDefaultLimit;
    HFONT font = nullptr;
    bool modified = false;
    char16_t mask = kDefaultMask;
    // First half of a surrogate pair, held until its second half arrives; 0 when none is waiting.
    char16_t pendingHigh = 0;
    // One level of undo: the text and selection before the last change.
    bool canUndo = false;
    std::u16string undoText;
    size_t undoAnchor = 0;
    size_t undoCaret = 0;
    Op lastOp = Op::None;
    int scrollX = 0;
    int scrollY = 0;
    // Horizontal position in the layout that vertical moves aim for; -1 means that the next one
    // takes it afresh from the caret.
    int desiredX = -1;
    bool focused = false;
    bool caretOn = false;
    bool selecting = false;
    TextLayout layout;
    bool layoutDirty = true;

    void Created(const CREATESTRUCTW& cs) {
        // The creation name can be a resource ordinal packed into the pointer, which must not be
        // read as a string.
        if (cs.lpszName && !IS_INTRESOURCE(cs.lpszName))
            text = cs.lpszName;
    }
    DWORD Style() const { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }
    bool Multi() const { return Style() & ES_MULTILINE; }
    // A multi-line control ignores ES_PASSWORD, so its text is neither masked nor barred from
    // copying.
    bool Password() const { return !Multi() && (Style() & ES_PASSWORD); }
    bool ReadOnly() const { return Style() & ES_READONLY; }
    size_t SelMin() const { return std::min(anchor, caret); }
    size_t SelMax() const { return std::max(anchor, caret); }
};

bool IsDelimiter(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}
bool IsHigh(char16_t c) {
    return c >= 0xD800 && c < 0xDC00;
}
bool IsLow(char16_t c) {
    return c >= 0xDC00 && c < 0xE000;
}

// Caret stops never split a surrogate pair or a CR LF pair.
size_t NextStop(const std::u16string& t, size_t i) {
    if (i >= t.size())
        return t.size();
    // In the text a, CR, LF, b, index 1 goes to 3, past the whole line break.
    if (i + 1 < t.size() && ((t[i] == u'\r' && t[i + 1] == u'\n') || (IsHigh(t[i]) && IsLow(t[i + 1]))))
        return i + 2;
    return i + 1;
}
size_t PrevStop(const std::u16string& t, size_t i) {
    if (i == 0)
        return 0;
    if (i >= 2 && ((t[i - 2] == u'\r' && t[i - 1] == u'\n') || (IsHigh(t[i - 2]) && IsLow(t[i - 1]))))
        return i - 2;
    return i - 1;
}
size_t Snap(const std::u16string& t, size_t i) {
    // Clamps first, then steps back out of a pair: in a, CR, LF, b an index of 2 becomes 1 and an
    // index of 9 becomes 4.
    i = std::min(i, t.size());
    if (i > 0 && i < t.size() && ((t[i - 1] == u'\r' && t[i] == u'\n') || (IsHigh(t[i - 1]) && IsLow(t[i]))))
        --i;
    return i;
}
size_t WordRight(const std::u16string& t, size_t i) {
    // Skips the rest of the current word, then the blanks after it, to stop at the start of the
    // next word: with two letters, two spaces and two letters, 0 goes to 4. On a blank only the
    // second loop moves.
    while (i < t.size() && !IsDelimiter(t[i]))
        ++i;
    while (i < t.size() && IsDelimiter(t[i]))
        ++i;
    return i;
}
size_t WordLeft(const std::u16string& t, size_t i) {
    // The blanks come first here, so that the stop is again the start of a word: in the same text,
    // 4 goes back over the spaces to 2 and over the letters to 0.
    while (i > 0 && IsDelimiter(t[i - 1]))
        --i;
    while (i > 0 && !IsDelimiter(t[i - 1]))
        --i;
    return i;
}

RECT FormatRect(Edit* e) {
    RECT rc;
    GetClientRect(e->hwnd, &rc);
    rc.left += 1;
    // One pixel stays free at either side. The right edge never falls below the left, so a very
    // narrow control gives width 0 and not a negative one.
    rc.right = std::max(rc.left, rc.right - 1);
    return rc;
}

// Rebuilds the layout only when it is marked dirty, so it has to be called before reading
// positions or sizes from the layout. Text, font, mask and client size all feed it, and a change
// to one of them must set layoutDirty.
void EnsureLayout(Edit* e) {
    if (!e->layoutDirty)
        return;
    e->layoutDirty = false;
    DWORD style = e->Style();
    RECT rc = FormatRect(e);
    bool wrap = e->Multi() && !(style & ES_AUTOHSCROLL);
    int align = (style & ES_RIGHT) ? 2 : (style & ES_CENTER) ? 1 : 0;
    // A width of 0 stands for no wrapping, so a wrapping control passes at least 1 even when it
    // has no room. Alignment goes to the layout only when it wraps; a single line is shifted by
    // AlignOffset instead.
    e->layout.Set(ControlLogFont(ControlFont(e->font)), e->text, e->Password() ? e->mask : 0,
                  wrap ? std::max<int>(1, rc.right - rc.left) : 0, !e->Multi(), wrap ? align : 0);
}

// The horizontal offset of a single line that is narrower than the control (right or centred text).
int AlignOffset(Edit* e) {
    if (e->Multi())
        return 0;
    DWORD style = e->Style();
    RECT rc = FormatRect(e);
    // One pixel is set aside for the caret after the last character. In a format width of 98 with
    // text 50 wide, spare is 47: right alignment shifts by 47, centring by 23.
    int spare = (rc.right - rc.left) - e->layout.Extent().cx - 1;
    if (spare <= 0)
        return 0;
    return (style & ES_RIGHT) ? spare : (style & ES_CENTER) ? spare / 2 : 0;
}

POINT LayoutOrigin(Edit* e) {
    RECT rc = FormatRect(e);
    // Painting adds this origin and HitClient subtracts it; both must use the same one for a click
    // to land on the character drawn there.
    return {rc.left - e->scrollX + AlignOffset(e), rc.top - e->scrollY};
}

void Invalidate(Edit* e) {
    InvalidateRect(e->hwnd, nullptr, FALSE);
}

void RestartBlink(Edit* e) {
    if (!e->focused)
        return;
    // Showing the caret at once and setting the timer again under the same id restarts the
    // interval, so the caret stays visible for a full 530 ms after a key or move.
    e->caretOn = true;
    SetTimer(e->hwnd, kBlinkTimer, kBlinkMs, nullptr);
}

void ScrollToCaret(Edit* e) {
    EnsureLayout(e);
    RECT rc = FormatRect(e);
    int width = rc.right - rc.left, height = rc.bottom - rc.top;
    RECT c = e->layout.Caret(e->caret);
    DWORD style = e->Style();
    // When the caret leaves the view, the view jumps a quarter width further, so the next few
    // characters need no new scroll. With width 100 and scrollX 0, a caret right edge of 101 gives
    // 101 - 100 + 25 = 26; with scrollX 60, a left edge of 40 gives 40 - 25 = 15.
    if (!e->Multi() || (style & ES_AUTOHSCROLL)) {
        if (c.left < e->scrollX)
            e->scrollX = std::max(0, c.left - width / 4);
        else if (c.right > e->scrollX + width)
            e->scrollX = c.right - width + width / 4;
        // No empty room is left at the end when the text could fill it.
        int extent = e->layout.Extent().cx + 1;
        // The upper bound still lets the end of the text and the caret be reached: with width 100,
        // extent 101 and a caret right edge of 101, a scrollX of 26 is pulled back to 1. It also
        // brings the view back after text at the end was deleted.
        e->scrollX = std::clamp(e->scrollX, 0, std::max(0, std::max(extent - width, c.right - width)));
    } else {
        e->scrollX = 0;
    }
    if (e->Multi()) {
        if (c.top < e->scrollY)
            e->scrollY = c.top;
        else if (c.bottom > e->scrollY + height)
            e->scrollY = c.bottom - height;
        e->scrollY = std::max(0, e->scrollY);
    } else {
        e->scrollY = 0;
    }
}

void SetSelection(Edit* e, size_t anchor, size_t caret) {
    e->anchor = Snap(e->text, anchor);
    e->caret = Snap(e->text, caret);
    Invalidate(e);
}

// Marks the text changed and tells the parent. False when the parent destroyed the control meanwhile.
bool Changed(Edit* e, bool notify) {
    // The handle is copied first because the parent's handler may destroy the control, and
    // IsWindow must then be asked without reading e. The flags are set before the notices, so a
    // parent that queries the control from its handler gets the new state.
    HWND hwnd = e->hwnd;
    e->layoutDirty = true;
    e->modified = true;
    Invalidate(e);
    if (notify) {
        NotifyParent(hwnd, EN_UPDATE);
        if (!IsWindow(hwnd))
            return false;
        NotifyParent(hwnd, EN_CHANGE);
    }
    return IsWindow(hwnd);
}

void SaveUndo(Edit* e, Op op) {
    // Characters typed in a row keep the snapshot taken before the first, so typing abc and
    // undoing removes all three. A selection breaks the run, since typing over it deletes text
    // that undo has to restore.
    bool coalesce = op == Op::Type && e->lastOp == Op::Type && e->anchor == e->caret;
    if (!coalesce) {
        e->undoText = e->text;
        e->undoAnchor = e->anchor;
        e->undoCaret = e->caret;
        e->canUndo = true;
    }
    e->lastOp = op;
}

// Single-line text without ES_AUTOHSCROLL may not grow wider than the control.
bool FitsWidth(Edit* e, const std::u16string& candidate) {
    if (e->Multi() || (e->Style() & ES_AUTOHSCROLL))
        return true;
    RECT rc = FormatRect(e);
    TextLayout probe;
    probe.Set(ControlLogFont(ControlFont(e->font)), candidate, e->Password() ? e->mask : 0, 0, true, 0);
    // Strictly less leaves a pixel for the caret: with a width of 98, text 97 wide fits and 98
    // does not. The candidate is measured in a layout of its own, so a refusal leaves the
    // control's layout as it was.
    return probe.Extent().cx < rc.right - rc.left;
}

// Replaces the selection with text, cut to the limit. False when nothing could be inserted.
bool ReplaceSelection(Edit* e, std::u16string insert, Op op, bool canUndo) {
    size_t from = e->SelMin(), to = e->SelMax();
    // The selected text is about to go, so it counts as room: limit 10, length 8 and 3 selected
    // give 10 - (8 - 3) = 5. The comparison comes before the subtraction because size_t would wrap
    // when the text is already longer than the limit, which WM_SETTEXT allows.
    size_t room = e->limit > e->text.size() - (to - from) ? e->limit - (e->text.size() - (to - from)) : 0;
    bool cut = insert.size() > room;
    if (cut) {
        // Cut at a stop: never half a surrogate pair or half a line break.
        insert.resize(room);
        // With room for 1, a surrogate pair is first cut to its high half and then to nothing.
        if (!insert.empty() && (IsHigh(insert.back()) || insert.back() == u'\r'))
            insert.pop_back();
    }
    HWND hwnd = e->hwnd;
    if (insert.empty() && from == to) {
        if (cut)
            NotifyParent(hwnd, EN_MAXTEXT);
        return false;
    }
    std::u16string candidate = e->text.substr(0, from) + insert + e->text.substr(to);
    if (!FitsWidth(e, candidate)) {
        NotifyParent(e->hwnd, EN_MAXTEXT);
        return false;
    }
    // The snapshot copies the current text and selection, so it has to be taken before the swap.
    if (canUndo)
        SaveUndo(e, op);
    e->text.swap(candidate);
    e->anchor = e->caret = from + insert.size();
    e->desiredX = -1;
    // Still true, since the text was replaced, but the control is gone and e may not be used any
    // further.
    if (!Changed(e, true))
        return true;
    ScrollToCaret(e);
    RestartBlink(e);
    if (cut)
        NotifyParent(hwnd, EN_MAXTEXT);
    return true;
}

void DeleteRange(Edit* e, size_t from, size_t to) {
    if (from >= to)
        return;
    // Selecting the range first lets ReplaceSelection do the deletion. The undo snapshot then
    // holds the range as selected, so undo brings the text back highlighted.
    SetSelection(e, from, to);
    ReplaceSelection(e, u"", Op::Other, true);
}

void Copy(Edit* e) {
    if (e->Password() || e->anchor == e->caret)
        return;  // a password never leaves the control
    PutClipboardText(e->hwnd, e->text.substr(e->SelMin(), e->SelMax() - e->SelMin()));
}

void Paste(Edit* e) {
    std::u16string text;
    if (e->ReadOnly() || !TakeClipboardText(e->hwnd, &text))
        return;
    size_t nul = text.find(u'\0');
    if (nul != std::u16string::npos)
        text.resize(nul);
    if (!e->Multi()) {
        size_t br = text.find_first_of(u"\r\n");
        if (br != std::u16string::npos)
            text.resize(br);
    }
    // Checked after the cut at the line break: in a single line, 12 CR LF 34 has become 12 and
    // passes, while a multi-line control refuses the same text whole, because a break is no digit.
    if ((e->Style() & ES_NUMBER) &&
        std::any_of(text.begin(), text.end(), [](char16_t c) { return c < u'0' || c > u'9'; }))
        return;
    ReplaceSelection(e, text, Op::Other, true);
}

bool Undo(Edit* e) {
    if (!e->canUndo)
        return false;
    // Text and selection trade places with the snapshot and canUndo stays set, so a second undo
    // brings the change back: text ab with snapshot a becomes text a with snapshot ab.
    std::swap(e->text, e->undoText);
    size_t a = e->anchor, c = e->caret;
    e->anchor = std::min(e->undoAnchor, e->text.size());
    e->caret = std::min(e->undoCaret, e->text.size());
    e->undoAnchor = a;
    e->undoCaret = c;
    e->lastOp = Op::None;
    if (Changed(e, true))
        ScrollToCaret(e);
    return true;
}

void MoveCaret(Edit* e, size_t to, bool extend) {
    e->caret = Snap(e->text, to);
    if (!extend)
        e->anchor = e->caret;
    // Typing after a move must start a new undo step, or one undo would take back changes made in
    // different places.
    e->lastOp = Op::None;
    ScrollToCaret(e);
    RestartBlink(e);
    Invalidate(e);
}

size_t VisibleLines(Edit* e) {
    RECT rc = FormatRect(e);
    // At least 1, so that Page Up and Page Down still move in a control lower than one line. A
    // height of 100 with lines of 16 gives 6.
    return std::max(1, (rc.bottom - rc.top) / std::max(1, e->layout.LineHeight()));
}

// The index on another line at the remembered horizontal position.
size_t VerticalMove(Edit* e, int lines) {
    EnsureLayout(e);
    RECT c = e->layout.Caret(e->caret);
    // Taken once and kept through further vertical moves: starting at 80, a line that ends at 30
    // puts the caret at its end, and a longer line after it brings the caret back to about 80.
    if (e->desiredX < 0)
        e->desiredX = c.left;
    // Clamped, so that moving up from the first line or paging past the last one stays on an
    // existing line.
    int line = std::clamp(e->layout.LineOf(e->caret) + lines, 0, e->layout.LineCount() - 1);
    RECT start = e->layout.Caret(e->layout.LineStart(line));
    return e->layout.Hit(e->desiredX, start.top);
}

void OnKeyDown(Edit* e, UINT vk) {
    bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
    const std::u16string& t = e->text;
    EnsureLayout(e);
    size_t to = e->caret;
    bool keepX = false;
    switch (vk) {
        case VK_LEFT:
        case VK_RIGHT: {
            bool left = vk == VK_LEFT;
            // A plain arrow with a selection only drops it: with 3 to 7 selected, Left goes to 3
            // and Right to 7. Shift and Ctrl move from the caret instead.
            if (!shift && e->anchor != e->caret && !ctrl) {
                to = left ? e->SelMin() : e->SelMax();
            } else if (ctrl) {
                to = left ? WordLeft(t, e->caret) : WordRight(t, e->caret);
            } else {
                to = left ? PrevStop(t, e->caret) : NextStop(t, e->caret);
            }
            break;
        }
        case VK_HOME:
            to = (ctrl || !e->Multi()) ? 0 : e->layout.LineStart(e->layout.LineOf(e->caret));
            break;
        case VK_END:
            to = (ctrl || !e->Multi()) ? t.size() : e->layout.LineEnd(e->layout.LineOf(e->caret));
            break;
        case VK_UP:
        case VK_DOWN:
            if (!e->Multi()) {
                to = vk == VK_UP ? PrevStop(t, e->caret) : NextStop(t, e->caret);
            } else {
                to = VerticalMove(e, vk == VK_UP ? -1 : 1);
                keepX = true;
            }
            break;
        case VK_PRIOR:
        case VK_NEXT:
            if (!e->Multi())
                return;
            to = VerticalMove(e, static_cast<int>(VisibleLines(e)) * (vk == VK_PRIOR ? -1 : 1));
            keepX = true;
            break;
        case VK_DELETE:
            if (e->ReadOnly())
                return;
            if (shift) {
                Copy(e);
                // Shift+Delete cuts. Copy refuses a password, so deleting it here would lose the
                // text without putting it on the clipboard.
                if (!e->Password())
                    ReplaceSelection(e, u"", Op::Other, true);
            } else if (e->anchor != e->caret) {
                ReplaceSelection(e, u"", Op::Other, true);
            } else {
                DeleteRange(e, e->caret, ctrl ? WordRight(t, e->caret) : NextStop(t, e->caret));
            }
            return;
        case VK_INSERT:
            if (ctrl)
                Copy(e);
            else if (shift)
                Paste(e);
            return;
        default:
            return;
    }
    // Any move that is not vertical forgets the remembered position, so the next vertical one
    // starts from where the caret then stands.
    if (!keepX)
        e->desiredX = -1;
    MoveCaret(e, to, shift);
}

void OnChar(Edit* e, char16_t ch) {
    switch (ch) {
        case 1:  // Ctrl+A
            SetSelection(e, 0, e->text.size());
            return;
        case 3:  // Ctrl+C
            Copy(e);
            return;
        case 22:  // Ctrl+V
            Paste(e);
            return;
        case 24:  // Ctrl+X
            if (!e->ReadOnly() && !e->Password()) {
                Copy(e);
                ReplaceSelection(e, u"", Op::Other, true);
            }
            return;
        case 26:  // Ctrl+Z
            Undo(e);
            return;
        default:
            break;
    }
    if (e->ReadOnly())
        return;
    if (ch == 8 || ch == 127) {  // Backspace, Ctrl+Backspace
        if (e->anchor != e->caret)
            ReplaceSelection(e, u"", Op::Other, true);
        else
            DeleteRange(e, ch == 127 ? WordLeft(e->text, e->caret) : PrevStop(e->text, e->caret), e->caret);
        return;
    }
    std::u16string insert;
    if (ch == u'\r' || ch == u'\n') {
        if (!e->Multi())
            return;
        // Stored as CR LF whichever of the two characters arrived, since caret stops and the cut
        // at the limit treat that pair as one unit.
        insert = u"\r\n";
    } else if (ch == u'\t') {
        if (!e->Multi())
            return;
        insert = u"\t";
    } else if (ch < 32) {
        return;
    } else if (IsHigh(ch)) {
        e->pendingHigh = ch;  // the low half follows in the next WM_CHAR
        return;
    } else if (IsLow(ch)) {
        // A low half with no high half waiting is dropped, as it would be a broken character.
        // Otherwise both go in as one insertion, so neither the limit nor undo can part them.
        if (!e->pendingHigh)
            return;
        insert = {e->pendingHigh, ch};
        e->pendingHigh = 0;
    } else {
        DWORD style = e->Style();
        if ((style & ES_NUMBER) && (ch < u'0' || ch > u'9'))
            return;
        if ((style & ES_UPPERCASE) && ch >= u'a' && ch <= u'z')
            ch = ch - u'a' + u'A';
        if ((style & ES_LOWERCASE) && ch >= u'A' && ch <= u'Z')
            ch = ch - u'A' + u'a';
        insert = std::u16string(1, ch);
    }
    // Any other character inserted here discards a waiting high half, which can no longer be
    // completed.
    e->pendingHigh = 0;
    ReplaceSelection(e, insert, Op::Type, true);
}

size_t HitClient(Edit* e, int x, int y) {
    EnsureLayout(e);
    POINT o = LayoutOrigin(e);
    return Snap(e->text, e->layout.Hit(x - o.x, y - o.y));
}

void Paint(Edit* e) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(e->hwnd, &ps);
    if (!dc)
        return;
    EnsureLayout(e);
    bool disabled = !IsWindowEnabled(e->hwnd);
    // Read-only and disabled controls ask with WM_CTLCOLORSTATIC, so a parent that colours its
    // edits has to handle both messages.
    UINT ctl = (e->ReadOnly() || disabled) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
    // Defaults go in before the parent is asked, so that its handler can override them; the text
    // colour is read back from the device context afterwards.
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    HWND parent = GetParent(e->hwnd);
    auto brush = reinterpret_cast<HBRUSH>(
        parent ? SendMessageW(parent, ctl, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(e->hwnd))
               : 0);
    // A null brush means the parent made no choice; the default handling then supplies the brush
    // and sets the colours again.
    if (!brush)
        brush = reinterpret_cast<HBRUSH>(
            DefWindowProcW(e->hwnd, ctl, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(e->hwnd)));
    RECT client;
    GetClientRect(e->hwnd, &client);
    FillRect(dc, &client, brush);
    COLORREF text = disabled ? GetSysColor(COLOR_GRAYTEXT) : GetTextColor(dc);
    RECT rc = FormatRect(e);
    POINT o = LayoutOrigin(e);
    bool showSel = e->anchor != e->caret && (e->focused || (e->Style() & ES_NOHIDESEL));
    std::vector<RECT> sel = showSel ? e->layout.Ranges(e->SelMin(), e->SelMax()) : std::vector<RECT>();
    RECT caret = e->layout.Caret(e->caret);
    bool drawCaret = e->focused && e->caretOn;
    DrawOnDc(dc, [&](cairo_t* cr) {
        cairo_rectangle(cr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
        cairo_clip(cr);
        e->layout.Paint(cr, o.x, o.y, text);
        if (!sel.empty()) {
            COLORREF hl = GetSysColor(COLOR_HIGHLIGHT);
            cairo_set_source_rgb(cr, GetRValue(hl) / 255.0, GetGValue(hl) / 255.0, GetBValue(hl) / 255.0);
            for (const RECT& r : sel)
                cairo_rectangle(cr, o.x + r.left, o.y + r.top, r.right - r.left, r.bottom - r.top);
            // The filled path is kept and becomes the clip, so the second pass over the whole text
            // shows only inside the selected rectangles. A clip can only shrink, so it is reset
            // before the caret sets its own.
            cairo_fill_preserve(cr);
            cairo_clip(cr);
            e->layout.Paint(cr, o.x, o.y, GetSysColor(COLOR_HIGHLIGHTTEXT));
            cairo_reset_clip(cr);
        }
        if (drawCaret) {
            cairo_rectangle(cr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
            cairo_clip(cr);
            cairo_set_source_rgb(cr, GetRValue(text) / 255.0, GetGValue(text) / 255.0,
                                 GetBValue(text) / 255.0);
            cairo_rectangle(cr, o.x + caret.left, o.y + caret.top, 1, caret.bottom - caret.top);
            cairo_fill(cr);
        }
    });
    EndPaint(e->hwnd, &ps);
}

// Text, font, size and painting.
Answer WindowMessage(Edit* e, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND hwnd = e->hwnd;
    switch (msg) {
        case WM_SETTEXT: {
            auto* s = reinterpret_cast<LPCWSTR>(lParam);
            e->text = s ? s : u"";
            // Indexes, scroll and undo belong to the old text and are reset before the parent
            // hears of the change. Changed is not used because it would set modified, which has to
            // end up false here.
            e->anchor = e->caret = 0;
            e->scrollX = e->scrollY = 0;
            e->canUndo = false;
            e->lastOp = Op::None;
            e->modified = false;
            e->layoutDirty = true;
            Invalidate(e);
            // A multi-line edit sends no EN_CHANGE for WM_SETTEXT, as on Windows.
            if (!e->Multi()) {
                NotifyParent(hwnd, EN_UPDATE);
                if (IsWindow(hwnd))
                    NotifyParent(hwnd, EN_CHANGE);
            }
            return TRUE;
        }
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH:
            return AnswerText(e->text, msg, wParam, lParam);
        case WM_SETFONT:
            e->font = reinterpret_cast<HFONT>(wParam);
            e->layoutDirty = true;
            if (LOWORD(lParam))
                Invalidate(e);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(e->font);
        case WM_SIZE:
            // The wrap width comes from the client area, so the layout must be rebuilt before the
            // caret's place is worked out; ScrollToCaret does both.
            e->layoutDirty = true;
            ScrollToCaret(e);
            Invalidate(e);
            return 0;
        case WM_ERASEBKGND:
            return 1;  // WM_PAINT fills the whole client area
        case WM_PAINT:
            Paint(e);
            return 0;
        case WM_ENABLE:
            Invalidate(e);
            return 0;
        case WM_GETDLGCODE:
            // DLGC_WANTALLKEYS lets Enter and Tab reach a multi-line edit in a dialog; a
            // single-line one leaves them to the dialog.
            return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS | (e->Multi() ? DLGC_WANTALLKEYS : 0);
        default:
            return std::nullopt;
    }
}

// Focus, the caret's blink and typing.
Answer KeyboardMessage(Edit* e, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND hwnd = e->hwnd;
    switch (msg) {
        case WM_SETFOCUS:
            e->focused = true;
            // Typing follows: the input method opens now rather than at the first key.
            PrepareTextInput();
            RestartBlink(e);
            Invalidate(e);
            NotifyParent(hwnd, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            e->focused = false;
            e->caretOn = false;
            // A high half from before must not join a low half that arrives after the focus
            // returns.
            e->pendingHigh = 0;
            KillTimer(hwnd, kBlinkTimer);
            Invalidate(e);
            NotifyParent(hwnd, EN_KILLFOCUS);
            return 0;
        case WM_TIMER:
            if (wParam != kBlinkTimer)
                return 0;
            e->caretOn = !e->caretOn;
            Invalidate(e);
            return 0;
        case WM_KEYDOWN:
            OnKeyDown(e, static_cast<UINT>(wParam));
            return 0;
        case WM_CHAR:
            OnChar(e, static_cast<char16_t>(wParam));
            return 0;
        default:
            return std::nullopt;
    }
}

// Placing the caret and selecting with the mouse, and the wheel.
Answer MouseMessage(Edit* e, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND hwnd = e->hwnd;
    switch (msg) {
        case WM_LBUTTONDOWN: {
            if (GetFocus() != hwnd)
                SetFocus(hwnd);
            // Taking the focus sends EN_SETFOCUS to the parent, whose handler may destroy this
            // control.
            if (!IsWindow(hwnd))
                return 0;
            size_t at = HitClient(e, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            e->desiredX = -1;
            MoveCaret(e, at, (wParam & MK_SHIFT) != 0);
            e->selecting = true;
            SetCapture(hwnd);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (e->selecting && (wParam & MK_LBUTTON)) {
                size_t at = HitClient(e, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
                if (at != e->caret)
                    MoveCaret(e, at, true);
            }
            return 0;
        case WM_LBUTTONUP:
            if (e->selecting) {
                e->selecting = false;
                if (GetCapture() == hwnd)
                    ReleaseCapture();
            }
            return 0;
        case WM_LBUTTONDBLCLK: {
            size_t at = HitClient(e, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            size_t start = at;
            // Selects the word and the blanks after it: in foo bar, a hit at 1 gives 0 to 4, with
            // the caret at the end.
            while (start > 0 && !IsDelimiter(e->text[start - 1]))
                --start;
            SetSelection(e, start, WordRight(e->text, at));
            e->lastOp = Op::None;
            ScrollToCaret(e);
            return 0;
        }
        case WM_CAPTURECHANGED:
            e->selecting = false;
            return 0;
        case WM_MOUSEWHEEL:
            if (!e->Multi())
                return DefWindowProcW(hwnd, msg, wParam, lParam);
            EnsureLayout(e);
            // One notch is a delta of 120 and moves three lines: with lines of 16, scrollY changes
            // by 48. The upper bound keeps the last line in view, and the caret stays where it is,
            // even out of sight.
            e->scrollY = std::clamp(
                e->scrollY - GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3 * e->layout.LineHeight(), 0,
                std::max(0, static_cast<int>(e->layout.Extent().cy) - e->layout.LineHeight()));
            Invalidate(e);
            return 0;
        default:
            return std::nullopt;
    }
}

// Cut, copy, paste, clear and undo.
Answer ClipboardMessage(Edit* e, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CUT:
            if (!e->ReadOnly() && !e->Password()) {
                Copy(e);
                ReplaceSelection(e, u"", Op::Other, true);
            }
            return 0;
        case WM_COPY:
            Copy(e);
            return 0;
        case WM_PASTE:
            Paste(e);
            return 0;
        case WM_CLEAR:
            if (!e->ReadOnly())
                ReplaceSelection(e, u"", Op::Other, true);
            return 0;
        case WM_UNDO:
        case EM_UNDO:
            return Undo(e);
        default:
            return std::nullopt;
    }
}

// Selection, limit, undo buffer, modified flag and the read-only and password styles.
Answer SelectionMessage(Edit* e, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND hwnd = e->hwnd;
    switch (msg) {
        case EM_GETSEL: {
            auto from = static_cast<DWORD>(e->SelMin()), to = static_cast<DWORD>(e->SelMax());
            if (wParam)
                *reinterpret_cast<DWORD*>(wParam) = from;
            if (lParam)
                *reinterpret_cast<DWORD*>(lParam) = to;
            // The result has 16 bits for each end, so -1 reports that one does not fit; the
            // pointers have received the full values.
            return (from > 0xFFFF || to > 0xFFFF) ? -1 : MAKELRESULT(from, to);
        }
        case EM_SETSEL: {
            auto start = static_cast<int>(static_cast<LONG>(wParam)),
                 end = static_cast<int>(static_cast<LONG>(lParam));
            size_t n = e->text.size();
            // A negative start drops the selection at the caret; a negative end means the end of
            // the text, so 0 and -1 select everything. A start above the end is kept as the
            // anchor, which leaves the caret in front.
            if (start < 0) {
                SetSelection(e, e->caret, e->caret);
            } else {
                SetSelection(e, std::min<size_t>(start, n), end < 0 ? n : std::min<size_t>(end, n));
            }
            e->lastOp = Op::None;
            return 0;
        }
        case EM_SCROLLCARET:
            ScrollToCaret(e);
            Invalidate(e);
            return TRUE;
        case EM_LIMITTEXT:
            // Zero asks for the largest limit. Text that is already longer stays, since the limit
            // is applied only to later insertions.
            e->limit = wParam == 0 ? kLargestLimit : std::min<size_t>(wParam, kLargestLimit);
            return 0;
        case EM_GETLIMITTEXT:
            return static_cast<LRESULT>(e->limit);
        case EM_REPLACESEL: {
            auto* s = reinterpret_cast<LPCWSTR>(lParam);
            ReplaceSelection(e, s ? s : u"", Op::Other, wParam != 0);
            return 0;
        }
        case EM_CANUNDO:
            return e->canUndo;
        case EM_EMPTYUNDOBUFFER:
            e->canUndo = false;
            e->undoText.clear();
            return 0;
        case EM_GETMODIFY:
            return e->modified;
        case EM_SETMODIFY:
            e->modified = wParam != 0;
            return 0;
        case EM_SETREADONLY: {
            DWORD style = e->Style();
            // No separate flag is kept: ReadOnly reads this style bit at each use, so the change
            // holds from the next key on.
            SetWindowLongPtrW(hwnd, GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~ES_READONLY));
            Invalidate(e);
            return TRUE;
        }
        case EM_SETPASSWORDCHAR: {
            DWORD style = e->Style();
            if (wParam)
                e->mask = static_cast<char16_t>(wParam);
            SetWindowLongPtrW(hwnd, GWL_STYLE, wParam ? (style | ES_PASSWORD) : (style & ~ES_PASSWORD));
            // Masked and plain text differ in width, so the old positions no longer fit.
            e->layoutDirty = true;
            Invalidate(e);
            return 0;
        }
        case EM_GETPASSWORDCHAR:
            return (e->Style() & ES_PASSWORD) ? e->mask : 0;
        default:
            return std::nullopt;
    }
}

// Lines, positions and the formatting rectangle.
Answer LineMessage(Edit* e, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case EM_GETLINECOUNT:
            EnsureLayout(e);
            return e->Multi() ? e->layout.LineCount() : 1;
        case EM_LINEFROMCHAR: {
            EnsureLayout(e);
            auto i = static_cast<LONG_PTR>(wParam);
            return e->layout.LineOf(i < 0 ? e->caret : std::min<size_t>(i, e->text.size()));
        }
        case EM_LINEINDEX: {
            EnsureLayout(e);
            auto line = static_cast<LONG_PTR>(wParam);
            // A negative line asks for the line of the caret; one past the last is answered with
            // -1.
            if (line < 0)
                line = e->layout.LineOf(e->caret);
            return line < e->layout.LineCount()
                       ? static_cast<LRESULT>(e->layout.LineStart(static_cast<int>(line)))
                       : -1;
        }
        case EM_LINELENGTH: {
            EnsureLayout(e);
            auto i = static_cast<LONG_PTR>(wParam);
            int line = e->layout.LineOf(i < 0 ? e->caret : std::min<size_t>(i, e->text.size()));
            return static_cast<LRESULT>(e->layout.LineEnd(line) - e->layout.LineStart(line));
        }
        case EM_GETFIRSTVISIBLELINE:
            EnsureLayout(e);
            // A single line answers with the first visible character rather than a line number.
            return e->Multi() ? e->scrollY / std::max(1, e->layout.LineHeight())
                              : static_cast<LRESULT>(e->layout.Hit(e->scrollX, 0));
        case EM_GETRECT:
            if (lParam)
                *reinterpret_cast<RECT*>(lParam) = FormatRect(e);
            return 0;
        case EM_POSFROMCHAR: {
            EnsureLayout(e);
            // An index equal to the length is valid and gives the place after the last character.
            if (wParam > e->text.size())
                return -1;
            RECT c = e->layout.Caret(wParam);
            POINT o = LayoutOrigin(e);
            // A place scrolled out to the left or top is negative and travels as a 16-bit word: -5
            // becomes 0xFFFB, to be read back as signed.
            return MAKELRESULT(static_cast<WORD>(o.x + c.left), static_cast<WORD>(o.y + c.top));
        }
        case EM_CHARFROMPOS: {
            size_t at = HitClient(e, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            return MAKELRESULT(static_cast<WORD>(at), static_cast<WORD>(e->layout.LineOf(at)));
        }
        default:
            return std::nullopt;
    }
}

LRESULT HandleMessage(Edit* e, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A group answers nullopt for a message it does not handle, and no message is listed in two
    // groups, so their order does not affect the result. A message added to a second group would
    // make it matter.
    return AnswerByGroup(e, msg, wParam, lParam, WindowMessage, KeyboardMessage, MouseMessage,
                         ClipboardMessage, SelectionMessage, LineMessage);
}

}  // namespace

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return RunControl<Edit>(hwnd, msg, wParam, lParam, HandleMessage);
}

}  // namespace vireola::ui
