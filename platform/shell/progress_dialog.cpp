// The shell's progress dialog: three lines of text, a bar (or a marquee) and a Cancel button in a
// window of the layer's own, owned by the thread that starts it.
#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/com/object.h"
#include "platform/com/static_factory.h"
#include "platform/kernel/thread.h"
#include "platform/shell/shlobj.h"
#include "platform/ui/controls_internal.h"
#include "platform/ui/dialog_hooks.h"

namespace {

using vireola::ui::ControlFont;
using vireola::ui::LineHeightOf;
using vireola::ui::MeasureText;

// ReadProgressDialog recognises the dialog's windows by this name.
constexpr char16_t kClass[] = u"VireolaProgressDialog";
constexpr int kWidth = 440;
constexpr int kMargin = 12;
constexpr int kBarHeight = 16;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr UINT_PTR kMarqueeTimer = 1;
constexpr UINT kMarqueeInterval = 50;
// At 50 ms a step, 40 steps bring the block across the bar in about two seconds.
constexpr int kMarqueeSteps = 40;
// The title changed on another thread: the window's thread sets it.
constexpr UINT kTitleChanged = WM_APP + 1;
// Texts longer than this are cut: nobody reads more in one line.
constexpr size_t kMaxLine = 4096;

// The path shortened in its folder part ("/home/me/.../name.mp3") to fit the width; a name that
// alone does not fit keeps its end.
std::u16string CompactPath(const std::u16string& path, int width) {
    // Measures with the same font that Paint selects, otherwise the fit would be wrong.
    HFONT font = ControlFont(nullptr);
    auto fits = [&](const std::u16string& s) { return MeasureText(font, s).cx <= width; };
    if (fits(path))
        return path;
    size_t slash = path.find_last_of(u"/\\");
    // The name keeps its leading slash. Without any slash the whole path is the name and the
    // folder loop is skipped.
    std::u16string name = slash == std::u16string::npos ? path : path.substr(slash);
    std::u16string folder = slash == std::u16string::npos ? u"" : path.substr(0, slash);
    // Cuts the folder from its end, one unit a round, so its beginning survives longest:
    // "/home/me/music/name.mp3" may become "/home/me/mu.../name.mp3".
    while (!folder.empty()) {
        folder.pop_back();
        if (fits(folder + u"..." + name))
            return folder + u"..." + name;
    }
    std::u16string tail = name;
    // Reached when even "..." before the name is too wide. The name then loses units from the
    // front until it fits or one is left.
    while (tail.size() > 1 && !fits(u"..." + tail))
        tail.erase(0, 1);
    return u"..." + tail;
}

// Setters store text and progress under the mutex and invalidate the window; Paint later draws
// from a copy made by View. Start records its thread as the window's owner. Calls on that thread
// also pump the window's messages through Served, so a caller busy with work and without a message
// loop still gets painting and clicks. Calls from other threads leave that to the owning thread.
class ProgressDialog final : public vireola::com::Object<IProgressDialog> {
public:
    ~ProgressDialog() override { StopProgressDialog(); }

