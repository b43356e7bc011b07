// A host window for element trees in tests: a real window of the ui layer (headless in tests) that
// answers the elements' host protocol, routes scripted mouse and key input into the tree as a skinned
// dialog does (native controls get their commands reflected), records what happens in one event
// log, and reads the painted pixels back.
//
// Log entries, in order of occurrence:
//   "notify <code hex> #<id> <p1>,<p2> <data1>"   a notification reaching the recorder
//   "capture #<id>" / "capture none"              the tree named (or released) the capture holder
//   "caption-drag <0|1>"                          WM_BK_CAPTION_DRAG
//   "nc-down <x>,<y>" / "nc-dblclk <x>,<y>"       a posted caption press or double click
//   "focus #<id>"                                 the element that holds the keyboard focus changed
//   probe entries (ProbeElement): "<what> #<id>"  move, hover, leave, down, up, up-noclick, dblclk,
//                                                 rdown, rup, wheel, key, killfocus, destroy
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "UILibs/ui_base/core/bk_taborder.h"
#include "UILibs/ui_base/layout/bk_div.h"

namespace vireola::testing {

std::vector<std::string>& EventLog();
// The entries of the log that start with prefix (all entries for an empty prefix).
std::vector<std::string> LogEntries(const std::string& prefix = "");

// Records every notification in the event log; a hook may answer it.
class NotifyRecorder : public INotify {
public:
    BOOL OnNotify(BkNotifyEvent* event) override;
    std::function<BOOL(BkNotifyEvent*)> hook;
};

// A leaf element (tag "probe") that logs every input it is routed and, like a control, notifies
// 0x201 on a left press and 0x202 on a release that completes a click.
class ProbeElement : public CBkWnd {
public:
    static CBkWnd* NewByTag(const char* tag);
    // Puts the "probe" tag into the element factory.
    static void Register();
    LPCSTR GetClassName() const override { return "probe"; }
    LRESULT OnMouseMove(UINT flags, int x, int y) override;
    LRESULT OnMouseHover() override;
    LRESULT OnMouseLeave() override;
    LRESULT OnLButtonDown(UINT flags, int x, int y) override;
    LRESULT OnLButtonUp(UINT flags, int x, int y, BOOL bClick) override;
    LRESULT OnLButtonDblClk(UINT flags, int x, int y) override;
    LRESULT OnRButtonDown(UINT flags, int x, int y) override;
    LRESULT OnRButtonUp(UINT flags, int x, int y, BOOL bClick) override;
    LRESULT OnMouseWheel(UINT keys, short delta, int x, int y) override;
    LRESULT OnKeyDown(UINT vk, UINT repeat, UINT flags) override;
    void KillFocus() override;
    BOOL OnDestroy() override;
    void OnElementTimer() override;
};

// The tool-tip control of the host: keeps the tools it is given, by (window, id).
struct FakeTool {
    RECT rect;
    std::u16string text;
};

class RecordingHost {
public:
    // Posted with an INotify* in wParam and a notification code in lParam: the host calls that
    // receiver's OnNotify with the code, as a main window does for its pages' deferred notices.
    static constexpr UINT kNotifyOnUi = 0x701;

    RecordingHost();
    ~RecordingHost();
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    // Destroys the window and runs the deferred deletes of its tree (also done by the destructor).
    void Close() { Destroy(); }
    // A shown top-level window of w x h client pixels at (x, y) with an empty root div.
    bool Create(int x, int y, int w, int h);
    // Loads the root div from the layout's root element (its children from the child nodes) and lays
    // the tree out at the window's size. LoadLayout reads the layout from the resource cache.
    bool LoadLayoutText(const std::string& xml);
    bool LoadLayout(LPCWSTR name);
    // Resizes the window (the tree is laid out again from WM_SIZE).
    void Resize(int w, int h);
    // Makes the recorder the receiver of every element of the tree that has none.
    void ListenToAll();

    HWND Hwnd() const { return hwnd_; }
    CBkDiv* Root() const { return root_.get(); }
    CBkTaborder* Taborder() const { return taborder_.get(); }
    CBkWnd* Find(int id) const { return root_ ? root_->FindChildByCmdID(id) : nullptr; }
    CBkWnd* CaptureElement() const;
    CBkWnd* FocusElement() const;
    NotifyRecorder& Recorder() { return recorder_; }
    // Asked first with every message of the window (a menu's WM_ENTERIDLE, say); true when it
    // answered, with the answer.
    std::function<bool(UINT, WPARAM, LPARAM, LRESULT*)> messageHook;
    const std::map<std::pair<HWND, UINT_PTR>, FakeTool>& Tools() const;
    // Rectangles the tree asked to repaint, in order.
    std::vector<RECT>& Repaints() { return repaints_; }
    // Effect frame messages handled so far (the host animates the effects of its elements).
    int EffectFrames() const { return effectFrames_; }

    // Input in client coordinates, through the ui layer's input injection; each call pumps.
    void MoveTo(int x, int y);
    void Press(int x, int y);
    void Release(int x, int y);
    void Click(int x, int y);
    void RightClick(int x, int y);
    void DoubleClick(int x, int y);
    void Wheel(int x, int y, int delta);
    void Key(BYTE vk, bool shift = false);
    // Moves the pointer out of the window.
    void Leave();
    // Runs the thread's queue until it is empty (paints included).
    static void Pump();

    // The client area as painted, 0xAARRGGBB row by row.
    std::vector<uint32_t> Pixels(int* w, int* h);
    uint32_t Pixel(int x, int y);

private:
    friend LRESULT RecordingHostProc(HWND, UINT, WPARAM, LPARAM);
    class HostRoot;
    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled);
    void Destroy();

    HWND hwnd_ = nullptr;
    HWND toolTip_ = nullptr;
    std::unique_ptr<CBkDiv> root_;
    std::unique_ptr<CBkTaborder> taborder_;
    NotifyRecorder recorder_;
    DWORD captureHandle_ = 0;
    bool captureTaken_ = false;
    bool tracking_ = false;
    std::vector<RECT> repaints_;
    int effectFrames_ = 0;
};

// Reads the program's own skin package (skin.zip beside the program, or $VIREOLA_SKIN) into the
// framework's resources, as the program does at start; false when there is none.
bool LoadProgramSkin();

// Answers the next pop-up menus opened over the host's window, in turn: the item of each command is
// clicked (0 dismisses the menu), after the menu is handed to `inspect` when given and added to
// `opened` when given. Takes the host's messageHook.
void AnswerMenus(RecordingHost& host, std::vector<UINT> commands, std::function<void(HMENU)> inspect = {},
                 std::vector<HMENU>* opened = nullptr);
// The texts of a menu's items, with " (grey)" after a greyed one.
std::vector<std::string> MenuItems(HMENU menu);

}  // namespace vireola::testing
