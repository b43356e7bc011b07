/*
 * Implements two ways of taking a key combination. The first leaves the work to the system's
 * hot-key control and only reads its value when the focus goes. The second builds on the skinned
 * edit: key-down messages go to Capture, which reads the modifiers, tests the pair against the
 * table of refused combinations, stores it and shows its text, while character and mouse input is
 * kept from the edit.
 */
#include "UILibs/ui_base/controls/bk_hotkey.h"

#include <cstring>

#include "UILibs/ui_base/bkres/bk_png_pool.h"
#include "platform/kernel/error.h"
#include "platform/ui/commctrl.h"

namespace {

constexpr char16_t kNone[] = u"无";

// One exact combination: a FALSE flag means that modifier must be up. Delete alone is refused, for
// example, while Ctrl+Delete passes.
struct Refused {
    BOOL ctrl;
    BOOL shift;
    BOOL alt;
    UINT key;
};

// Shortcuts the player keeps for itself and keys that make no shortcut alone.
const Refused kRefused[] = {
    {TRUE, FALSE, FALSE, 'O'},         {TRUE, FALSE, FALSE, VK_F4},     {FALSE, TRUE, TRUE, 'Q'},
    {FALSE, FALSE, FALSE, VK_PRIOR},   {FALSE, FALSE, FALSE, VK_NEXT},  {FALSE, FALSE, FALSE, VK_ESCAPE},
    {TRUE, FALSE, FALSE, 'C'},         {TRUE, FALSE, FALSE, 'V'},       {TRUE, FALSE, FALSE, 'Z'},
    {TRUE, FALSE, FALSE, 'X'},         {FALSE, FALSE, FALSE, VK_HOME},  {FALSE, FALSE, FALSE, VK_END},
    {FALSE, FALSE, FALSE, VK_DELETE},  {FALSE, FALSE, FALSE, VK_BACK},  {FALSE, FALSE, FALSE, VK_TAB},
    {FALSE, FALSE, FALSE, VK_LWIN},    {FALSE, FALSE, FALSE, VK_RWIN},  {FALSE, FALSE, FALSE, VK_RETURN},
    {FALSE, FALSE, FALSE, VK_CAPITAL}, {FALSE, FALSE, FALSE, VK_MENU},  {FALSE, FALSE, FALSE, VK_CONTROL},
    {FALSE, FALSE, FALSE, VK_SHIFT},   {FALSE, FALSE, FALSE, VK_SPACE}, {TRUE, FALSE, FALSE, VK_TAB},
    {FALSE, TRUE, TRUE, 'S'},          {FALSE, FALSE, FALSE, VK_F1},
};

std::u16string KeyName(UINT vk) {
    // GetKeyNameTextW wants a scan code in bits 16 to 23 and the extended flag in bit 24. Home has
    // scan code 0x47, becomes 0x147 and is passed as 0x01470000; without the flag the numeric
    // keypad's key would be named.
    LONG scan = static_cast<LONG>(MapVirtualKeyW(vk, 0));
    switch (vk) {
        case VK_INSERT:
        case VK_DELETE:
        case VK_HOME:
        case VK_END:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
            scan |= 0x100;  // the extended-key bit
            break;
        default:
            break;
    }
    // Room for 18 characters and the terminator; a longer name is cut, and a failed call gives an
    // empty string.
    char16_t name[19] = {};
    const int n = GetKeyNameTextW(scan << 16, name, 19);
    return std::u16string(name, n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace

// ---- "hotkey" ----

CBkWnd* CBkHotkey::NewByTag(const char* tag) {
    return tag && std::strcmp(tag, "hotkey") == 0 ? new CBkHotkey : nullptr;
}

CBkHotkey::~CBkHotkey() {
    DestroyHotkeyWindow();
}

void CBkHotkey::DestroyHotkeyWindow() {
    DestroySubclassedWindow(*this);
}

BOOL CBkHotkey::CreateInContainer(HWND host) {
    DestroyHotkeyWindow();
    const HWND parent = NativeParent(host);
    CBkRealCtrl::CreateInContainer(parent);
    RECT rc = m_rcWindow;
    if (!Create(parent, rc, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | 0x80, 0,
                static_cast<UINT>(m_nCmdID))) {
        TraceCreateFailure(GetLastError());
        return FALSE;
    }
    TakeOwnedWindow(m_hWnd);
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(BkFontPool::GetDefaultFont()), TRUE);
    return TRUE;
}

BOOL CBkHotkey::ProcessWindowMessage(HWND, UINT uMsg, WPARAM, LPARAM, LRESULT& lResult, DWORD dwMsgMapID) {
    if (dwMsgMapID != 0 || uMsg != WM_KILLFOCUS)
        return FALSE;
    lResult = 0;
    // Ctrl+A, for example, arrives as 0x0241: key 0x41 with HOTKEYF_CONTROL (2) above it.
    // Returning TRUE then ends the message here.
    Notify(NotifyHotkey, static_cast<LONG_PTR>(SendMessage(HKM_GETHOTKEY, 0, 0)));
    return TRUE;
}

// ---- "hotkeyctrl" ----

CBkWnd* CBkHotKeyCtrl::NewByTag(const char* tag) {
    return tag && std::strcmp(tag, "hotkeyctrl") == 0 ? new CBkHotKeyCtrl : nullptr;
}

BOOL CBkHotKeyCtrl::CreateInContainer(HWND host) {
    if (!CBkEdit::CreateInContainer(host))
        return FALSE;
    // Sent after the base class has applied "maxlength", so this limit replaces it.
    SendMessage(EM_LIMITTEXT, 50, 0);
    return TRUE;
}

bool CBkHotKeyCtrl::IsRefused(WORD modifiers, WORD key) {
    for (const Refused& r : kRefused) {
        // Ctrl+O gives mask 2 and matches its entry; Ctrl+Shift+O gives 3 and does not.
        const WORD mask = (r.ctrl ? ModCtrl : 0) | (r.shift ? ModShift : 0) | (r.alt ? ModAlt : 0);
        if (mask == modifiers && r.key == key)
            return true;
    }
    return false;
}

std::u16string CBkHotKeyCtrl::Format(WORD modifiers, WORD key) {
    if (!key && !modifiers)
        return kNone;
    std::u16string text;
    // The order here is the order shown, independent of the bit values: modifiers 6 with X read
    // Ctrl, Alt, X.
    const struct {
        WORD bit;
        UINT vk;
    } parts[] = {{ModCtrl, VK_CONTROL}, {ModShift, VK_SHIFT}, {ModAlt, VK_MENU}};
    for (const auto& p : parts)
        if (modifiers & p.bit)
            text += KeyName(p.vk) + u" + ";
    // These two are written as signs instead of asking the layout for a name.
    text += key == VK_OEM_PLUS ? u"+" : key == VK_OEM_MINUS ? u"-" : KeyName(key);
    // Empty when a key without modifiers has no name.
    return text.empty() ? kNone : text;
}

void CBkHotKeyCtrl::Show(const std::u16string& text) {
    // SetText stores the text before showing it, so a capture does not raise the edit's change
    // notification.
    SetText(u"");
    SetText(text.c_str());
}

void CBkHotKeyCtrl::Capture(UINT vk, bool systemKey) {
    // A modifier going down starts over and discards the earlier combination. For Ctrl+Alt+X the
    // first two presses each reset it, and X then finds both modifiers held.
    if (vk == VK_CONTROL || vk == VK_SHIFT || vk == VK_MENU) {
        m_wKey = m_wModifiers = 0;
        Show(kNone);
        return;
    }
    const WORD mask = (GetKeyState(VK_CONTROL) < 0 ? ModCtrl : 0) |
                      (GetKeyState(VK_SHIFT) < 0 ? ModShift : 0) | (GetKeyState(VK_MENU) < 0 ? ModAlt : 0);
    WORD key = static_cast<WORD>(vk);
    // The keypad's plus and minus are folded into the main keys, so either key gives the same
    // stored value and text.
    if (key == VK_ADD)
        key = VK_OEM_PLUS;
    else if (key == VK_SUBTRACT)
        key = VK_OEM_MINUS;
    if (!(systemKey && vk == VK_F10) && IsRefused(mask, key)) {
        // A refusal also drops the combination accepted before, so Key and Modifiers both return
        // 0.
        m_wKey = m_wModifiers = 0;
        Show(kNone);
        return;
    }
    m_wKey = key;
    m_wModifiers = mask;
    Show(Format(mask, key));
}

BOOL CBkHotKeyCtrl::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                         DWORD dwMsgMapID) {
    if (dwMsgMapID == 0) {
        switch (uMsg) {
            case WM_KEYDOWN:
            case WM_SYSKEYDOWN:
                // Taking system keys here keeps them from their usual effect: Alt+F4 is not in the
                // table, so it is captured as a combination.
                Capture(static_cast<UINT>(wParam), uMsg == WM_SYSKEYDOWN);
                lResult = 0;
                return TRUE;
            // Characters would alter the shown text, and the mouse would place a caret or
            // selection. With WM_SETFOCUS stopped too, the edit neither clears its placeholder nor
            // notifies the focus.
            case WM_CHAR:
            case WM_SYSCHAR:
            case WM_LBUTTONDOWN:
            case WM_LBUTTONUP:
            case WM_LBUTTONDBLCLK:
            case WM_MOUSEMOVE:
            case WM_SETFOCUS:
                lResult = 1;
                return TRUE;
            case WM_GETDLGCODE:
                // Claims keys whatever the "want_" attributes say, so Tab, Enter and Esc also come
                // to Capture.
                lResult = DLGC_WANTARROWS | DLGC_WANTALLKEYS | DLGC_WANTCHARS;
                return TRUE;
            default:
                break;
        }
    }
    // Painting, colours, key releases and loss of focus remain the edit's work.
    return CBkEdit::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}