    HRESULT StartProgressDialog(HWND parent, IUnknown*, DWORD flags, LPCVOID) override {
        std::unique_lock<std::mutex> lock(mutex_);
        // One window at a time: a second start fails until StopProgressDialog has cleared the
        // handle. Texts set before the start are kept, while the cancelled state and the marquee
        // begin anew.
        if (hwnd_)
            return E_UNEXPECTED;
        flags_ = flags;
        cancelled_ = false;
        marquee_ = 0;
        thread_ = GetCurrentThreadId();
        // The parent may be a child control, but the window to own the dialog, centre it and be
        // disabled is the top-level one.
        owner_ = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
        std::u16string title = title_;
        // Released before the window is created, because creation runs Proc on this thread and
        // message handlers take the same non-recursive mutex.
        lock.unlock();

        RegisterOnce();
        int line = LineHeightOf(ControlFont(nullptr));
        // Room for three lines with 4 pixels after each, as Paint lays them out. With a line
        // height of 16 the bar starts at 12 + 3 * 20 = 72, the button at 72 + 16 + 12 = 100, and
        // the height is 100 + 23 + 12 = 135. Leaving out the bar moves the button up.
        int y = kMargin + 3 * (line + 4);
        barTop_ = y;
        if (!(flags & PROGDLG_NOPROGRESSBAR))
            y += kBarHeight + kMargin;
        button_ = RECT{kWidth - kMargin - kButtonWidth, y, kWidth - kMargin, y + kButtonHeight};
        if (!(flags & PROGDLG_NOCANCEL))
            y += kButtonHeight + kMargin;
        int height = y;
        RECT area;
        // Centres over the owner, or in the work area if there is no owner or its rectangle cannot
        // be had. For a work area from 0 to 1920 the left edge is (1920 - 440) / 2 = 740.
        if (!owner_ || !GetWindowRect(owner_, &area))
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        int left = (area.left + area.right - kWidth) / 2, top = (area.top + area.bottom - height) / 2;
        HWND hwnd =
            CreateWindowExW(WS_EX_DLGMODALFRAME, kClass, title.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU,
                            left, top, kWidth, height, owner_, nullptr, nullptr, this);
        if (!hwnd)
            return E_FAIL;
        // Remembers whether this dialog did the disabling. An owner that was already disabled
        // stays so after the stop.
        modalOwner_ = (flags & PROGDLG_MODAL) && owner_ && IsWindowEnabled(owner_);
        if (modalOwner_)
            EnableWindow(owner_, FALSE);
        if (flags & PROGDLG_MARQUEEPROGRESS)
            SetTimer(hwnd, kMarqueeTimer, kMarqueeInterval, nullptr);
        lock.lock();
        // Published only after creation succeeded; from here on the setters reach the window and a
        // further start is refused.
        hwnd_ = hwnd;
        lock.unlock();
        ShowWindow(hwnd, SW_SHOW);
        SetForegroundWindow(hwnd);
        SetFocus(hwnd);
        UpdateWindow(hwnd);
        vireola::ui::NotifyDialogShown(hwnd);
        return S_OK;
    }

    HRESULT StopProgressDialog() override {
        std::unique_lock<std::mutex> lock(mutex_);
        // The handle is taken and cleared in one locked step, so a repeated stop, including the
        // one from the destructor, finds null and returns S_OK.
        HWND hwnd = hwnd_;
        hwnd_ = nullptr;
        lock.unlock();
        if (!hwnd)
            return S_OK;
        // The owner is enabled before the dialog goes, so that activation returns to it.
        if (modalOwner_ && IsWindow(owner_))
            EnableWindow(owner_, TRUE);
        modalOwner_ = false;
        DestroyWindow(hwnd);
        // Activates the owner only if this thread has no active window left, so another window
        // that has become active keeps its place.
        if (owner_ && IsWindow(owner_) && GetActiveWindow() == nullptr)
            SetActiveWindow(owner_);
        return S_OK;
    }

    HRESULT SetTitle(PCWSTR title) override {
        std::unique_lock<std::mutex> lock(mutex_);
        title_ = Bounded(title);
        HWND hwnd = hwnd_;
        lock.unlock();
        // The owning thread sets the caption directly. Another thread posts a message instead of
        // waiting for the owner, and the handler reads the title when it runs, so several quick
        // changes end with the latest.
        if (hwnd && OnOwnThread())
            SetWindowTextW(hwnd, title_.c_str());
        else if (hwnd)
            PostMessageW(hwnd, kTitleChanged, 0, 0);
        return Served();
    }

    HRESULT SetAnimation(HINSTANCE, UINT) override { return E_NOTIMPL; }

