// Elements: the window-less parts of a skinned window. Each owns a rectangle in the client area of
// its host window, takes its settings from one layout node, draws into the host's DC and receives
// the input the host routes to it. CBkWnd is the base of every element; application code drives
// elements through IBkWnd and hears from them through INotify.
//
// Numbers read from layouts that place or size an element are bounded (kBkMaxCoord), so no layout
// can make the geometry overflow.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "UILibs/ui_base/core/bk_drop_target.h"
#include "UILibs/ui_base/effects/bk_effect_renderer.h"
#include "UILibs/ui_base/bkres/bk_memory_dc.h"
#include "UILibs/ui_base/bkres/bk_skin.h"
#include "UILibs/ui_base/bkres/bk_skin_pool.h"

class CBkWnd;
class IBkWnd;
class IBkTaborder;

// Largest distance or size a layout can give; larger values are cut to it (and traced).
constexpr int kBkMaxCoord = 1 << 20;

struct BkPositionItem {
    int bCenter;
    int bMinus;
    int value;
};

// Where an element goes inside its container ("pos", or "width"/"height").
struct BkPositionDesc {
    enum { Left = 0, Top = 1, Right = 2, Bottom = 3 };
    int nCount;  // how many items were given (0..4)
    BkPositionItem item[4];
};

// A notification. Fields that may carry a pointer are pointer-sized; the order is fixed.
struct BkNotifyEvent {
    UINT code;
    LONG_PTR param1;
    LONG_PTR param2;
    IBkWnd* sender;
    LONG_PTR data1;
    LONG_PTR data2;
    LONG_PTR data3;  // a pointer for codes that need one; 0 from the framework's own senders
};

class INotify {
public:
    virtual BOOL OnNotify(BkNotifyEvent* event) = 0;

protected:
    ~INotify() = default;
};

// The element interface of application code.
class IBkWnd {
public:
    virtual IBkWnd* Clone() = 0;
    virtual IBkWnd* GetParent() = 0;
    virtual IBkWnd* FindChildByCmdID(int id) = 0;
    virtual IBkWnd* GetChildAt(int index) = 0;
    // A null text is an empty text.
    virtual void SetText(LPCWSTR text) = 0;
    virtual LPCWSTR GetText() = 0;
    virtual int GetCmdID() = 0;
    virtual void SetCmdID(int id) = 0;
    virtual void GetPositionDesc(BkPositionDesc* desc) = 0;
    virtual void SetPositionDesc(const BkPositionDesc* desc, BOOL bRedraw) = 0;
    virtual const RECT* GetRectPtr() = 0;
    virtual void GetRect(RECT* rc) = 0;
    virtual void Invalidate() = 0;
    virtual BOOL IsChecked() = 0;
    virtual void SetCheck(BOOL bChecked) = 0;
    virtual BOOL IsDisabled() = 0;
    virtual void SetDisabled(BOOL bDisabled) = 0;
    virtual BOOL IsVisible() = 0;
    virtual void SetVisible(BOOL bVisible, BOOL bRedraw) = 0;
    virtual int Reserved() = 0;
    virtual BOOL SetClass(LPCSTR style) = 0;
    virtual HWND GetRealHwnd() = 0;
    virtual void SetNotify(INotify* notify) = 0;
    virtual BOOL IsVisibleEx(BOOL bCheckParents) = 0;
    virtual BOOL GetDrag() = 0;
    virtual void SetDrag(BOOL drag) = 0;
    virtual void SetFocus() = 0;
    virtual void KillFocus() = 0;
    virtual int GetTabOrder() = 0;
    virtual void SetTabOrder(int order) = 0;
    virtual BOOL GetAccept() = 0;
    virtual void SetAccept(BOOL accept) = 0;
    virtual void SetEffectActive(BOOL active) = 0;

protected:
    ~IBkWnd() = default;
};

class CBkWnd : public CBkObject, public IBkWnd, public IBkDropContainer {
public:
    CBkWnd();
    // A copy with its own handle, an empty rectangle, no surface and no effects.
    CBkWnd(const CBkWnd& other);
    CBkWnd& operator=(const CBkWnd&) = delete;
    ~CBkWnd() override;

