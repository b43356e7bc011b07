// The skinned top-level window: one object that is both a native window and the root div of an
// element tree built from a layout of the skin package. It paints the tree through an off-screen
// image, routes input into it, answers the elements' host protocol, runs modally when asked, and can
// be translucent (per-pixel alpha) and resizable without a frame.
#pragma once

#include <memory>

#include "UILibs/ui_base/bk_div.h"
#include "UILibs/ui_base/bk_taborder.h"
#include "platform/atl/atlapp.h"
#include "platform/atl/atlwin.h"

// What every skinned window joins: the application module and the user-interface thread's message
// loop (each dialog adds its message filter to it), and the maker of a window's OLE drop target
// (none: the window accepts no drops). Set by the application host before the first dialog.
struct BkDialogContext {
    WTL::CAppModule* module = nullptr;
    WTL::CMessageLoop* loop = nullptr;
    IBkDropTarget* (*makeDropTarget)(IBkDropContainer* container) = nullptr;
};
BkDialogContext& BkGetDialogContext();

class CBkDialog : public ATL::CWindowImpl<CBkDialog, ATL::CWindow, ATL::CWinTraits<0, 0>>,
                  public WTL::CMessageFilter,
                  public CBkDiv {
public:
    DECLARE_WND_CLASS_EX(u"BKDialog", CS_DBLCLKS, COLOR_WINDOW)

    CBkDialog();
    ~CBkDialog() override;

    // ---- Window operations ----
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override;
    void OnFinalMessage(HWND hwnd) override { OnFinalMessageHook(); }
    virtual void ShowWindow(BOOL bShow);
    virtual void OnCreated();
    virtual void OnFinalMessageHook() {}
    virtual void OnShow(BOOL bShow) {}

    // Builds the window hidden from the layout (an earlier window of the object is destroyed first).
    // Null when the layout is missing, malformed or the window cannot be made.
    HWND Create(LPCWSTR layoutName, HWND parent);
    HWND CreateAndShow(LPCWSTR layoutName, HWND parent);
    void HideWindow();
    void Destroy();
    BOOL _ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                               DWORD dwMsgMapID);
    BOOL PreTranslateMessage(MSG* msg) override;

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
    LRESULT OnWindowPosChanged(const WINDOWPOS* wp) override;
    BOOL CreateInContainer(HWND parent) override;
    CBkWnd* SetFocusItem(CBkWnd* item) override;
    void OnChildDestroy(CBkWnd* child) override;
    HWND GetRealHwnd() override { return m_hWnd; }
    void SetFocus() override;
    void KillFocus() override;
    LRESULT OnKeyDown(UINT vk, UINT repeat, UINT flags) override;
    HRESULT OnDragEnter(IDataObject* data, int x, int y, DWORD* effect) override;
    HRESULT OnDragOver(int x, int y, DWORD* effect) override;
    HRESULT OnDrop(IDataObject* data, int x, int y, DWORD* effect) override;
    HRESULT OnDragLeave() override;

    void RepaintRect(const RECT* rc);
    CBkWnd* GetFocusElement() const;
    CBkWnd* GetCaptureElement() const;
    HWND GetToolTipWnd() const { return m_hToolTipWnd; }
    BOOL IsLayered() const { return m_nAlpha < 256; }
    int HitTestBorder(int x, int y);

protected:
    LRESULT OnDialogLButtonDown(UINT flags, int x, int y);
    LRESULT OnDialogLButtonUp(UINT flags, int x, int y);
    void OnPaint();
    void OnSize(UINT type, int cx, int cy);
    HWND CreateBkWindow(HWND parent);
    BOOL LoadLayout(LPCWSTR layoutName);
    void FreeImage();

    BOOL m_bHandled = FALSE;
    int m_nAppWin = 0;
    BOOL m_bCaptureTaken = FALSE;
    int m_nResizable = 0;
    std::u16string m_strTitle;
    int m_nMinWidth = 0, m_nMinHeight = 0;
    int m_nStartX = -1, m_nStartY = -1;
    DWORD m_dwCaptureHandle = 0;
    int m_nTabDefault = 0;
    COLORREF m_crFocus = RGB(0, 0, 255);
    int m_nAlpha = 256;
    int m_nLayerTrans = 0, m_nLayerActive = 0;
    COLORREF m_crLayerKey = RGB(255, 255, 255);
    DWORD m_dwLastPaint = 0;
    HDC m_hImageDC = nullptr;
    RECT m_rcImage{};
    HBITMAP m_hImageBitmap = nullptr;
    HGDIOBJ m_hImageOld = nullptr;
    BOOL m_bImageDirty = TRUE;
    HRGN m_hDirtyRgn = nullptr;
    DWORD m_dwFocusHandle = 0;
    HWND m_hToolTipWnd = nullptr;
    std::unique_ptr<CBkTaborder> m_pTaborderOwned;
    IBkDropTarget* m_pDropTargetOwned = nullptr;
    BOOL m_bFilterAdded = FALSE;
    BOOL m_bModal = FALSE;
    BOOL m_bEndModal = FALSE;
    INT_PTR m_nModalResult = 0;
};