    BOOL HasUserCancelled() override {
        // Pending input is served first, so a click or key press still in the queue counts in this
        // very answer.
        Served();
        return cancelled_ ? TRUE : FALSE;
    }

    HRESULT SetProgress(DWORD completed, DWORD total) override { return SetProgress64(completed, total); }

    HRESULT SetProgress64(ULONGLONG completed, ULONGLONG total) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Keeps completed_ at or below total_, so the filled part cannot pass the bar's end. A
            // total of 0 forces completed_ to 0 as well.
            completed_ = std::min(completed, total);
            total_ = total;
        }
        Repaint();
        return Served();
    }

    HRESULT SetLine(DWORD number, PCWSTR text, BOOL compactPath, LPCVOID) override {
        // Lines are numbered from 1 by callers and stored from 0.
        if (number < 1 || number > 3)
            return E_INVALIDARG;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_[number - 1] = Bounded(text);
            compact_[number - 1] = compactPath != FALSE;
        }
        Repaint();
        return Served();
    }

    HRESULT SetCancelMsg(PCWSTR text, LPCVOID) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cancelMessage_ = Bounded(text);
        }
        Repaint();
        return Served();
    }

    HRESULT Timer(DWORD action, LPCVOID) override {
        // Valid actions are accepted but change no state, since no time estimate is shown.
        if (action != PDTIMER_RESET && action != PDTIMER_PAUSE && action != PDTIMER_RESUME)
            return E_INVALIDARG;
        return Served();
    }

    // What the window shows now.
    vireola::shell::test::ProgressView View() {
        std::lock_guard<std::mutex> lock(mutex_);
        vireola::shell::test::ProgressView v;
        v.title = title_;
        for (int i = 0; i < 3; ++i)
            v.lines[i] = ShownLineLocked(i);
        v.completed = completed_;
        v.total = total_;
        v.bar = !(flags_ & PROGDLG_NOPROGRESSBAR);
        v.marquee = v.bar && (flags_ & PROGDLG_MARQUEEPROGRESS);
        v.cancelButton = !(flags_ & PROGDLG_NOCANCEL);
        v.cancelled = cancelled_;
        return v;
    }

    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == WM_NCCREATE) {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
            // lpCreateParams is the this pointer that StartProgressDialog gave to CreateWindowExW.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        }
        auto* self = reinterpret_cast<ProgressDialog*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // Messages that arrive before WM_NCCREATE or after WM_NCDESTROY find no object and get the
        // default handling.
        if (!self || msg == WM_NCCREATE)
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        return self->Handle(hwnd, msg, wParam, lParam);
    }