    // ---- Operations of the element, in slot order ----
    LPCSTR GetClassName() const override = 0;
    // Attributes, then "width" and "height", then CreateInContainer. 0 for a null node, else 1.
    BOOL Load(TiXmlElement* node) override;
    // Non-negative for a known name, E_FAIL (state unchanged) otherwise.
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    virtual void SetInnerText(LPCWSTR text, BOOL bRedraw) {}
    virtual void SetCheckState(BOOL bChecked, BOOL bRedraw);
    virtual int GetDragInner() { return m_nDragInner; }
    virtual void AddEffect(IBkEffectObject* effect);
    virtual void RemoveEffect(IBkEffectObject* effect);
    virtual LRESULT OnMouseMove(UINT flags, int x, int y) { return 0; }
    virtual LRESULT OnMouseHover();
    virtual LRESULT OnMouseLeave();
    virtual LRESULT OnLButtonDown(UINT flags, int x, int y);
    virtual LRESULT OnLButtonUp(UINT flags, int x, int y, BOOL bClick);
    virtual LRESULT OnLButtonDblClk(UINT flags, int x, int y) { return 0; }
    virtual LRESULT OnRButtonDown(UINT flags, int x, int y) { return 0; }
    virtual LRESULT OnRButtonUp(UINT flags, int x, int y, BOOL bClick) { return 0; }
    virtual LRESULT OnMouseHook(UINT flags, int x, int y) { return 0; }
    virtual LRESULT OnMouseWheel(UINT keys, short delta, int x, int y) { return 0; }
    virtual BOOL OnCreate(LPVOID param) { return TRUE; }
    // Forgets the element everywhere it is held, kills its timer and removes its tool. May run more
    // than once (a container destroys its children, the host again before it deletes them).
    virtual BOOL OnDestroy();
    virtual LRESULT OnKeyDown(UINT vk, UINT repeat, UINT flags);
    virtual LRESULT OnKeyUp(UINT vk, UINT repeat, UINT flags);
    // In: the available size; out: the size the element wants. Always 1.
    virtual int GetDesiredSize(SIZE* size);
    virtual void DrawContent(HDC dc) {}
    virtual void SetCursor();
    virtual void OnShowWindow(BOOL bShown);
    virtual void OnDisable(BOOL bDisabled) {}
    virtual void OnEffectActive(BOOL bActive) {}
    virtual LRESULT OnWindowPosChanged(const WINDOWPOS* wp);
    virtual IDropTarget* GetDropTarget();
    // The point lies in the rectangle (right and bottom edges excluded).
    virtual BOOL HitTest(int x, int y);
    virtual void SetRect(const RECT* rc);
    virtual BOOL CreateInContainer(HWND host);
    virtual void SetContainer(HWND host) { m_hWndContainer = host; }
    virtual void SetRealWndParent(HWND parent) { m_hWndRealParent = parent; }
    virtual BOOL NeedRedrawOnStateChange();
    // 0 when the element lies outside the DC's clip region (nothing drawn), 1 otherwise.
    virtual int Paint(HDC* dc);
    virtual void DrawBackground(HDC* dc);
    virtual void DrawFocus(HDC* dc);
    virtual void DrawNativeOverlay(HDC* dc);
    virtual BOOL IsBackground() { return m_style.m_bBackground; }
    virtual void SetBackground(BOOL background) { m_style.m_bBackground = background; }
    virtual void SetUserData(DWORD_PTR data) { m_dwUserData = data; }
    virtual DWORD_PTR GetUserData() { return m_dwUserData; }
    virtual BOOL IsFocused() { return m_bFocused; }
    virtual CBkWnd* SetFocusItem(CBkWnd* item);
    // Has target (null: the host window) destroy and delete the element after the current message.
    virtual void DestroyLater(HWND target);
    virtual void SetBkOffsetY(int offset);
    virtual void SetBkHeight(int height);
    virtual void GetIdPath(std::u16string* path);
    virtual BOOL IsContainer() { return FALSE; }
    CBkWnd* FindChildByCmdID(int id) override { return nullptr; }
    virtual CBkWnd* FindChildByPoint(POINT* pt, BOOL bIncludeBackground) { return nullptr; }
    virtual void RepositionChildren() {}
    virtual void RepositionChild(CBkWnd* child) {}
    virtual int GetChildIndex(CBkWnd* child) { return -1; }
    // The child's slot in the container's list (valid until the list changes), null when absent.
    virtual CBkWnd** FindChildNode(CBkWnd* child) { return nullptr; }
    virtual CBkWnd** GetChildNodeAt(int index) { return nullptr; }
    virtual void SetDropTarget(IBkDropTarget* target) { m_pDropTarget = target; }
    virtual void SetToolTipCtrl(HWND toolTip) { m_hToolTip = toolTip; }
    virtual BOOL CanShowToolTip(CBkWnd* element) { return TRUE; }
    virtual BOOL HasToolTip(CBkWnd* element) { return !m_strToolTip.empty(); }
    virtual BOOL CanUpdateToolRect(CBkWnd* element, RECT* rc) { return TRUE; }
    virtual void OnChildDestroy(CBkWnd* child);
    virtual void ReleaseCaptureOf(CBkWnd* element);

