// The notice strip's process-wide record: a one-line band of the play-list panel (element 12050 with
// its text 12051) that confirms an action for three seconds. The play-list panel's owner holds the
// record and hands it the strip element; the StripeTipCtrl class shows notices in it. A small library
// of its own, so that the play-list pages and the program share the one record.
#pragma once

#include "UILibs/ui_base/core/bk_wnd.h"

// One per process while someone uses it.
struct StripeTipState {
    UINT_PTR hideTimer = 0;
    int useCount = 0;
    IBkWnd* strip = nullptr;
};

inline constexpr int kNoticeStripId = 12050;
inline constexpr int kNoticeStripTextId = 12051;
// How long a notice stays after the last one was shown.
inline constexpr UINT kNoticeStripMs = 3000;

// The record, made when missing, with one more use.
StripeTipState* AcquireStripeTipState();
// One use less; the record (and its timer) goes with the last.
void ReleaseStripeTipState();
// The record while someone uses it, else null.
StripeTipState* CurrentStripeTipState();

// Shows the text in the strip and (re)starts the hide timer; nothing without a strip.
void ShowNoticeStrip(StripeTipState* state, LPCWSTR text);