private:
    // Null becomes an empty string, so the stored texts can be used without a null check.
    static std::u16string Bounded(PCWSTR text) {
        std::u16string s = text ? text : u"";
        if (s.size() > kMaxLine)
            s.resize(kMaxLine);
        return s;
    }

    static void RegisterOnce() {
        static std::once_flag once;
        // Dialogs may start on several threads at once; call_once lets one register the class
        // while the others wait.
        std::call_once(once, [] {
            WNDCLASSEXW wc{sizeof wc};
            wc.lpfnWndProc = Proc;
            wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            wc.lpszClassName = kClass;
            RegisterClassExW(&wc);
        });
    }

    bool OnOwnThread() const { return GetCurrentThreadId() == thread_; }

    // The dialog's own messages, served when the caller is the dialog's thread.
    HRESULT Served() {
        // The handle is copied and the lock released before messages are dispatched: Paint, Cancel
        // and the title handler lock the same mutex and would deadlock.
        HWND hwnd;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            hwnd = hwnd_;
        }
        if (!hwnd || !OnOwnThread())
            return S_OK;
        MSG m;
        // The filter takes messages for this window and its children, so the caller's other
        // windows are not re-entered from within a progress call. IsWindow is asked again each
        // round because a dispatched message may have destroyed the window.
        while (IsWindow(hwnd) && PeekMessageW(&m, hwnd, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        // Paints any invalid area at once, so new progress shows before the caller goes back to
        // its work.
        if (IsWindow(hwnd))
            UpdateWindow(hwnd);
        return S_OK;
    }

    void Repaint() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Safe under the lock because InvalidateRect marks the area and does not paint; WM_PAINT
        // comes later on the window's thread.
        if (hwnd_)
            InvalidateRect(hwnd_, nullptr, FALSE);
    }

    int LineWidth() const { return kWidth - 2 * kMargin; }

    // The caller must hold mutex_. After a cancel with a message set, that message replaces the
    // first line and blanks the other two; without one the lines stay as they were.
    std::u16string ShownLineLocked(int i) const {
        if (cancelled_ && !cancelMessage_.empty())
            return i == 0 ? cancelMessage_ : u"";
        return compact_[i] ? CompactPath(lines_[i], LineWidth()) : lines_[i];
    }

    // Button, keys and window close all end here, so PROGDLG_NOCANCEL is enforced in one place.
    // The flag is only recorded: the caller learns of it through HasUserCancelled and has to stop
    // the dialog itself.
    void Cancel(HWND hwnd) {
        std::lock_guard<std::mutex> lock(mutex_);
        if ((flags_ & PROGDLG_NOCANCEL) || cancelled_)
            return;
        cancelled_ = true;
        InvalidateRect(hwnd, nullptr, FALSE);
    }

    void Paint(HWND hwnd) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (!dc)
            return;
        // Works on a copy, so the lock is not held while drawing.
        vireola::shell::test::ProgressView v = View();
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
        HGDIOBJ oldFont = SelectObject(dc, ControlFont(nullptr));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        int line = LineHeightOf(ControlFont(nullptr));
        for (int i = 0; i < 3; ++i) {
            // With a line height of 16 the lines start at 12, 32 and 52.
            RECT r{kMargin, kMargin + i * (line + 4), kMargin + LineWidth(), kMargin + i * (line + 4) + line};
            DrawTextW(dc, v.lines[i].c_str(), static_cast<int>(v.lines[i].size()), &r,
                      DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        }
        if (v.bar) {
            RECT bar{kMargin, barTop_, kWidth - kMargin, barTop_ + kBarHeight};
            FillRect(dc, &bar, GetSysColorBrush(COLOR_WINDOW));
            FrameRect(dc, &bar, GetSysColorBrush(COLOR_BTNSHADOW));
            RECT fill = bar;
            // Leaves the frame and a one-pixel gap free: the bar runs from 12 to 428, the fill
            // from 14 to 426, a span of 412.
            InflateRect(&fill, -2, -2);
            int span = fill.right - fill.left;
            if (v.marquee) {
                int block = span / 4;
                // Dividing by steps minus one makes the last step touch the right end. With span
                // 412 the block is 103 wide and travels 309: step 0 adds 0, step 20 adds 158, step
                // 39 adds 309, and step 40 starts over.
                int at = fill.left + (span - block) * (marquee_ % kMarqueeSteps) / (kMarqueeSteps - 1);
                fill.left = at;
                fill.right = at + block;
            } else {
                // 50 of 200 fills 103 of 412 pixels. The division is done in double, as a 64-bit
                // count times the span could overflow; a total of 0 draws no fill.
                fill.right =
                    fill.left + (v.total ? static_cast<int>(span * (static_cast<double>(v.completed) /
                                                                    static_cast<double>(v.total)))
                                         : 0);
            }
            if (fill.right > fill.left)
                FillRect(dc, &fill, GetSysColorBrush(COLOR_HIGHLIGHT));
        }
        if (v.cancelButton) {
            FillRect(dc, &button_, GetSysColorBrush(COLOR_BTNFACE));
            FrameRect(dc, &button_, GetSysColorBrush(v.cancelled ? COLOR_BTNSHADOW : COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(v.cancelled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
            RECT r = button_;
            DrawTextW(dc, u"Cancel", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
        // The old font goes back before EndPaint releases the device context.
        SelectObject(dc, oldFont);
        EndPaint(hwnd, &ps);
    }

    LRESULT Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        switch (msg) {
            case WM_PAINT:
                Paint(hwnd);
                return 0;
            case WM_ERASEBKGND:
                // Claims the background as erased. Paint fills the whole client area itself, so
                // erasing first would only flicker.
                return 1;
            case WM_TIMER:
                if (wParam == kMarqueeTimer) {
                    ++marquee_;
                    InvalidateRect(hwnd, nullptr, FALSE);
                }
                return 0;
            case WM_KEYDOWN:
                if (wParam == VK_ESCAPE || wParam == VK_RETURN || wParam == VK_SPACE)
                    Cancel(hwnd);
                return 0;
            case WM_LBUTTONUP: {
                POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                // The button is a drawn rectangle, not a child window, so clicks are matched by
                // position. button_ is set even when the button is hidden; Cancel ignores the
                // click then.
                if (PtInRect(&button_, pt))
                    Cancel(hwnd);
                return 0;
            }
            case WM_CLOSE:  // the window stays until the caller stops it
                Cancel(hwnd);
                return 0;
            case WM_GETDLGCODE:
                return DLGC_WANTALLKEYS;
            case kTitleChanged: {
                std::u16string title;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    title = title_;
                }
                SetWindowTextW(hwnd, title.c_str());
                return 0;
            }
            case WM_NCDESTROY:
                // Cuts the link to the object, so later messages go to DefWindowProcW and
                // ReadProgressDialog answers false.
                SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
                return DefWindowProcW(hwnd, msg, wParam, lParam);
            default:
                return DefWindowProcW(hwnd, msg, wParam, lParam);
        }
    }

    std::mutex mutex_;  // the texts, the progress and the window handle, for callers on other threads
    HWND hwnd_ = nullptr;
    HWND owner_ = nullptr;
    // True while the owner is disabled on this dialog's account.
    bool modalOwner_ = false;
    // The thread that started the dialog, and so the one that owns its window and may pump its
    // messages.
    DWORD thread_ = 0;
    DWORD flags_ = 0;
    std::u16string title_;
    std::u16string lines_[3];
    bool compact_[3] = {};
    std::u16string cancelMessage_;
    ULONGLONG completed_ = 0, total_ = 0;
    // Atomic because HasUserCancelled reads it without the mutex.
    std::atomic<bool> cancelled_{false};
    int marquee_ = 0;  // the marquee's step; the window's thread only
    // Set with button_ before the window is created, so the first paint already finds the layout.
    int barTop_ = 0;
    RECT button_{};
};

}  // namespace

HRESULT vireola::shell::CreateProgressDialog(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    auto* dialog = new ProgressDialog;
    HRESULT hr = dialog->QueryInterface(riid, ppv);
    // Gives up the creator's reference. On success the caller holds the one from QueryInterface;
    // if the interface is refused, the object goes away here.
    dialog->Release();
    return hr;
}

HRESULT vireola::shell::GetProgressDialogClassObject(REFIID riid, void** ppv) {
    // One factory serves all calls and is constructed at the first of them.
    static vireola::com::StaticClassFactory<vireola::shell::CreateProgressDialog> factory;
    return factory.QueryInterface(riid, ppv);
}

bool vireola::shell::test::ReadProgressDialog(HWND hwnd, ProgressView* view) {
    WCHAR name[64] = {};
    // The class must match before the user data is cast, since a window of another class may keep
    // anything there.
    if (!view || !GetClassNameW(hwnd, name, 64) || std::u16string(name) != kClass)
        return false;
    auto* self = reinterpret_cast<ProgressDialog*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self)
        return false;
    *view = self->View();
    return true;
}
