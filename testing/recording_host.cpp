#include "testing/recording_host.h"

#include <tinyxml.h>

#include <cstdio>

#include "UILibs/ui_base/bkres/bk_res_manager.h"
#include "UILibs/ui_base/bkres/bk_skin_pool.h"
#include "UILibs/ui_base/bkres/bk_zip_package.h"
#include "UILibs/ui_base/core/bk_factory.h"
#include "UILibs/ui_base/core/bk_wnd_registry.h"
#include "UILibs/ui_base/effects/bk_effect.h"
#include "UILibs/ui_base/layout/bk_file.h"
#include "platform/base/utf.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/menu.h"
#include "platform/ui/ui_test.h"

namespace vireola::testing {

namespace test = vireola::ui::test;

std::vector<std::string>& EventLog() {
    static std::vector<std::string> log;
    return log;
}

std::vector<std::string> LogEntries(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& e : EventLog())
        if (e.compare(0, prefix.size(), prefix) == 0)
            out.push_back(e);
    return out;
}

namespace {

template <class... A>
void Log(const char* format, A... args) {
    char line[160];
    std::snprintf(line, sizeof line, format, args...);
    EventLog().push_back(line);
}

int IdOf(IBkWnd* w) {
    return w ? w->GetCmdID() : -1;
}

// ---- The fake tool-tip control ----

constexpr char16_t kToolTipClass[] = u"VireolaFakeToolTip";
using ToolMap = std::map<std::pair<HWND, UINT_PTR>, FakeTool>;

std::map<HWND, ToolMap>& AllTools() {
    static std::map<HWND, ToolMap> tools;
    return tools;
}

LRESULT ToolTipProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* ti = reinterpret_cast<TOOLINFOW*>(lParam);
    ToolMap& tools = AllTools()[hwnd];
    switch (msg) {
        case TTM_GETTOOLINFOW: {
            auto it = tools.find({ti->hwnd, ti->uId});
            if (it == tools.end())
                return FALSE;
            ti->rect = it->second.rect;
            return TRUE;
        }
        case TTM_ADDTOOLW:
            tools[{ti->hwnd, ti->uId}] = FakeTool{ti->rect, ti->lpszText ? ti->lpszText : u""};
            return TRUE;
        case TTM_DELTOOLW:
            tools.erase({ti->hwnd, ti->uId});
            return 0;
        case TTM_NEWTOOLRECTW:
            if (auto it = tools.find({ti->hwnd, ti->uId}); it != tools.end())
                it->second.rect = ti->rect;
            return 0;
        case TTM_UPDATETIPTEXTW:
            if (auto it = tools.find({ti->hwnd, ti->uId}); it != tools.end())
                it->second.text = ti->lpszText ? ti->lpszText : u"";
            return 0;
        case WM_NCDESTROY:
            AllTools().erase(hwnd);
            break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

constexpr char16_t kHostClass[] = u"VireolaRecordingHost";

POINT ToScreen(HWND hwnd, int x, int y) {
    POINT pt{x, y};
    ClientToScreen(hwnd, &pt);
    return pt;
}

}  // namespace

// ---- Notifications and the probe ----

BOOL NotifyRecorder::OnNotify(BkNotifyEvent* e) {
    Log("notify 0x%X #%d %ld,%ld %ld", e->code, IdOf(e->sender), static_cast<long>(e->param1),
        static_cast<long>(e->param2), static_cast<long>(e->data1));
    return hook ? hook(e) : TRUE;
}

CBkWnd* ProbeElement::NewByTag(const char* tag) {
    return std::string(tag) == "probe" ? new ProbeElement : nullptr;
}

void ProbeElement::Register() {
    BkRegisterElementMaker("probe", NewByTag);
}

LRESULT ProbeElement::OnMouseMove(UINT, int, int) {
    Log("move #%d", m_nCmdID);
    return 0;
}

LRESULT ProbeElement::OnMouseHover() {
    Log("hover #%d", m_nCmdID);
    return CBkWnd::OnMouseHover();
}

LRESULT ProbeElement::OnMouseLeave() {
    Log("leave #%d", m_nCmdID);
    return CBkWnd::OnMouseLeave();
}

LRESULT ProbeElement::OnLButtonDown(UINT flags, int x, int y) {
    Log("down #%d", m_nCmdID);
    CBkWnd::OnLButtonDown(flags, x, y);
    Notify(WM_LBUTTONDOWN, x, y);
    return 0;
}

LRESULT ProbeElement::OnLButtonUp(UINT flags, int x, int y, BOOL bClick) {
    const bool pushed = (m_dwState & BkWndState_PushDown) != 0;
    Log(bClick ? "up #%d" : "up-noclick #%d", m_nCmdID);
    CBkWnd::OnLButtonUp(flags, x, y, bClick);
    if (bClick && pushed && HitTest(x, y))
        Notify(WM_LBUTTONUP, x, y);
    return 0;
}

LRESULT ProbeElement::OnLButtonDblClk(UINT, int, int) {
    Log("dblclk #%d", m_nCmdID);
    return 0;
}

LRESULT ProbeElement::OnRButtonDown(UINT, int, int) {
    Log("rdown #%d", m_nCmdID);
    return 0;
}

LRESULT ProbeElement::OnRButtonUp(UINT, int x, int y, BOOL) {
    Log("rup #%d", m_nCmdID);
    Notify(WM_RBUTTONUP, x, y);
    return 0;
}

LRESULT ProbeElement::OnMouseWheel(UINT, short delta, int, int) {
    Log("wheel #%d %d", m_nCmdID, static_cast<int>(delta));
    return 0;
}

LRESULT ProbeElement::OnKeyDown(UINT vk, UINT repeat, UINT flags) {
    Log("key #%d 0x%X", m_nCmdID, vk);
    return CBkWnd::OnKeyDown(vk, repeat, flags);
}

void ProbeElement::KillFocus() {
    if (m_bFocused)
        Log("killfocus #%d", m_nCmdID);
    CBkWnd::KillFocus();
}

BOOL ProbeElement::OnDestroy() {
    Log("destroy #%d", m_nCmdID);
    return CBkWnd::OnDestroy();
}

void ProbeElement::OnElementTimer() {
    Log("timer #%d", m_nCmdID);
}

// ---- The root: the window's focus element, as a skinned dialog keeps it ----

class RecordingHost::HostRoot : public CBkDiv {
public:
    CBkWnd* SetFocusItem(CBkWnd* item) override {
        CBkWnd* focus = BkWndRegistry::GetWindow(focusHandle_);
        if (item == focus)
            return item;
        if (focus)
            focus->KillFocus();
        focusHandle_ = item ? item->GetHandle() : 0;
        Log("focus #%d", IdOf(item));
        if (m_pTabOrder)
            m_pTabOrder->SetCurrent(item, FALSE);
        return item;
    }
    void OnChildDestroy(CBkWnd* child) override {
        if (child && child->GetHandle() == focusHandle_)
            focusHandle_ = 0;
        CBkDiv::OnChildDestroy(child);
    }
    void SetFocus() override {
        if (CBkWnd* focus = Focus())
            focus->SetFocus();
    }
    void KillFocus() override {
        if (CBkWnd* focus = Focus())
            focus->KillFocus();
        focusHandle_ = 0;
    }
    CBkWnd* Focus() const { return BkWndRegistry::GetWindow(focusHandle_); }

private:
    DWORD focusHandle_ = 0;
};

LRESULT RecordingHostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* host = reinterpret_cast<RecordingHost*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    bool handled = false;
    LRESULT result = host && host->hwnd_ == hwnd ? host->Handle(msg, wParam, lParam, &handled) : 0;
    if (msg == WM_NCDESTROY)
        BkWndRegistry::OnHostDestroyed(hwnd);
    return handled ? result : DefWindowProcW(hwnd, msg, wParam, lParam);
}

