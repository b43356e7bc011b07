// Where windows are and whether they show: moving, sizing, showing, z-order, coordinates, window regions.
#include <algorithm>
#include <cstring>

#include "platform/base/utf.h"
#include "platform/kernel/thread.h"
#include "platform/ui/backend.h"
#include "platform/ui/controls_internal.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/window_internal.h"

using namespace vireola::ui;

// ---- Position, size and visibility ----

static void ActivateForShow(HWND hwnd) {
    // The window is examined under the lock, but the activation happens after the inner block has
    // released it.
    bool canActivate;
    {
        Guard g(Mutex());
        Window* w = FindWindowLocked(hwnd);
        // Children, message-only windows and windows marked WS_EX_NOACTIVATE are left alone, as is
        // a handle that no longer names a window.
        canActivate = w && !w->parent && !w->messageOnly && !(w->exStyle & WS_EX_NOACTIVATE);
    }
    if (canActivate)
        SetActiveWindow(hwnd);
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    // SWP_FROMNATIVE is removed from the copy that the window procedure gets to see. The flags
    // parameter keeps it for the check before MoveNativeWindow.
    WINDOWPOS wp{hwnd, insertAfter, x, y, cx, cy, flags & ~SWP_FROMNATIVE};
    RECT oldRect, oldClient;
    bool wasVisible;
    {
        // The starting state is copied out and the lock dropped, since the messages sent below run
        // the window's procedure.
        Guard g(Mutex());
        Window* w = FindWindowLocked(hwnd);
        if (!w)
            return FALSE;
        oldRect = w->rect;
        oldClient = w->client;
        wasVisible = (w->style & WS_VISIBLE) != 0;
    }
    // Ignored coordinates are replaced by the current ones, so the procedure sees real values and
    // the comparison with oldRect finds no change.
    if (flags & SWP_NOMOVE) {
        wp.x = oldRect.left;
        wp.y = oldRect.top;
    }
    if (flags & SWP_NOSIZE) {
        wp.cx = oldRect.right - oldRect.left;
        wp.cy = oldRect.bottom - oldRect.top;
    }
    // The procedure may edit the position, size, z-order and flags in wp. From here on wp.flags is
    // what counts, except for SWP_FROMNATIVE, which is found only in the original flags.
    if (!(flags & SWP_NOSENDCHANGING))
        SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    // This comes after the message so that values set by the procedure are limited too: a width of
    // -5 becomes 0 and 40000 becomes 32767.
    wp.cx = std::clamp(wp.cx, 0, 32767);
    wp.cy = std::clamp(wp.cy, 0, 32767);
    RECT newRect{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
    // A request that repeats the current size or position counts as no change, which avoids the
    // surface resize, the native move and the repaint that go with one.
    bool sized = !(wp.flags & SWP_NOSIZE) && (newRect.right - newRect.left != oldRect.right - oldRect.left ||
                                              newRect.bottom - newRect.top != oldRect.bottom - oldRect.top);
    bool moved = !(wp.flags & SWP_NOMOVE) && (newRect.left != oldRect.left || newRect.top != oldRect.top);
    // Showing and hiding mean transitions: SWP_SHOWWINDOW on a window that is already visible does
    // nothing here.
    bool showing = (wp.flags & SWP_SHOWWINDOW) && !wasVisible;
    bool hiding = (wp.flags & SWP_HIDEWINDOW) && wasVisible;
    HWND parent = nullptr;
    HWND askedOwner = nullptr;  // the owner whose native activation was asked for at the hide
    {
        Guard g(Mutex());
        // The pointer has to be looked up again, because the window may have been destroyed while
        // WM_WINDOWPOSCHANGING was handled.
        Window* w = FindWindowLocked(hwnd);
        if (!w)
            return FALSE;
        parent = w->parent;
        // The area a visible child leaves behind belongs to its parent and has to be repainted
        // there. It is given by oldRect, in the parent's coordinates.
        if ((hiding || ((moved || sized) && wasVisible)) && parent && !(wp.flags & SWP_NOREDRAW)) {
            if (Window* p = FindWindowLocked(parent)) {
                Region old(oldRect);
                InvalidateLocked(p, &old, true, true);
            }
        }
        if (moved || sized) {
            w->rect = newRect;
            // The client area grows or shrinks by as much as the window, which keeps the frame's
            // thickness. A client width of 184 in a 200-wide window becomes 284 at width 300; at
            // width 10 the sum is -6 and is held at 0. When the size changed, WM_NCCALCSIZE below
            // has the final word.
            w->client.right = w->client.left + std::max<LONG>(0, (newRect.right - newRect.left) -
                                                                     (oldRect.right - oldRect.left) +
                                                                     (oldClient.right - oldClient.left));
            w->client.bottom = w->client.top + std::max<LONG>(0, (newRect.bottom - newRect.top) -
                                                                     (oldRect.bottom - oldRect.top) +
                                                                     (oldClient.bottom - oldClient.top));
            if (sized)
                ResizeSurfaceLocked(w);
            // A move that came from the native side has already happened there, so it is not sent
            // back.
            if (w->native && !(flags & SWP_FROMNATIVE))
                CurrentBackend().MoveNativeWindow(w->native, w->rect);
        }
        HWND after = wp.hwndInsertAfter;
        if (!(wp.flags & SWP_NOZORDER) && !w->parent) {
            bool wasTopmost = (w->exStyle & WS_EX_TOPMOST) != 0;
            if (after == HWND_TOPMOST) {
                w->exStyle |= WS_EX_TOPMOST;
            } else if (after == HWND_NOTOPMOST) {
                w->exStyle &= ~WS_EX_TOPMOST;
            }
            // HWND_NOTOPMOST on a window that was not topmost leaves its place in the z-order
            // alone.
            if (after != HWND_NOTOPMOST || wasTopmost) {
                PlaceTopLevelLocked(w, after);
                RestackNativeLocked(w);
                // Owned windows are raised after their owner has found its new place, since they
                // belong above it.
                if (!(wp.flags & SWP_NOOWNERZORDER))
                    RaiseOwnedAboveLocked(w);
            }
        } else if (!(wp.flags & SWP_NOZORDER)) {
            // The child is taken out first, so the search and the insertion work on its siblings
            // alone. The front of the list is the top of the z-order.
            UnlinkWindowLocked(w);
            std::vector<HWND>* list = &FindWindowLocked(w->parent)->children;
            if (after == HWND_BOTTOM) {
                list->push_back(hwnd);
            } else {
                auto it = std::find(list->begin(), list->end(), after);
                // A sibling that is not in the list is treated like HWND_TOP.
                if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST ||
                    it == list->end()) {
                    list->insert(list->begin(), hwnd);
                } else {
                    // The window goes directly below the named sibling: moving C after A in {A, B,
                    // C} first leaves {A, B}, then gives {A, C, B}.
                    list->insert(it + 1, hwnd);
                }
            }
        }
        if (showing) {
            w->style |= WS_VISIBLE;
            ++State().paintEpoch;
        }
        if (hiding) {
            w->style &= ~WS_VISIBLE;
            // A hidden window must not go on receiving the mouse. Capture held by some other
            // window is not touched.
            if (State().capture && (State().capture == hwnd))
                State().capture = nullptr;
        }
        if (hiding && w->native && State().active == hwnd) {
            // The owner that will take the activation is asked for before the window goes: asked after,
            // the request can reach the window manager after the user has activated another window, and
            // take the activation from it.
            Window* o = FindWindowLocked(w->owner);
            // Only an owner that could accept the activation is asked: top-level, with a native
            // window, visible, enabled and not minimised. Its handle is kept so that the
            // activation step after the hide does not ask again.
            if (o && !o->parent && o->native && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED) &&
                !o->minimized) {
                CurrentBackend().ActivateNative(o->native);
                askedOwner = o->hwnd;
            }
        }
        if ((showing || hiding) && w->native) {
            CurrentBackend().ShowNativeWindow(w->native, showing, !(wp.flags & SWP_NOACTIVATE));
            if (showing)
                RestackNativeLocked(w);
        }
        if (moved || sized || showing || hiding)
            FollowEmbedSitesLocked(w);
    }
    // The procedure decides the client area whenever the size changed or the caller says the frame
    // did. The block above has released the lock, so the message is sent without it.
    if (sized || (wp.flags & SWP_FRAMECHANGED)) {
        NCCALCSIZE_PARAMS p{};
        // On the way in, the three rectangles are the new window, the old window and the old
        // client area, in the coordinates of w->rect. On return the first one holds the new client
        // area.
        p.rgrc[0] = newRect;
        p.rgrc[1] = oldRect;
        p.rgrc[2] = {oldRect.left + oldClient.left, oldRect.top + oldClient.top,
                     oldRect.left + oldClient.right, oldRect.top + oldClient.bottom};
        p.lppos = &wp;
        SendMessageW(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p));
        Guard g(Mutex());
        if (Window* w = FindWindowLocked(hwnd)) {
            RECT r = p.rgrc[0];
            // The answer is made relative to the window's corner: with the window at left 100, an
            // answer from 108 to 292 is stored as 8 to 192. An inverted answer becomes an empty
            // client area instead of a negative size.
            w->client = {r.left - w->rect.left, r.top - w->rect.top, std::max(r.left, r.right) - w->rect.left,
                         std::max(r.top, r.bottom) - w->rect.top};
        }
    }
    {
        Guard g(Mutex());
        Window* w = FindWindowLocked(hwnd);
        if (!w)
            return FALSE;
        // Moving a top-level window without resizing it does not invalidate its contents; a child
        // that moves is invalidated, as it now covers another part of its parent.
        if (!(wp.flags & SWP_NOREDRAW) && (showing || sized || (moved && w->parent))) {
            InvalidateLocked(w, nullptr, true, true);
        }
    }
    // These two flags tell the receiver of WM_WINDOWPOSCHANGED what stayed the same. They reflect
    // the comparison made above, not just what the caller asked for.
    if (!sized)
        wp.flags |= SWP_NOCLIENTSIZE;
    if (!moved)
        wp.flags |= SWP_NOCLIENTMOVE;
    SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    if (hiding) {
        // Hiding the active window deactivates it (focus goes with it); a hidden child keeps the
        // focus it had, as on Windows.
        bool lostActive;
        {
            Guard g(Mutex());
            // This is read after WM_WINDOWPOSCHANGED, so if a handler has already activated
            // another window, that choice stands.
            lostActive = State().active == hwnd;
        }
        if (lostActive) {
            // As on Windows, activation goes back to the owner when it can take it (a drop-down list
            // closing gives it back to its dialog), so the program is not deactivated in between.
            HWND owner = GetWindow(hwnd, GW_OWNER);
            // The recorded owner may itself be a child, while activation belongs to top-level
            // windows, so its root is used.
            if (owner)
                owner = GetAncestor(owner, GA_ROOT);
            const bool ownerTakesIt =
                owner && IsWindowVisible(owner) && IsWindowEnabled(owner) && !IsIconic(owner);
            // The last argument is false when the hide step has already asked the backend to
            // activate this same owner.
            if (ownerTakesIt)
                ActivateWindow(owner, WA_ACTIVE, false, owner != askedOwner);
            else
                SetActiveWindow(nullptr);
        }
    }
    // Without SWP_NOACTIVATE, even a plain move or z-order change activates a visible top-level
    // window. One that is hidden and stays hidden is not activated.
    if (!(wp.flags & SWP_NOACTIVATE) && !parent && (showing || (!hiding && wasVisible)))
        ActivateForShow(hwnd);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Owned windows hide while their owner is minimised and come back with it, as on Windows.
