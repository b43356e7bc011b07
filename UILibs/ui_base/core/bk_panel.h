// The element with children: owns them, builds them from the child nodes of its layout node,
// paints them (the first child on top), routes mouse input to the child under the pointer with
// hover and capture tracking, and passes drops on. A plain panel does not place its children.
#pragma once

#include <vector>

#include "UILibs/ui_base/core/bk_wnd.h"

// Compares two neighbouring children by index; non-zero when they must change places.
class IBkPanelComparator {
public:
    virtual BOOL Compare(int i, int j) = 0;

protected:
    ~IBkPanelComparator() = default;
};

class CBkPanel : public CBkWnd {
public:
    CBkPanel() = default;
    // Copies the element part and clones every child (children whose Clone gives null are left out).
    CBkPanel(const CBkPanel& other);
    ~CBkPanel() override;

    LPCSTR GetClassName() const override { return "pan"; }
    BOOL Load(TiXmlElement* node) override;
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    LRESULT OnMouseMove(UINT flags, int x, int y) override;
    LRESULT OnMouseHover() override { return 1; }
    LRESULT OnMouseLeave() override;
    LRESULT OnLButtonDown(UINT flags, int x, int y) override;
    LRESULT OnLButtonUp(UINT flags, int x, int y, BOOL bClick) override;
    LRESULT OnLButtonDblClk(UINT flags, int x, int y) override;
    LRESULT OnRButtonDown(UINT flags, int x, int y) override;
    LRESULT OnRButtonUp(UINT flags, int x, int y, BOOL bClick) override;
    LRESULT OnMouseHook(UINT flags, int x, int y) override { return 1; }
    LRESULT OnMouseWheel(UINT keys, short delta, int x, int y) override;
    BOOL OnDestroy() override;
    LRESULT OnKeyDown(UINT vk, UINT repeat, UINT flags) override;
    void SetCursor() override;
    void OnShowWindow(BOOL bShown) override;
    void OnDisable(BOOL bDisabled) override;
    void OnEffectActive(BOOL bActive) override;
    // Also lays the children out again (a plain panel places nothing).
    void SetRect(const RECT* rc) override;
    void SetContainer(HWND host) override;
    void SetRealWndParent(HWND parent) override;
    int Paint(HDC* dc) override;
    BOOL IsContainer() override { return TRUE; }
    CBkWnd* FindChildByCmdID(int id) override;
    CBkWnd* FindChildByPoint(POINT* pt, BOOL bIncludeBackground) override;
    int GetChildIndex(CBkWnd* child) override;
    CBkWnd** FindChildNode(CBkWnd* child) override;
    CBkWnd** GetChildNodeAt(int index) override;
    void SetDropTarget(IBkDropTarget* target) override;
    // Forgets the child as hover and last clicked child and takes it out of the list, then passes the
    // call up.
    void OnChildDestroy(CBkWnd* child) override;
    void ReleaseCaptureOf(CBkWnd* element) override;

    IBkWnd* Clone() override { return new CBkPanel(*this); }

    HRESULT OnDragEnter(IDataObject* data, int x, int y, DWORD* effect) override;
    HRESULT OnDragOver(int x, int y, DWORD* effect) override;
    HRESULT OnDrop(IDataObject* data, int x, int y, DWORD* effect) override;
    HRESULT OnDragLeave() override;

    // ---- Operations added by the panel, in slot order ----
    // Destroys the existing children, then makes one child per element node from first on.
    virtual BOOL CreateChildren(TiXmlElement* first);
    // Called once per element node after the attempt to make it (child null for an unknown tag).
    virtual void OnChildLoaded(TiXmlElement* node, CBkWnd* child) {}
    virtual void SortChildrenOf(CBkWnd* container, IBkPanelComparator* comparator);
    // Bubble sort of all children, then relayout and repaint.
    virtual void SortChildren(IBkPanelComparator* comparator);
    virtual void OnBeforeMouseDispatch(int x, int y, CBkWnd** hit, CBkWnd** leave) {}
    virtual void OnMouseLeaveHook(CBkWnd** child) {}
    virtual void OnChildMouseEnter(CBkWnd* child, POINT* pt) {}
    virtual void OnChildMouseLeave(CBkWnd* child, POINT* pt) {}
    virtual int ChildIndexFromPoint(int x, int y);
    virtual int GetChildCount() { return static_cast<int>(m_children.size()); }
    // Null outside the list.
    CBkWnd* GetChildAt(int index) override;
    virtual CBkWnd* GetHoverChild() { return m_pHoverChild; }

    // The same hook under the other name its callers use.
    void OnChildCreated(TiXmlElement* node, CBkWnd* child) { OnChildLoaded(node, child); }
    // Bubble sort of the children first..last (indexes, clamped to the list).
    void SortChildren(int first, int last, IBkPanelComparator* comparator);

    // ---- The child list ----
    // Gives the child this panel's handle, host window, native parent, drop target, tab order and
    // tool-tip control (before the child loads itself).
    void WireChild(CBkWnd* child);
    void AppendChild(CBkWnd* child);
    void InsertChild(int index, CBkWnd* child);
    // Takes the child out of the list (not destroyed); FALSE when it is not a child.
    BOOL RemoveChild(CBkWnd* child);
    // Destroys every child (each deleted later by the host) and empties the list.
    void DestroyChildren();
    CBkWnd* GetLastClickedChild() const { return m_pLastClicked; }
    void SetRememberClicked(BOOL remember) { m_bRememberClicked = remember; }

    // Deepest nesting of panels; children of a deeper panel are not made (traced).
    static constexpr int kMaxDepth = 256;

protected:
    BOOL Eligible(CBkWnd* child) { return child->IsVisible() && !(child->GetState() & BkWndState_Disable); }
    // The panel itself takes no mouse input while hidden up its chain or disabled.
    BOOL Inactive() { return !IsVisible() || (m_dwState & BkWndState_Disable); }
    int Depth() const;

    std::vector<CBkWnd*> m_children;
    // Bumped whenever the list changes, so a dispatch loop notices a child that rebuilt its parent.
    unsigned m_nGeneration = 0;
    CBkWnd* m_pHoverChild = nullptr;
    CBkWnd* m_pLastClicked = nullptr;
    BOOL m_bRememberClicked = TRUE;
    BOOL m_bClickDoneSub = FALSE;
    BOOL m_bEventBreak = FALSE;
    float m_fScaleX = 0.0f;
    float m_fScaleY = 0.0f;
    BOOL m_bNeedScale = FALSE;
};
