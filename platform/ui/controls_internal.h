// Shared plumbing of the built-in controls: their class table, per-window state kept in the first
// window-extra slot, notifications to the parent and the fonts they draw with.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/wingdi.h"
#include "platform/ui/winuser.h"

namespace vireola::ui {

// Adds the built-in classes to the class table when they are missing (the ui lock is held).
void RegisterSystemClassesLocked();

// Window procedures of the built-in classes.
LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT MenuWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT TooltipProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT ComboProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT ComboListProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT HotkeyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DialogBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Internal class names.
inline constexpr char16_t kComboListClass[] = u"ComboLBox";
inline constexpr char16_t kMenuClass[] = u"#32768";
inline constexpr char16_t kDialogClass[] = u"#32770";

// The control's state object, kept in window-extra slot 0 from WM_NCCREATE to WM_NCDESTROY.
template <class T>
T* ControlState(HWND hwnd) {
    return reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, 0));
}
template <class T>
T* AttachControlState(HWND hwnd, T* state) {
    SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(state));
    return state;
}
template <class T>
void DetachControlState(HWND hwnd) {
    delete ControlState<T>(hwnd);
    SetWindowLongPtrW(hwnd, 0, 0);
}

// The window procedure of a control whose state T (with a member hwnd) lives from WM_NCCREATE to
// WM_NCDESTROY; T may have Created(const CREATESTRUCTW&) to see the creation record.
template <class T>
LRESULT RunControl(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                   LRESULT (*handle)(T*, UINT, WPARAM, LPARAM)) {
    if (msg == WM_NCCREATE) {
        T* state = AttachControlState(hwnd, new T);
        state->hwnd = hwnd;
        if constexpr (requires { state->Created(*reinterpret_cast<CREATESTRUCTW*>(lParam)); })
            state->Created(*reinterpret_cast<CREATESTRUCTW*>(lParam));
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    T* state = ControlState<T>(hwnd);
    if (msg == WM_NCDESTROY) {
        DetachControlState<T>(hwnd);
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    return state ? handle(state, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
}

// What a handler of one group of a control's messages answers: nothing for a message outside
// its group.
using Answer = std::optional<LRESULT>;

// Hands a message to each group's handler in turn; DefWindowProcW answers what none of them takes.
template <class T, class... Groups>
LRESULT AnswerByGroup(T* state, UINT msg, WPARAM wParam, LPARAM lParam, Groups... groups) {
    Answer answer;
    (... || (answer = groups(state, msg, wParam, lParam)).has_value());
    return answer ? *answer : DefWindowProcW(state->hwnd, msg, wParam, lParam);
}

// Answers WM_GETTEXT and WM_GETTEXTLENGTH with the given text.
LRESULT AnswerText(const std::u16string& text, UINT msg, WPARAM wParam, LPARAM lParam);
// Fills the DC's colours and returns the background brush the parent chooses for the control
// (WM_CTLCOLORSTATIC for a read-only or disabled look, WM_CTLCOLOREDIT otherwise).
HBRUSH ControlBackground(HWND hwnd, HDC dc, bool staticLook);

// WM_COMMAND with the control's id and the code to its parent.
void NotifyParent(HWND hwnd, UINT code);
// The font a control draws with: the one WM_SETFONT gave, else the default GUI font.
HFONT ControlFont(HFONT font);
LOGFONTW ControlLogFont(HFONT font);
// The text height of a font in pixels (one line).
int LineHeightOf(HFONT font);
// Width and height of text in a font (single line, no prefix processing).
SIZE MeasureText(HFONT font, const std::u16string& text);

}  // namespace vireola::ui

namespace vireola::ui {
// Text through the clipboard (CF_UNICODETEXT), as the controls' cut, copy and paste use it.
bool PutClipboardText(HWND owner, const std::u16string& text);
bool TakeClipboardText(HWND owner, std::u16string* text);
}  // namespace vireola::ui
