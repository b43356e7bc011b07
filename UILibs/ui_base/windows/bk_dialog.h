// The skinned top-level window: one object that is both a native window and the root div of an
// element tree built from a layout of the skin package. It paints the tree through an off-screen
// image, routes input into it, answers the elements' host protocol, runs modally when asked, and can
// be translucent (per-pixel alpha, with its native controls on a layer window) and resizable without
// a frame.
#pragma once

#include <memory>

#include "UILibs/ui_base/windows/bk_host_window.h"
#include "UILibs/ui_base/windows/bk_skinned_window_impl.h"
#include "UILibs/ui_base/core/bk_taborder.h"
#include "platform/atl/atlapp.h"
#include "platform/atl/atlwin.h"

class CBkDialog : public CBkSkinnedWindowImpl<CBkDialog>, public CBkHostWindow {
public:
    DECLARE_WND_CLASS_EX(u"BKDialog", CS_DBLCLKS, COLOR_WINDOW)

    CBkDialog() = default;
    ~CBkDialog() override;

    // ---- Window operations ----
    void OnFinalMessage(HWND hwnd) override { OnFinalMessageHook(); }
    virtual void ShowWindow(BOOL bShow);
    virtual void OnCreated();
    virtual void OnFinalMessageHook() {}
    virtual void OnShow(BOOL bShow) {}

    // Builds the window hidden from the layout (an earlier window of the object is destroyed first).
    // Null when the layout is missing, malformed or the window cannot be made.
    HWND Create(LPCWSTR layoutName, HWND parent);
    HWND CreateAndShow(LPCWSTR layoutName, HWND parent);
    // Shows the window as ShowWindow(TRUE) does, leaving the activation where it is.
    void ShowWithoutActivation();
    void HideWindow();
    void Destroy();
    BOOL _ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                               DWORD dwMsgMapID);

    // ---- Modal run ----
    // Shows the window and runs a message loop until EndModal (or until the window is destroyed, -1),
    // with the owner window disabled meanwhile. 0 without a window.
    INT_PTR DoModal();
    // Sets the result and the end flag and wakes the loop.
    void EndModal(INT_PTR result);
    BOOL IsModalRunning() const { return m_bModal; }

    // ---- Element part ----
    LPCSTR GetClassName() const override { return "div"; }
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    BOOL CreateInContainer(HWND parent) override;
    HWND GetRealHwnd() override { return m_hWnd; }
    // The focus element loses the focus and is forgotten.
    void KillFocus() override;
    HRESULT OnDragEnter(IDataObject* data, int x, int y, DWORD* effect) override;
    HRESULT OnDragOver(int x, int y, DWORD* effect) override;
    HRESULT OnDrop(IDataObject* data, int x, int y, DWORD* effect) override;
    HRESULT OnDragLeave() override;

    int HitTestBorder(int x, int y);

protected:
    HWND HostWnd() const override { return m_hWnd; }
    LRESULT OnDialogLButtonDown(UINT flags, int x, int y);
    LRESULT OnDialogLButtonUp(UINT flags, int x, int y);
    HWND CreateBkWindow(HWND parent);
    BOOL LoadLayout(LPCWSTR layoutName);
    void Show(int command);

    int m_nAppWin = 0;
    int m_nResizable = 0;
    int m_nMinWidth = 0, m_nMinHeight = 0;
    int m_nStartX = -1, m_nStartY = -1;
    std::unique_ptr<CBkTaborder> m_pTaborderOwned;
    IBkDropTarget* m_pDropTargetOwned = nullptr;
    BOOL m_bFilterAdded = FALSE;
    BOOL m_bModal = FALSE;
    BOOL m_bEndModal = FALSE;
    INT_PTR m_nModalResult = 0;
};