static void ShowOwnedWindows(HWND owner, bool show) {
    // The windows are collected under the lock and handled after it, because the messages and
    // SetWindowPos below can change the top-level list.
    std::vector<HWND> list;
    {
        Guard g(Mutex());
        for (HWND h : State().topLevels) {
            Window* o = FindWindowLocked(h);
            if (!o || o->owner != owner)
                continue;
            // Only windows hidden by this function are brought back. One that the program had
            // hidden itself was not visible when the owner was minimised, so it is not marked and
            // stays hidden.
            if (show ? o->hiddenByOwner : (o->style & WS_VISIBLE) != 0) {
                o->hiddenByOwner = !show;
                list.push_back(h);
            }
        }
    }
    for (HWND h : list) {
        SendMessageW(h, WM_SHOWWINDOW, show, show ? SW_PARENTOPENING : SW_PARENTCLOSING);
        SetWindowPos(h, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                         (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    }
}

BOOL ShowWindow(HWND hwnd, int cmd) {
    bool wasVisible;
    bool isChild;
    DWORD exStyle;
    {
        Guard g(Mutex());
        Window* w = FindWindowLocked(hwnd);
        if (!w)
            return FALSE;
        wasVisible = (w->style & WS_VISIBLE) != 0;
        isChild = w->parent != nullptr;
        exStyle = w->exStyle;
    }
    bool show = cmd != SW_HIDE;
    // Children and the commands that are not listed, such as SW_SHOWNA, show the window without
    // activating it.
    bool activate = !isChild && !(exStyle & WS_EX_NOACTIVATE) &&
                    (cmd == SW_SHOW || cmd == SW_SHOWNORMAL || cmd == SW_RESTORE || cmd == SW_SHOWMAXIMIZED ||
                     cmd == SW_SHOWDEFAULT);
    if (cmd == SW_MAXIMIZE || cmd == SW_RESTORE || cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED ||
        cmd == SW_SHOWMINNOACTIVE) {
        RECT target{};
        bool changeRect = false, unminimized = false;
        UINT sizeType = SIZE_RESTORED;
        {
            Guard g(Mutex());
            Window* w = FindWindowLocked(hwnd);
            bool wasMinimized = w->minimized;
            if (cmd == SW_MAXIMIZE && !w->maximized) {
                // The restore rectangle is taken only from the normal state. A minimised window
                // saved its own earlier, and saving again here could overwrite it.
                if (!w->minimized)
                    w->restoreRect = w->rect;
                w->maximized = true;
                w->minimized = false;
                w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
                changeRect = true;
                sizeType = SIZE_MAXIMIZED;
            } else if (cmd == SW_RESTORE && (w->maximized || w->minimized)) {
                w->maximized = w->minimized = false;
                w->style &= ~(WS_MAXIMIZE | WS_MINIMIZE);
                target = w->restoreRect;
                changeRect = true;
            } else if ((cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE) &&
                       !w->minimized) {
                // A maximised window keeps the rectangle saved when it was maximised, so its
                // full-screen size does not become the size to restore.
                if (!w->maximized)
                    w->restoreRect = w->rect;
                w->minimized = true;
                w->style |= WS_MINIMIZE;
                sizeType = SIZE_MINIMIZED;
                // Minimising must not end in an activation, whatever was worked out from the
                // command above.
                activate = false;
            }
            // Both SW_RESTORE and SW_MAXIMIZE can bring a window out of the minimised state, so
            // the states are compared rather than the command.
            unminimized = wasMinimized && !w->minimized;
        }
        if (sizeType == SIZE_MAXIMIZED) {
            // The window is asked for its maximised geometry after the lock is released, since its
            // procedure answers. The reply is a corner and a size: (0, 0) with 1920 by 1040 gives
            // {0, 0, 1920, 1040}.
            MINMAXINFO mmi = QueryMinMaxInfo(hwnd);
            target = {mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxPosition.x + mmi.ptMaxSize.x,
                      mmi.ptMaxPosition.y + mmi.ptMaxSize.y};
        }
        if (sizeType == SIZE_MINIMIZED || unminimized) {
            Guard g(Mutex());
            if (Window* w = FindWindowLocked(hwnd); w && w->native) {
                CurrentBackend().SetNativeMinimized(w->native, sizeType == SIZE_MINIMIZED);
                if (unminimized)
                    RestackNativeLocked(w);
            }
        }
        // Minimising leaves w->rect alone, so SetWindowPos is not called for it and the WM_SIZE
        // has to be sent here, with a size of zero.
        if (sizeType == SIZE_MINIMIZED) {
            SendMessageW(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
            ShowOwnedWindows(hwnd, false);
            // A minimised window gives up activation, so restoring it activates it again.
            if (GetActiveWindow() == hwnd)
                SetActiveWindow(nullptr);
        } else if (unminimized) {
            ShowOwnedWindows(hwnd, true);
        }
        if (changeRect && sizeType != SIZE_MINIMIZED) {
            RECT before;
            GetWindowRect(hwnd, &before);
            // The move does not activate; the code at the end of the function decides that from
            // the command.
            SetWindowPos(hwnd, nullptr, target.left, target.top, target.right - target.left,
                         target.bottom - target.top, SWP_NOZORDER | SWP_NOACTIVATE);
            // Only the sizes are compared: for a child, GetWindowRect gives screen coordinates
            // while target is relative to the parent.
            bool sameSize = before.right - before.left == target.right - target.left &&
                            before.bottom - before.top == target.bottom - target.top;
            if ((sizeType == SIZE_MAXIMIZED || unminimized) && sameSize) {
                // No size change means no WM_SIZE from the move; the state change still needs one.
                RECT rc;
                GetClientRect(hwnd, &rc);
                SendMessageW(hwnd, WM_SIZE, sizeType, MAKELPARAM(rc.right, rc.bottom));
            }
        }
    }
    if (show == wasVisible) {
        // As on Windows, SW_SHOW leaves a shown window as it is: callers show their windows again
        // without meaning to take the activation from the one the user is in.
        if (show && activate && cmd != SW_SHOW)
            ActivateForShow(hwnd);
        // The result is the earlier visibility, as on Windows, and says nothing about success.
        return wasVisible;
    }
    SendMessageW(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    // The handler of WM_SHOWWINDOW may have destroyed the window.
    if (!IsWindow(hwnd))
        return wasVisible;
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) |
                     (activate ? 0 : SWP_NOACTIVATE));
    return wasVisible;
}

HDWP BeginDeferWindowPos(int count) {
    // The handle is a pointer to a list on the heap, which EndDeferWindowPos or a failing
    // DeferWindowPos frees. The count is only a hint: at most 256 entries are reserved up front,
    // and the list grows past that if needed.
    if (count < 0)
        return nullptr;
    auto* v = new std::vector<WINDOWPOS>();
    v->reserve(std::min(count, 256));
    return v;
}

HDWP DeferWindowPos(HDWP info, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    if (!info)
        return nullptr;
    auto* v = static_cast<std::vector<WINDOWPOS>*>(info);
    if (!IsWindow(hwnd)) {
        // A failure frees the whole list, including the moves already queued. The caller must drop
        // the old handle and continue with the returned null, which the other two functions
        // accept.
        delete v;
        return nullptr;
    }
    v->push_back({hwnd, insertAfter, x, y, cx, cy, flags});
    return v;
}

BOOL EndDeferWindowPos(HDWP info) {
    if (!info)
        return FALSE;
    // Ownership returns here, so the list is freed on leaving and the handle must not be used
    // again.
    std::unique_ptr<std::vector<WINDOWPOS>> v(static_cast<std::vector<WINDOWPOS>*>(info));
    BOOL ok = TRUE;
    // The moves are applied one by one in the order they were queued. A failing one does not stop
    // the rest, but makes the result FALSE.
    for (auto& p : *v)
        ok &= SetWindowPos(p.hwnd, p.hwndInsertAfter, p.x, p.y, p.cx, p.cy, p.flags);
    return ok;
}

BOOL BringWindowToTop(HWND hwnd) {
    // SWP_NOACTIVATE is not given, so a visible top-level window is also activated, unless it is
    // marked WS_EX_NOACTIVATE.
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// ---- Geometry ----

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w || !rect)
        return FALSE;
    // A child's stored rectangle is relative to its parent, so the corner comes from the helper
    // and only the width and height from w->rect.
    POINT o = WindowOriginOnScreenLocked(w);
    *rect = {o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w || !rect)
        return FALSE;
    *rect = ClientRectOf(w);
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT pt) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w || !pt)
        return FALSE;
    POINT o = ClientOriginOnScreenLocked(w);
    pt->x += o.x;
    pt->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT pt) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w || !pt)
        return FALSE;
    POINT o = ClientOriginOnScreenLocked(w);
    // This is the exact reverse of ClientToScreen; both use the same client origin.
    pt->x -= o.x;
    pt->y -= o.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    Guard g(Mutex());
    // A null window stands for the screen, whose origin is (0, 0). An unknown window ends the call
    // with the points unchanged.
    POINT a{0, 0}, b{0, 0};
    if (from) {
        Window* w = FindWindowLocked(from);
        if (!w)
            return 0;
        a = ClientOriginOnScreenLocked(w);
    }
    if (to) {
        Window* w = FindWindowLocked(to);
        if (!w)
            return 0;
        b = ClientOriginOnScreenLocked(w);
    }
    // A client origin of (100, 50) mapped to one at (30, 20) gives an offset of (70, 30), so the
    // point (5, 5) becomes (75, 35).
    int dx = a.x - b.x, dy = a.y - b.y;
    // Null points are accepted; the caller then gets only the offset.
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // The offset is packed as two 16-bit halves, dx in the low one, so -1 is returned as 0xFFFF.
    // Zero can mean failure or two equal origins.
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

