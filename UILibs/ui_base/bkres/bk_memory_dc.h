// An off-screen surface addressed in host-window coordinates: a memory DC whose viewport origin is
// minus the top-left corner of the rectangle it covers.
#pragma once

#include "platform/ui/wingdi.h"

struct BkMemoryDC {
    HDC hDC = nullptr;
    RECT rc{};
    HBITMAP hBitmap = nullptr;
    HGDIOBJ hOldBitmap = nullptr;

    // Fits the surface to rect and, with a source DC, copies the pixels of rect from it. A surface
    // of the same size only moves its viewport origin; bForce always makes a new bitmap. TRUE when a
    // new bitmap was made; FALSE otherwise, also when the DC or the bitmap cannot be made (a
    // rectangle larger than the platform allows), which leaves the surface without a bitmap.
    static BOOL Prepare(BkMemoryDC* surface, const RECT* rect, HDC source, BOOL bForce);
    static void Release(BkMemoryDC* surface);
};
