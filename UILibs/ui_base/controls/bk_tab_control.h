// The tab control ("tabcontrol"): a strip of tabs ("tabitem"), optionally between a "front" and a
// "backend" area, and one page per tab built from the layout file its "file" names, shown while the
// tab is selected. When the tabs do not fit they shrink down to "tabminsize"; beyond that a previous
// and a next page button appear and the tabs that still do not fit are hidden.
//
// Notifications to the control's receiver (data1): 0x10000401 before every selection and 0x10000402
// after one that changed the index (new index << 16 | old index & 0xFFFF), 0x203 a tab was double
// clicked and 0x205 the right button went up over a tab (the tab's index).
#pragma once

#include <vector>

#include "UILibs/ui_base/controls/bk_button.h"
#include "UILibs/ui_base/layout/bk_div.h"

class CBkTabControl;

class CBkTabItemPanel : public CBkDiv {
public:
    explicit CBkTabItemPanel(CBkTabControl* owner) : m_pOwner(owner) {}
    LPCSTR GetClassName() const override { return "tabitempanel"; }
    IBkWnd* Clone() override { return nullptr; }
    CBkWnd* SetFocusItem(CBkWnd* item) override;

private:
    CBkTabControl* m_pOwner;
};

class CBkTabItem : public CBkDiv {
public:
    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "tabitem"; }
    IBkWnd* Clone() override { return nullptr; }
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    LRESULT OnMouseHover() override;
    LRESULT OnMouseLeave() override;
    LRESULT OnLButtonDown(UINT flags, int x, int y) override;
    LRESULT OnLButtonDblClk(UINT flags, int x, int y) override;
    LRESULT OnRButtonUp(UINT flags, int x, int y, BOOL bClick) override;
    LRESULT OnKeyDown(UINT vk, UINT repeat, UINT flags) override;
    void DrawContent(HDC dc) override;
    BOOL NeedRedrawOnStateChange() override { return TRUE; }
    CBkWnd* FindChildByCmdID(int id) override;
    // A child under the point, else a child of the shown page there, else the tab itself.
    CBkWnd* FindChildByPoint(POINT* pt, BOOL bIncludeBackground) override;
    void SetContainer(HWND host) override;
    void SetRealWndParent(HWND parent) override;
    void SetDropTarget(IBkDropTarget* target) override;

    CBkTabItemPanel* GetPage() const { return m_pPage; }
    void SetPage(CBkTabItemPanel* page) { m_pPage = page; }

private:
    int m_nPushExtra = 0;
    CBkTabItemPanel* m_pPage = nullptr;  // a child of the control
    CBkSkinBase* m_pSkin = nullptr;
    int m_nFixed = 0;
};

class CBkTabControl : public CBkDiv, public INotify {
public:
    enum { AlignTop = 0, AlignLeft = 1 };
    enum { PagesNone = 0, PagesAllFront = 1, PagesAllBackend = 2, PagesBothSides = 3 };
    static constexpr UINT kSelChanging = 0x10000401, kSelChanged = 0x10000402;

    CBkTabControl();
    ~CBkTabControl() override;
    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "tabcontrol"; }
    IBkWnd* Clone() override { return nullptr; }
    BOOL Load(TiXmlElement* node) override;
    // Unknown names and unknown "tabalign" or "pagealign" words give E_FAIL and change nothing.
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    BOOL OnDestroy() override;
    // Places the control as a plain element, then lays the strip out.
    LRESULT OnWindowPosChanged(const WINDOWPOS* wp) override;
    BOOL CreateInContainer(HWND host) override;
    int Paint(HDC* dc) override;
    CBkWnd* FindChildByPoint(POINT* pt, BOOL bIncludeBackground) override;
    BOOL CreateChildren(TiXmlElement* first) override;
    BOOL OnNotify(BkNotifyEvent* event) override;

    // The previous index; -1 (nothing done) when index names no tab.
    int SetCurSel(int index);
    int GetCurSel() const { return m_nCurSel; }
    // Called with the new index after every selection.
    virtual void OnSelected(int index) {}

    // ---- Strip layout ----
    void LayoutTabs();
    void SizeFront(CBkWnd* front, TiXmlElement* node);
    void SizeBackend(CBkWnd* backend, TiXmlElement* node);
    int StripLength(int frontLength, int backendReserve);
    // The length of one tab (gap included) when the page buttons take room.
    int FitTabExtent(int available);
    void PlacePageButtons(int* available);
    void ShowPageButtons(BOOL show);
    void PlacePage(CBkTabItemPanel* page);

    int GetTabCount() const { return static_cast<int>(m_tabs.size()); }
    CBkTabItem* GetTab(int i) const { return i >= 0 && i < GetTabCount() ? m_tabs[i] : nullptr; }
    CBkTabItemPanel* GetCurrentPage() const { return m_pCurrentPage; }
    CBkWnd* GetFront() const { return m_pFront; }
    CBkWnd* GetBackend() const { return m_pBackend; }
    CBkImageBtnWnd* GetPrevButton() const { return m_pPrev; }
    CBkImageBtnWnd* GetNextButton() const { return m_pNext; }
    int GetTabExtent() const { return m_nTabExtent; }
    int GetFrontSize() const { return m_nFrontSize; }
    int GetBackSize() const { return m_nBackSize; }

private:
    void Wire(CBkWnd* element);
    void BuildPage(CBkTabItem* tab, TiXmlElement* node);
    void MakePageButtons();
    void DropPageButtons();
    // Sets the element's "pos" and places it at (x, y) in the control's own size.
    void Place(CBkWnd* element, int x, int y, const char* format, int a, int b, int c, int d);
    bool Top() const { return m_nTabAlign == AlignTop; }

    int m_nTabAlign = AlignTop;
    int m_nPageAlign = PagesNone;
    int m_nTabWidth = 1;
    int m_nTabHeight = 1;
    int m_nTabMinSize = 1;
    int m_nTabMarginX = 0;
    int m_nTabMarginY = 0;
    int m_nTabPanelGap = 0;
    int m_nTabStartPos = 0;
    int m_nBackMargin = 0;
    int m_nBackMinSize = 0;
    int m_nBackAutoHide = 0;
    int m_nPageWidth = 0;
    int m_nPageHeight = 0;
    int m_nCurSel = -1;
    CBkSkinBase* m_pSkin = nullptr;
    std::string m_strPrevSkin;
    std::string m_strNextSkin;
    int m_nTabExtent = 0;
    int m_nFrontSize = 0;
    int m_nBackSize = 0;
    bool m_bPagesNeeded = false;
    CBkWnd* m_pFront = nullptr;
    CBkWnd* m_pBackend = nullptr;
    // Owned, not children: destroyed with the control.
    CBkImageBtnWnd* m_pPrev = nullptr;
    CBkImageBtnWnd* m_pNext = nullptr;
    CBkTabItemPanel* m_pCurrentPage = nullptr;
    std::vector<CBkTabItem*> m_tabs;
};