RecordingHost::RecordingHost() {
    EventLog().clear();
}

RecordingHost::~RecordingHost() {
    Destroy();
}

void RecordingHost::Destroy() {
    if (hwnd_ && IsWindow(hwnd_))
        DestroyWindow(hwnd_);
    if (toolTip_ && IsWindow(toolTip_))
        DestroyWindow(toolTip_);
    hwnd_ = toolTip_ = nullptr;
    Pump();  // the deferred deletes of the tree
    root_.reset();
    taborder_.reset();
}

bool RecordingHost::Create(int x, int y, int w, int h) {
    Destroy();
    test::RegisterTestClass(kHostClass, RecordingHostProc, CS_DBLCLKS);
    test::RegisterTestClass(kToolTipClass, ToolTipProc, 0);
    root_ = std::make_unique<HostRoot>();
    taborder_ = std::make_unique<CBkTaborder>(root_.get());
    root_->SetTaborder(taborder_.get());
    hwnd_ = CreateWindowExW(0, kHostClass, u"host", WS_POPUP, x, y, w, h, nullptr, nullptr, nullptr, this);
    if (!hwnd_)
        return false;
    toolTip_ =
        CreateWindowExW(0, kToolTipClass, nullptr, WS_POPUP, 0, 0, 0, 0, hwnd_, nullptr, nullptr, nullptr);
    root_->SetContainer(hwnd_);
    root_->SetToolTipCtrl(toolTip_);
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    ::SetFocus(hwnd_);
    Pump();
    return true;
}