    // ---- IBkWnd ----
    IBkWnd* Clone() override { return nullptr; }
    IBkWnd* GetParent() override;
    CBkWnd* GetChildAt(int index) override { return nullptr; }
    void SetText(LPCWSTR text) override {}
    LPCWSTR GetText() override { return nullptr; }
    int GetCmdID() override { return m_nCmdID; }
    void SetCmdID(int id) override { m_nCmdID = id; }
    void GetPositionDesc(BkPositionDesc* desc) override;
    void SetPositionDesc(const BkPositionDesc* desc, BOOL bRedraw) override;
    const RECT* GetRectPtr() override { return &m_rcWindow; }
    void GetRect(RECT* rc) override;
    void Invalidate() override { InvalidateRect(); }
    BOOL IsChecked() override { return (m_dwState & BkWndState_Check) != 0; }
    void SetCheck(BOOL bChecked) override;
    BOOL IsDisabled() override;
    void SetDisabled(BOOL bDisabled) override;
    BOOL IsVisible() override { return IsVisibleEx(TRUE); }
    void SetVisible(BOOL bVisible, BOOL bRedraw) override;
    int Reserved() override { return 0; }
    BOOL SetClass(LPCSTR style) override;
    HWND GetRealHwnd() override { return nullptr; }
    void SetNotify(INotify* notify) override { m_pNotify = notify; }
    BOOL IsVisibleEx(BOOL bCheckParents) override;
    BOOL GetDrag() override { return m_nDrag != 0; }
    void SetDrag(BOOL drag) override { m_nDrag = drag; }
    void SetFocus() override;
    void KillFocus() override;
    int GetTabOrder() override { return m_nTabOrder; }
    void SetTabOrder(int order) override { m_nTabOrder = order; }
    BOOL GetAccept() override { return m_nAccept != 0; }
    void SetAccept(BOOL accept) override { m_nAccept = accept; }
    void SetEffectActive(BOOL active) override;

    // ---- IBkDropContainer (this element alone; containers extend it) ----
    HRESULT OnDragEnter(IDataObject* data, int x, int y, DWORD* effect) override;
    HRESULT OnDragOver(int x, int y, DWORD* effect) override;
    HRESULT OnDrop(IDataObject* data, int x, int y, DWORD* effect) override;
    HRESULT OnDragLeave() override { return S_FALSE; }

    // ---- Host-window protocol ----
    // Sends BKN_REPAINT_RECT when the element is visible up its chain and the host is a window.
    void NotifyInvalidateRect(const RECT* rc);
    // Marks the element dirty and has its rectangle repainted.
    void InvalidateRect();
    CBkWnd* GetCaptureWnd();
    void SetCaptureWnd(CBkWnd* holder);
    void UpdatePosition();

    // ---- Tool tips ----
    void UpdateToolTip();
    void UpdateToolRect(RECT rc);
    void SetToolTipText(LPCWSTR text);
    void RemoveToolTip();

    // ---- Timer of the host window, one per element ----
    // Starts (or restarts) the element's timer; ticks reach OnElementTimer. The timer id is derived
    // from the element's handle and resolved through the registry, so a tick never reaches a
    // destroyed element; destroying the element kills it.
    BOOL StartElementTimer(UINT elapse);
    void StopElementTimer();
    virtual void OnElementTimer() {}

