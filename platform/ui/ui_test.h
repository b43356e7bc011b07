// Test and backend hooks of the ui layer: the manual clock, injected input and pixel read-back.
// Input is queued for the thread of the window it reaches (the capture window, else the window under
// the cursor; keys go to the focus window, else the active window), as a real device would.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"

namespace vireola::ui::test {

// The ui clock (timers, message times, double clicks) stops and moves only by AdvanceClock.
void UseManualClock(uint64_t startMs = 1000);
void UseRealClock();
// Moves the manual clock and wakes every waiting thread so due timers fire.
void AdvanceClock(uint64_t ms);

void MouseMove(int screenX, int screenY);
enum class Button { Left, Right, Middle };
void MouseButton(Button button, bool down);
void MouseWheel(int delta);
void Key(BYTE vk, bool down);
// Text that an input method or a compose sequence produced: WM_CHAR for every UTF-16 unit (a pair for
// a character outside the BMP), to the window keys go to.
void Text(std::u16string_view text);

// Display backends: the pointer at a screen point over one of the program's top-level windows (null:
// over none of them); hit tests of later mouse input stay inside that window, since the native
// stacking decides what is under the pointer.
void MouseAt(int screenX, int screenY, HWND top);
// A key with the text the keyboard layout or input method made of it; TranslateMessage turns that
// text into WM_CHAR (empty: no character), instead of the fixed US table used otherwise.
void KeyWithText(BYTE vk, bool down, const std::u16string& text);

// Returns once the display backend has handled every event its display had sent (exposures, moves),
// so that none of them comes in after a test moved the manual clock.
void SettleDisplay();

// Pixels of the window's client area as 0xAARRGGBB, row by row (empty for an invalid window).
std::vector<uint32_t> ClientPixels(HWND hwnd, int* width, int* height);
// Whether the top-level window of hwnd holds its pixels here (where the display keeps what it shows,
// a window idle for a while lets them go).
bool HoldsPixels(HWND hwnd);
// One pixel of the client area as 0xAARRGGBB; 0 outside.
uint32_t ClientPixel(HWND hwnd, int x, int y);
// The virtual screen with every visible top-level window composited in z-order (layered alpha and
// colour keys applied), as 0xAARRGGBB.
std::vector<uint32_t> ComposeScreen(int* width, int* height);
// Writes the client area (or the composed screen when hwnd is null) as PNG, for debugging.
bool WritePng(HWND hwnd, const std::string& path);

// Whether a window procedure's call with this message comes from DispatchMessage on this thread (a
// posted or queued message), not from a send; tests that check message order tell the two apart.
bool Dispatching(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Registers a window class for tests once (a later call finds it): the arrow cursor, no brush.
// False when it is not registered.
bool RegisterTestClass(const char16_t* name, LRESULT (*proc)(HWND, UINT, WPARAM, LPARAM), UINT style);

// Destroys the calling thread's windows (with the usual messages) and clears capture, focus, key
// state, the cursor position and the manual clock, so tests start alike.
void ResetAll();

}  // namespace vireola::ui::test
