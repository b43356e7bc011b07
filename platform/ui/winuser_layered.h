// A layered window's picture given with the part that changed (UpdateLayeredWindowIndirect), apart
// from winuser.h so that only its users see it.
#pragma once

#include "platform/ui/winuser.h"

// prcDirty (window coordinates, may be null) bounds what changed since the window's last picture:
// only that part is taken from the source.
struct UPDATELAYEREDWINDOWINFO {
    DWORD cbSize;
    HDC hdcDst;
    const POINT* pptDst;
    const SIZE* psize;
    HDC hdcSrc;
    const POINT* pptSrc;
    COLORREF crKey;
    const BLENDFUNCTION* pblend;
    DWORD dwFlags;
    const RECT* prcDirty;
};
BOOL UpdateLayeredWindowIndirect(HWND hwnd, const UPDATELAYEREDWINDOWINFO* info);
