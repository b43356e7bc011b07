// The layer window of a translucent skinned window: a frameless pop-up owned by that window and laid
// exactly over its client area, painted in a colour key that the system makes see-through. The
// native controls of the owner's tree live on it, so they stay opaque while the owner is drawn with
// per-pixel alpha. The owner moves, sizes, shows, hides and destroys it.
#pragma once

#include "UILibs/ui_base/windows/bk_skinned_window_impl.h"
#include "UILibs/ui_base/core/bk_wnd.h"
#include "platform/atl/atlapp.h"
#include "platform/atl/atlwin.h"

class CBkTransRealLayer
    : public CBkSkinnedWindowImpl<CBkTransRealLayer,
                                  ATL::CWinTraits<WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0>>,
      public CBkWnd {
public:
    DECLARE_WND_CLASS_EX(nullptr, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, COLOR_WINDOW)

    CBkTransRealLayer(COLORREF colorKey, int layerActive);
    // Leaves the window alone (its owner destroys it); only its brush and filter go.
    ~CBkTransRealLayer() override;

    // The layer's window, made hidden on the first call as a pop-up owned by owner (activatable only
    // with "layer-active"); null when it cannot be made.
    HWND CreateLayerWindow(HWND owner);
    HWND GetOwnerWnd() const { return m_hWndOwner; }
    COLORREF GetColorKey() const { return m_crKey; }

    BOOL _ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                               DWORD dwMsgMapID);
    // Tab, Enter and Esc that a control on the layer does not claim go to the owner's key handling.
    HWND DialogKeyTarget() const { return m_hWndOwner; }

    // The element that sends the layer's focus-loss notification (8); never placed in a tree.
    LPCSTR GetClassName() const override { return "translayer"; }

private:
    void ReleaseParts();

    HWND m_hWndOwner = nullptr;
    COLORREF m_crKey;
    HBRUSH m_hKeyBrush = nullptr;
    int m_nLayerActive;
    BOOL m_bFilterAdded = FALSE;
};
