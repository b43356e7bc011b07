// The report view ("view"): items made from one template flowed in wrapping rows, each optionally
// carrying a check box that a click anywhere on the item toggles, with a skinned vertical scroll bar.
// It has no header and no selection; application code drives it through IBkView.
//
// Notification to its receiver: 0x10000A01 a click on an item (param1, param2 the point), sent after
// the item toggled its check box; the sender is the view.
#pragma once

#include <memory>

#include "UILibs/ui_base/lists/bk_body_view.h"
#include "UILibs/ui_base/layout/bk_div.h"

class CBkScroll;
class CBkCheckBox;
class TiXmlElement;

// Item indexes count the body's children from 0; a part is the index of a child of the item, or -1
// for the item itself. An index or part that names nothing makes an operation fail.
class IBkView {
public:
    // The item count after the append (unchanged when no item could be made).
    virtual int AddItem() = 0;
    // Inserts before the item at index (first when there is none); returns index.
    virtual int InsertItem(int index) = 0;
    virtual IBkWnd* GetSubItem(int index, int part) = 0;
    // The user data of the item's first child (read back through GetSubItem(index, 0)).
    virtual BOOL SetItemChildData(int index, DWORD_PTR data) = 0;
    // The user data of the item element itself.
    virtual DWORD_PTR GetItemData(int index) = 0;
    virtual BOOL SetItemText(int index, int part, LPCWSTR text) = 0;
    virtual LPCWSTR GetItemText(int index, int part) = 0;
    virtual BOOL IsItemChecked(int index) = 0;
    // Nothing for an item without check box; always 0.
    virtual int SetItemCheck(int index, BOOL check) = 0;

protected:
    ~IBkView() = default;
};

// One item ("view_item"): a panel whose first "check" child is its check box.
class CBkViewItem : public CBkDiv {
public:
    LPCSTR GetClassName() const override { return "view_item"; }
    IBkWnd* Clone() override { return nullptr; }
    // The panel's release; a click beside the check box toggles it; a click is reported.
    LRESULT OnLButtonUp(UINT flags, int x, int y, BOOL bClick) override;
    void OnChildLoaded(TiXmlElement* node, CBkWnd* child) override;
    BOOL IsChecked() override;
    void SetCheck(BOOL checked) override;
    CBkCheckBox* GetCheckBox() const { return m_pCheck; }

private:
    CBkCheckBox* m_pCheck = nullptr;
};

// The body ("view_body"): a flow container that keeps the item template and makes items from it.
class CBkReportViewBody : public CBkDivZ, public INotify {
public:
    LPCSTR GetClassName() const override { return "view_body"; }
    IBkWnd* Clone() override { return nullptr; }
    // The element's own load; the first child node becomes the item template (not built).
    BOOL Load(TiXmlElement* node) override;
    LRESULT OnMouseWheel(UINT keys, short delta, int x, int y) override;
    BOOL OnNotify(BkNotifyEvent* event) override;
    // A wired, loaded item; null without a "view_item" template.
    CBkViewItem* MakeItem();

private:
    std::unique_ptr<TiXmlElement> m_template;
};

class CBkReportView : public CBkBodyView<CBkReportViewBody>, public IBkView, public INotify {
public:
    static constexpr UINT kItemClick = 0x10000A01;

    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "view"; }
    IBkWnd* Clone() override { return nullptr; }
    BOOL CreateChildren(TiXmlElement* first) override;
    BOOL OnNotify(BkNotifyEvent* event) override;

    // ---- IBkView ----
    int AddItem() override;
    int InsertItem(int index) override;
    IBkWnd* GetSubItem(int index, int part) override;
    BOOL SetItemChildData(int index, DWORD_PTR data) override;
    DWORD_PTR GetItemData(int index) override;
    BOOL SetItemText(int index, int part, LPCWSTR text) override;
    LPCWSTR GetItemText(int index, int part) override;
    BOOL IsItemChecked(int index) override;
    int SetItemCheck(int index, BOOL check) override;

    void UpdateScrollBar() override;

private:
    CBkWnd* Item(int index);
    // Places a new item and repaints it, then updates the bar.
    void Placed(CBkViewItem* item);
};