bool RecordingHost::LoadLayoutText(const std::string& xml) {
    if (!hwnd_)
        return false;
    TiXmlDocument doc;
    if (!BkParseLayoutXml(xml, doc) || !doc.RootElement())
        return false;
    if (!root_->Load(doc.RootElement()))
        return false;
    RECT rc;
    GetClientRect(hwnd_, &rc);
    BkPlaceElement(root_.get(), 0, 0, rc.right, rc.bottom);
    InvalidateRect(hwnd_, nullptr, FALSE);
    Pump();
    return true;
}

bool RecordingHost::LoadLayout(LPCWSTR name) {
    std::string text;
    return BkResManager::LoadResourceXml(name, text) && LoadLayoutText(text);
}

void RecordingHost::Resize(int w, int h) {
    SetWindowPos(hwnd_, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
}

void RecordingHost::ListenToAll() {
    std::function<void(CBkWnd*)> walk = [&](CBkWnd* w) {
        if (!w->GetNotify())
            w->SetNotify(&recorder_);
        for (int i = 0; CBkWnd* child = w->GetChildAt(i); ++i)
            walk(child);
    };
    if (root_)
        walk(root_.get());
}

CBkWnd* RecordingHost::CaptureElement() const {
    return BkWndRegistry::GetWindow(captureHandle_);
}

CBkWnd* RecordingHost::FocusElement() const {
    return root_ ? static_cast<HostRoot*>(root_.get())->Focus() : nullptr;
}

const std::map<std::pair<HWND, UINT_PTR>, FakeTool>& RecordingHost::Tools() const {
    return AllTools()[toolTip_];
}

LRESULT RecordingHost::Handle(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
    *handled = true;
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    const UINT flags = static_cast<UINT>(wParam);
    if (messageHook) {
        LRESULT answer = 0;
        if (messageHook(msg, wParam, lParam, &answer))
            return answer;
    }
    switch (msg) {
        case kNotifyOnUi: {
            // A deferred notice of an element's receiver: the object in wParam gets the code in lParam.
            BkNotifyEvent event{static_cast<UINT>(lParam), 0, 0, nullptr, 0, 0, 0};
            if (wParam)
                reinterpret_cast<INotify*>(wParam)->OnNotify(&event);
            return 0;
        }
        case WM_NOTIFY: {
            auto* hdr = reinterpret_cast<NMHDR*>(lParam);
            if (hdr->code == BKN_REPAINT_RECT) {
                auto* r = reinterpret_cast<BKNMREPAINTRECT*>(lParam);
                repaints_.push_back(r->rc);
                InvalidateRect(hwnd_, &r->rc, FALSE);
            } else if (hdr->code == BKN_CAPTURE) {
                auto* c = reinterpret_cast<BKNMCAPTURE*>(lParam);
                if (c->nOperation == BKN_CAPTURE_GET) {
                    c->pElement = CaptureElement();
                } else {
                    captureHandle_ = c->pElement ? c->pElement->GetHandle() : 0;
                    if (c->pElement)
                        Log("capture #%d", c->pElement->GetCmdID());
                    else
                        Log("capture none");
                }
            }
            return 0;
        }
        case WM_BK_DESTROY_ELEMENT:
            BkWndRegistry::DestroyElement(static_cast<DWORD>(lParam));
            return 0;
        case WM_BK_EFFECT_FRAME:
            ++effectFrames_;
            return BkEffect::OnFrameMessage(wParam, lParam);
        case WM_COMMAND:
            // Reflected to the native control that sent it, as a skinned dialog does.
            if (lParam && IsWindow(reinterpret_cast<HWND>(lParam)))
                return SendMessageW(reinterpret_cast<HWND>(lParam), OCM_COMMAND, wParam, lParam);
            *handled = false;
            return 0;
        case WM_BK_CAPTION_DRAG:
            Log("caption-drag %d", static_cast<int>(wParam));
            return 0;
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONDBLCLK:
            Log(msg == WM_NCLBUTTONDOWN ? "nc-down %d,%d" : "nc-dblclk %d,%d", x, y);
            return 0;
        case WM_SIZE:
            if (root_)
                BkPlaceElement(root_.get(), 0, 0, LOWORD(lParam), HIWORD(lParam));
            InvalidateRect(hwnd_, nullptr, FALSE);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd_, &ps);
            HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
            FillRect(dc, &ps.rcPaint, white);
            DeleteObject(white);
            if (root_)
                root_->Paint(&dc);
            EndPaint(hwnd_, &ps);
            return 0;
        }
        case WM_DESTROY:
            if (root_)
                root_->OnDestroy();
            return 0;
        default:
            break;
    }
    if (!root_) {
        *handled = false;
        return 0;
    }
    HostRoot* root = static_cast<HostRoot*>(root_.get());
    switch (msg) {
        case WM_MOUSEMOVE:
            if (!tracking_) {
                TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, hwnd_, 0};
                tracking_ = TrackMouseEvent(&tme);
            }
            root->OnMouseMove(flags, x, y);
            return 0;
        case WM_MOUSELEAVE:
            tracking_ = false;
            root->OnMouseLeave();
            return 0;
        case WM_LBUTTONDOWN: {
            CBkWnd* focus = root->Focus();
            if (focus && !focus->HitTest(x, y))
                focus->KillFocus();
            root->OnLButtonDown(flags, x, y);
            if (CaptureElement() && !captureTaken_) {
                SetCapture(hwnd_);
                captureTaken_ = true;
            }
            return 0;
        }
        case WM_LBUTTONUP:
            root->OnLButtonUp(flags, x, y, TRUE);
            if (captureTaken_) {
                ReleaseCapture();
                captureTaken_ = false;
            }
            return 0;
        case WM_LBUTTONDBLCLK:
            root->OnLButtonDblClk(flags, x, y);
            return 0;
        case WM_RBUTTONDOWN:
            root->OnRButtonDown(flags, x, y);
            return 0;
        case WM_RBUTTONUP:
            root->OnRButtonUp(flags, x, y, TRUE);
            return 0;
        case WM_MOUSEWHEEL: {
            POINT pt{x, y};
            ScreenToClient(hwnd_, &pt);
            return root->OnMouseWheel(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), pt.x, pt.y);
        }
        case WM_KEYDOWN: {
            if (wParam == VK_TAB) {
                root->KillFocus();
                if (GetKeyState(VK_SHIFT) < 0)
                    taborder_->Prev();
                else
                    taborder_->Next();
                return 0;
            }
            CBkWnd* focus = root->Focus();
            if (focus && focus != root && focus->GetContainer() == hwnd_ &&
                focus->OnKeyDown(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)) != 0) {
                *handled = false;
                return 0;
            }
            *handled = false;
            return 0;
        }
        default:
            break;
    }
    *handled = false;
    return 0;
}