// ---- Regions and layered windows ----

int SetWindowRgn(HWND hwnd, HRGN rgn, BOOL redraw) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return 0;
    // A null region removes the current one. A handle that is not a region is refused before
    // anything has changed, and stays with the caller.
    Region* r = rgn ? RegionOf(rgn) : nullptr;
    if (rgn && !r)
        return 0;
    w->hasRgn = r != nullptr;
    // The window keeps its own copy, so the caller's region object can be deleted at the end.
    w->windowRgn = r ? *r : Region();
    if (redraw)
        InvalidateLocked(w, nullptr, true, true);
    if (w->native) {
        CurrentBackend().SetNativeRegion(w->native, w->windowRgn.Rects(), w->hasRgn);
        PresentAreaLocked(g, w, nullptr);
    } else {
        // With no native window there is nothing to present, and the lock is released before
        // DeleteObject is called.
        g.unlock();
    }
    if (rgn)
        DeleteObject(rgn);  // the system owns the region from now on
    return 1;
}

int GetWindowRgn(HWND hwnd, HRGN rgn) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    Region* r = RegionOf(rgn);
    // A window without a region also gives ERROR, and the caller's region is left unchanged.
    if (!w || !r || !w->hasRgn)
        return ERROR;
    *r = w->windowRgn;
    return r->Type();
}

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    // The window must already have WS_EX_LAYERED, set at creation or through SetWindowLongPtrW.
    if (!w || !(w->exStyle & WS_EX_LAYERED))
        return FALSE;
    w->layered = true;
    w->perPixelAlpha = false;
    w->layeredFlags = flags;
    w->colorKey = key;
    // Alpha counts only with LWA_ALPHA: a call with alpha 128 and just LWA_COLORKEY leaves the
    // window opaque at 255.
    w->alpha = (flags & LWA_ALPHA) ? alpha : 255;
    if (!w->native)
        return TRUE;
    // This records the same values that are passed to the backend on the next line, so the two
    // have to be changed together.
    w->nativeAlpha = {true, w->alpha, false, (flags & LWA_COLORKEY) != 0, key};
    CurrentBackend().SetNativeAlpha(w->native, w->alpha, false, (flags & LWA_COLORKEY) != 0, key);
    // What the window shows changes with its alpha and key even when its pixels do not.
    PresentAreaLocked(g, w, nullptr);
    return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    // A window with per-pixel alpha has no single alpha value to report, so the call fails.
    if (!w || !(w->exStyle & WS_EX_LAYERED) || w->perPixelAlpha)
        return FALSE;
    // Each output is optional and may be null.
    if (key)
        *key = w->colorKey;
    if (alpha)
        *alpha = w->alpha;
    if (flags)
        *flags = w->layeredFlags;
    return TRUE;
}