    // ---- Fields the containers and windows read or set ----
    DWORD GetHandle() const { return m_dwHandle; }
    DWORD GetParentHandle() const { return m_dwParentHandle; }
    void SetParentHandle(DWORD handle) { m_dwParentHandle = handle; }
    CBkWnd* GetParentWnd() const;
    HWND GetContainer() const { return m_hWndContainer; }
    HWND GetRealWndParent() const { return m_hWndRealParent; }
    IBkTaborder* GetTaborder() const { return m_pTabOrder; }
    void SetTaborder(IBkTaborder* taborder) { m_pTabOrder = taborder; }
    IBkDropTarget* GetBkDropTarget() const { return m_pDropTarget; }
    HWND GetToolTipCtrl() const { return m_hToolTip; }
    INotify* GetNotify() const { return m_pNotify; }
    DWORD GetState() const { return m_dwState; }
    void ModifyState(DWORD add, DWORD remove) { m_dwState = (m_dwState & ~remove) | add; }
    BkStyle& GetStyle() { return m_style; }
    const std::u16string& GetToolTipText() const { return m_strToolTip; }
    CBkEffectRenderer* GetEffectRenderer() { return m_pEffectRenderer.get(); }
    BOOL IsDirty() const { return m_bDirty; }
    void SetDirty(BOOL dirty) { m_bDirty = dirty; }
    int GetHoverParent() const { return m_nHoverParent; }
    int GetSpace() const { return m_nSpace; }
    int GetAcceptParent() const { return m_nAcceptParent; }
    int GetFocusFrame() const { return m_nFocus; }

    // The element's explicit size: a numeric "width"/"height", else its rectangle's size.
    int ExplicitWidth() const;
    int ExplicitHeight() const;
    // Fills an event from this element and sends it to the receiver; FALSE without a receiver.
    BOOL Notify(UINT code, LONG_PTR param1 = 0, LONG_PTR param2 = 0, LONG_PTR data1 = 0, LONG_PTR data2 = 0);
    BOOL NotifyEvent(BkNotifyEvent* event);

protected:
    // Repaints when the look depends on the state.
    void RedrawOnStateChange();
    // The style's colour with the state applied, CLR_INVALID for none.
    COLORREF BackgroundColor() const;
    void ApplyWidthHeight(TiXmlElement* node);
    int ParsePosition(const std::string& value, BOOL bLoading);

    DWORD m_dwHandle;
    DWORD m_dwParentHandle = 0;
    HWND m_hWndContainer = nullptr;
    HWND m_hWndRealParent = nullptr;
    int m_nCmdID = 0;
    BkPositionDesc m_dlgpos{};
    RECT m_rcWindow{};
    BkStyle m_style;
    DWORD m_dwState = 0;
    INotify* m_pNotify = nullptr;
    DWORD_PTR m_dwUserData = 0;
    BOOL m_bFocused = FALSE;
    int m_nSpace = 1;
    int m_nAcceptParent = 1;
    int m_nHoverParent = 0;
    int m_nTabOrder = 0;
    int m_nFocus = 1;
    int m_nAccept = 0;
    IBkTaborder* m_pTabOrder = nullptr;
    HWND m_hToolTip = nullptr;
    std::u16string m_strToolTip;
    BkMemoryDC m_memDC;
    BOOL m_bDirty = TRUE;
    BOOL m_bRectChanged = FALSE;
    int m_nBkOffsetY = 0;
    int m_nBkHeight = 0;
    BOOL m_bEffectActive = FALSE;
    std::unique_ptr<CBkEffectRenderer> m_pEffectRenderer;
    int m_nDrag = 0;
    IBkDropTarget* m_pDropTarget = nullptr;
    int m_nDragInner = 0;

private:
    HWND m_hTimerWnd = nullptr;  // host window the element's timer runs on, null when none
};

// The element makers' rule: a new T when the tag is exactly its own, else null.
template <class T>
CBkWnd* BkNewIfTag(const char* tag, const char* own) {
    return tag && std::string_view(tag) == own ? new T : nullptr;
}
// The index of value among the keywords, compared exactly; -1 when none matches.
int BkExactChoice(const std::string& value, std::initializer_list<const char*> words);

// Writes an "Info" trace line for a layout value the framework refused or bounded.
void BkTraceLayout(const char* what, const std::string& detail);
// The leading decimal of the value bounded to +-kBkMaxCoord (traced when cut).
int BkLayoutNumber(const char* name, const std::string& value);
