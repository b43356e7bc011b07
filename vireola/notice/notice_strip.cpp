/*
 * Shows a short notice and hides it again by a timer, all through one counted record in g_state.
 * Each acquire needs its release, and the last release stops the timer before deleting the record.
 */
#include "vireola/notice/notice_strip.h"

#include "platform/ui/winuser.h"

namespace {

StripeTipState* g_state = nullptr;
constexpr UINT_PTR kHideTimerId = 1001;

void CALLBACK HideNoticeStrip(HWND, UINT, UINT_PTR, DWORD) {
    // A tick that arrives after the last release finds no record.
    if (!g_state)
        return;
    if (g_state->hideTimer)
        KillTimer(nullptr, g_state->hideTimer);
    g_state->hideTimer = 0;
    if (g_state->strip)
        g_state->strip->SetVisible(FALSE, TRUE);
}

}  // namespace

StripeTipState* AcquireStripeTipState() {
    if (!g_state)
        g_state = new StripeTipState;
    ++g_state->useCount;
    return g_state;
}

void ReleaseStripeTipState() {
    if (g_state && --g_state->useCount <= 0) {
        if (g_state->hideTimer)
            KillTimer(nullptr, g_state->hideTimer);
        delete g_state;
        g_state = nullptr;
    }
}

StripeTipState* CurrentStripeTipState() {
    return g_state;
}

void ShowNoticeStrip(StripeTipState* state, LPCWSTR text) {
    if (!state || !state->strip)
        return;
    if (IBkWnd* line = state->strip->FindChildByCmdID(kNoticeStripTextId))
        line->SetText(text);
    if (state->hideTimer) {
        KillTimer(nullptr, state->hideTimer);
        state->hideTimer = 0;
    }
    state->strip->SetVisible(TRUE, TRUE);
    // With no window, SetTimer ignores the id asked for and returns its own, which KillTimer
    // needs.
    state->hideTimer = SetTimer(nullptr, kHideTimerId, kNoticeStripMs, HideNoticeStrip);
}