// ---- Input ----

void RecordingHost::Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

void RecordingHost::MoveTo(int x, int y) {
    const POINT pt = ToScreen(hwnd_, x, y);
    test::MouseMove(pt.x, pt.y);
    Pump();
}

void RecordingHost::Press(int x, int y) {
    // Separate presses never pair up into a double click.
    test::AdvanceClock(GetDoubleClickTime() + 1);
    MoveTo(x, y);
    test::MouseButton(test::Button::Left, true);
    Pump();
}

void RecordingHost::Release(int x, int y) {
    MoveTo(x, y);
    test::MouseButton(test::Button::Left, false);
    Pump();
}

void RecordingHost::Click(int x, int y) {
    Press(x, y);
    Release(x, y);
}

void RecordingHost::RightClick(int x, int y) {
    MoveTo(x, y);
    test::MouseButton(test::Button::Right, true);
    Pump();
    test::MouseButton(test::Button::Right, false);
    Pump();
}

void RecordingHost::DoubleClick(int x, int y) {
    Click(x, y);
    test::MouseButton(test::Button::Left, true);
    Pump();
    test::MouseButton(test::Button::Left, false);
    Pump();
}

void RecordingHost::Wheel(int x, int y, int delta) {
    MoveTo(x, y);
    test::MouseWheel(delta);
    Pump();
}

