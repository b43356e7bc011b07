// A pop-up (or, for a derived class that asks, child) skinned window that is created as an element
// of another tree instead of from a layout of its own: the base of drop-down lists. It paints and
// routes input like the dialog, is shown and hidden without ever being activated, and can hide or
// close itself when it loses the keyboard focus. It has no drop target and no tab order of its own.
#pragma once

#include "UILibs/ui_base/windows/bk_host_window.h"
#include "UILibs/ui_base/windows/bk_skinned_window_impl.h"
#include "platform/atl/atlapp.h"
#include "platform/atl/atlwin.h"

class CBkFloatingWindow : public CBkSkinnedWindowImpl<CBkFloatingWindow>, public CBkHostWindow {
public:
    DECLARE_WND_CLASS_EX(nullptr, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, COLOR_WINDOW)

    CBkFloatingWindow() = default;
    ~CBkFloatingWindow() override;

    // ---- Window operations ----
    void OnFinalMessage(HWND hwnd) override { OnFinalMessageHook(); }
    // Shows or hides the window and its layer without activating them; the tab-default element takes
    // the focus when a tab order was given; then OnShow.
    virtual void ShowWindow(BOOL bShow);
    virtual void OnCreated() {}
    virtual void OnFinalMessageHook() {}
    virtual void OnShow(BOOL bShow) {}

    void HideWindow();
    // Forgets the focus and hovered elements and destroys the window (which destroys the tree).
    void Destroy();
    BOOL _ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                               DWORD dwMsgMapID);

    // ---- Element part ----
    LPCSTR GetClassName() const override { return "floating"; }
    // Loads as a div (its window is made before its children), then lays the children out at the
    // window's size. FALSE for a null node.
    BOOL Load(TiXmlElement* node) override;
    // The div's attributes, then the window attributes; E_FAIL for others.
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    // Makes the window (once) at the root's rectangle in parent's coordinates, with its tool tip and,
    // with "layer-trans", its layer. FALSE when the window cannot be made.
    BOOL CreateInContainer(HWND parent) override;
    HWND GetRealHwnd() override { return nullptr; }
    // The focus element loses the focus but stays the focus element.
    void KillFocus() override;

protected:
    HWND HostWnd() const override { return m_hWnd; }

    // Set by a derived class before creation: a child window instead of a pop-up.
    BOOL m_bChildWindow = FALSE;
    // Set by a derived class: what losing the keyboard focus does.
    BOOL m_bCloseOnKillFocus = FALSE;
    BOOL m_bHideOnKillFocus = FALSE;
};
