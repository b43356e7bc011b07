#include "UILibs/ui_base/bkres/bk_memory_dc.h"

namespace {

void CopyFrom(BkMemoryDC* s, HDC source) {
    if (source && s->hBitmap)
        BitBlt(s->hDC, s->rc.left, s->rc.top, s->rc.right - s->rc.left, s->rc.bottom - s->rc.top, source,
               s->rc.left, s->rc.top, SRCCOPY);
}

}  // namespace

BOOL BkMemoryDC::Prepare(BkMemoryDC* s, const RECT* rect, HDC source, BOOL bForce) {
    if (!s || !rect)
        return FALSE;
    const int w = rect->right - rect->left, h = rect->bottom - rect->top;
    if (s->hDC && !bForce && s->hBitmap) {
        if (EqualRect(&s->rc, rect))
            return FALSE;
        if (s->rc.right - s->rc.left == w && s->rc.bottom - s->rc.top == h) {
            SetViewportOrgEx(s->hDC, -rect->left, -rect->top, nullptr);
            s->rc = *rect;
            CopyFrom(s, source);
            return FALSE;
        }
    }
    Release(s);
    s->rc = *rect;
    s->hDC = CreateCompatibleDC(nullptr);
    if (!s->hDC)
        return FALSE;
    SetViewportOrgEx(s->hDC, -rect->left, -rect->top, nullptr);
    SetBkMode(s->hDC, TRANSPARENT);
    s->hBitmap = w > 0 && h > 0 ? CreateCompatibleBitmap(s->hDC, w, h) : nullptr;
    if (!s->hBitmap)
        return FALSE;
    s->hOldBitmap = SelectObject(s->hDC, s->hBitmap);
    CopyFrom(s, source);
    return TRUE;
}

void BkMemoryDC::Release(BkMemoryDC* s) {
    if (!s)
        return;
    if (s->hDC && s->hOldBitmap)
        SelectObject(s->hDC, s->hOldBitmap);
    if (s->hBitmap)
        DeleteObject(s->hBitmap);
    if (s->hDC)
        DeleteDC(s->hDC);
    s->hDC = nullptr;
    s->hBitmap = nullptr;
    s->hOldBitmap = nullptr;
    s->rc = RECT{};
}
