// Keys of X key events as Windows virtual-key codes.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include "platform/ui/winuser.h"
#include "platform/ui/x11_internal.h"

namespace vireola::ui::x11 {
namespace {

BYTE FromKeysym(KeySym k) {
    if (k >= XK_a && k <= XK_z)
        return static_cast<BYTE>('A' + (k - XK_a));
    if (k >= XK_A && k <= XK_Z)
        return static_cast<BYTE>('A' + (k - XK_A));
    if (k >= XK_0 && k <= XK_9)
        return static_cast<BYTE>('0' + (k - XK_0));
    if (k >= XK_F1 && k <= XK_F24)
        return static_cast<BYTE>(VK_F1 + (k - XK_F1));
    if (k >= XK_KP_0 && k <= XK_KP_9)
        return static_cast<BYTE>(VK_NUMPAD0 + (k - XK_KP_0));
    static const struct {
        KeySym sym;
        BYTE vk;
    } kTable[] = {{XK_BackSpace, VK_BACK},
                  {XK_Tab, VK_TAB},
                  {XK_ISO_Left_Tab, VK_TAB},
                  {XK_Return, VK_RETURN},
                  {XK_KP_Enter, VK_RETURN},
                  {XK_Escape, VK_ESCAPE},
                  {XK_space, VK_SPACE},
                  {XK_Prior, VK_PRIOR},
                  {XK_Next, VK_NEXT},
                  {XK_End, VK_END},
                  {XK_Home, VK_HOME},
                  {XK_Left, VK_LEFT},
                  {XK_Up, VK_UP},
                  {XK_Right, VK_RIGHT},
                  {XK_Down, VK_DOWN},
                  {XK_Insert, VK_INSERT},
                  {XK_Delete, VK_DELETE},
                  {XK_KP_Prior, VK_PRIOR},
                  {XK_KP_Next, VK_NEXT},
                  {XK_KP_End, VK_END},
                  {XK_KP_Home, VK_HOME},
                  {XK_KP_Left, VK_LEFT},
                  {XK_KP_Up, VK_UP},
                  {XK_KP_Right, VK_RIGHT},
                  {XK_KP_Down, VK_DOWN},
                  {XK_KP_Insert, VK_INSERT},
                  {XK_KP_Delete, VK_DELETE},
                  {XK_KP_Begin, VK_CLEAR},
                  {XK_KP_Add, VK_ADD},
                  {XK_KP_Subtract, VK_SUBTRACT},
                  {XK_KP_Multiply, VK_MULTIPLY},
                  {XK_KP_Divide, VK_DIVIDE},
                  {XK_KP_Decimal, VK_DECIMAL},
                  {XK_KP_Separator, VK_SEPARATOR},
                  {XK_Shift_L, VK_SHIFT},
                  {XK_Shift_R, VK_SHIFT},
                  {XK_Control_L, VK_CONTROL},
                  {XK_Control_R, VK_CONTROL},
                  {XK_Alt_L, VK_MENU},
                  {XK_Alt_R, VK_MENU},
                  {XK_Meta_L, VK_MENU},
                  {XK_ISO_Level3_Shift, VK_MENU},
                  {XK_Super_L, VK_LWIN},
                  {XK_Super_R, VK_RWIN},
                  {XK_Menu, VK_APPS},
                  {XK_Caps_Lock, VK_CAPITAL},
                  {XK_Num_Lock, VK_NUMLOCK},
                  {XK_Scroll_Lock, VK_SCROLL},
                  {XK_Pause, VK_PAUSE},
                  {XK_Print, VK_SNAPSHOT},
                  {XK_semicolon, VK_OEM_1},
                  {XK_equal, VK_OEM_PLUS},
                  {XK_plus, VK_OEM_PLUS},
                  {XK_comma, VK_OEM_COMMA},
                  {XK_minus, VK_OEM_MINUS},
                  {XK_period, VK_OEM_PERIOD},
                  {XK_slash, VK_OEM_2},
                  {XK_grave, 0xC0},
                  {XK_bracketleft, 0xDB},
                  {XK_backslash, 0xDC},
                  {XK_bracketright, 0xDD},
                  {XK_apostrophe, 0xDE}};
    for (auto& e : kTable) {
        if (e.sym == k)
            return e.vk;
    }
    return 0;
}

// The main block of a PC keyboard by evdev key number (X key code - 8), US legends, for layouts whose
// symbols are not Latin.
BYTE FromPosition(unsigned keycode) {
    static const struct {
        unsigned first;
        const char* legends;
    } kRows[] = {{2, "1234567890"}, {16, "QWERTYUIOP"}, {30, "ASDFGHJKL"}, {44, "ZXCVBNM"}};
    if (keycode < 8)
        return 0;
    unsigned key = keycode - 8;
    for (auto& row : kRows) {
        for (unsigned i = 0; row.legends[i]; ++i) {
            if (key == row.first + i)
                return static_cast<BYTE>(row.legends[i]);
        }
    }
    static const struct {
        unsigned key;
        BYTE vk;
    } kMarks[] = {{12, VK_OEM_MINUS}, {13, VK_OEM_PLUS},   {26, 0xDB},    {27, 0xDD},
                  {39, VK_OEM_1},     {40, 0xDE},          {41, 0xC0},    {43, 0xDC},
                  {51, VK_OEM_COMMA}, {52, VK_OEM_PERIOD}, {53, VK_OEM_2}};
    for (auto& m : kMarks) {
        if (m.key == key)
            return m.vk;
    }
    return 0;
}

}  // namespace

BYTE VirtualKeyOf(Display* dpy, const XKeyEvent& e) {
    // The unshifted symbol, so Shift+1 is still VK '1' as on Windows; the keypad by its NumLock state.
    KeySym base = XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(e.keycode), 0, 0);
    if (base >= XK_KP_Space && base <= XK_KP_9) {
        KeySym shifted = XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(e.keycode), 0, 1);
        bool numLock = (e.state & Mod2Mask) != 0;
        if (numLock && shifted >= XK_KP_0 && shifted <= XK_KP_9)
            base = shifted;
        if (numLock && shifted == XK_KP_Decimal)
            base = shifted;
    }
    if (BYTE vk = FromKeysym(base))
        return vk;
    return FromPosition(e.keycode);
}

}  // namespace vireola::ui::x11