void RecordingHost::Key(BYTE vk, bool shift) {
    if (shift)
        test::Key(VK_SHIFT, true);
    test::Key(vk, true);
    Pump();
    test::Key(vk, false);
    if (shift)
        test::Key(VK_SHIFT, false);
    Pump();
}

void RecordingHost::Leave() {
    RECT rc;
    GetWindowRect(hwnd_, &rc);
    test::MouseMove(rc.right + 50, rc.bottom + 50);
    Pump();
}

std::vector<uint32_t> RecordingHost::Pixels(int* w, int* h) {
    Pump();
    return test::ClientPixels(hwnd_, w, h);
}

uint32_t RecordingHost::Pixel(int x, int y) {
    Pump();
    return test::ClientPixel(hwnd_, x, y);
}

bool LoadProgramSkin() {
    BkZipPackage package;
    ZipReader* reader = package.Load(u"skin.zip");
    if (!reader)
        return false;
    BkResManager::ClearCache();
    BkResManager::_CacheAllZipItems(reader);
    BkLoadAllResources();
    package.Close();
    return true;
}

void AnswerMenus(RecordingHost& host, std::vector<UINT> commands, std::function<void(HMENU)> inspect,
                 std::vector<HMENU>* opened) {
    auto pending = std::make_shared<std::vector<UINT>>(std::move(commands));
    auto menu = std::make_shared<HMENU>(nullptr);
    host.messageHook = [pending, menu, inspect, opened](UINT msg, WPARAM wParam, LPARAM, LRESULT*) {
        if (msg == WM_INITMENUPOPUP && !*menu) {
            *menu = reinterpret_cast<HMENU>(wParam);
            if (opened)
                opened->push_back(*menu);
            if (inspect)
                inspect(*menu);
        } else if (msg == WM_ENTERIDLE && *menu) {
            const HMENU shown = *menu;
            *menu = nullptr;
            const UINT command = pending->empty() ? 0 : pending->front();
            if (!pending->empty())
                pending->erase(pending->begin());
            for (int i = 0; command && i < GetMenuItemCount(shown); ++i) {
                RECT r{};
                if (GetMenuItemID(shown, i) == command && GetMenuItemRect(nullptr, shown, i, &r)) {
                    ui::test::MouseMove((r.left + r.right) / 2, (r.top + r.bottom) / 2);
                    ui::test::MouseButton(ui::test::Button::Left, true);
                    ui::test::MouseButton(ui::test::Button::Left, false);
                    return false;
                }
            }
            EndMenu();
        }
        return false;
    };
}

std::vector<std::string> MenuItems(HMENU menu) {
    std::vector<std::string> items;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        WCHAR text[256] = {};
        GetMenuStringW(menu, i, text, 256, MF_BYPOSITION);
        const bool grey = GetMenuState(menu, i, MF_BYPOSITION) & MF_GRAYED;
        items.push_back(vireola::Utf16ToUtf8(text) + (grey ? " (grey)" : ""));
    }
    return items;
}

}  // namespace vireola::testing
