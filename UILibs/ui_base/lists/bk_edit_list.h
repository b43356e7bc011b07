// The edit list ("edit_list"): a list whose rows can be edited in place. EditItem shows a skinned
// native edit over a row; Enter, a click, a selection change or any loss of focus commits the typed
// text, Esc cancels. Every other behaviour is the list's.
//
// Notifications added to the list's (sender the list, data1 the address of a BkEditListInfo that lives
// during the call only):
//   0x10000201 before the edit shows: the receiver may set cancel, or put the starting text in text;
//   0x10000202 an editing was committed: row and the typed text.
//
// The edited row follows rows inserted, deleted or moved while the edit is open; deleting it cancels
// the editing.
#pragma once

#include <string>

#include "UILibs/ui_base/controls/bk_edit.h"
#include "UILibs/ui_base/lists/bk_list.h"

struct BkEditListInfo {
    int cancel;
    int row;
    std::u16string text;
};

class IBkEditList {
public:
    virtual void EditItem(int row) = 0;

protected:
    ~IBkEditList() = default;
};

class CBkEditList : public CBkList, public IBkEditList {
public:
    static constexpr UINT kBeginEdit = 0x10000201, kEndEdit = 0x10000202;

    // The in-place edit: keys, dialog codes and focus loss end the owner's editing.
    class CBkListEdit : public CBkEdit {
    public:
        explicit CBkListEdit(CBkEditList* owner) : m_pOwner(owner) {}
        BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                  DWORD dwMsgMapID) override;
        // The owner is gone; the edit only waits for its deletion.
        void Detach() { m_pOwner = nullptr; }

    private:
        CBkEditList* m_pOwner;
    };

    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "edit_list"; }
    // The panel's load, then the edit (hidden) in the native parent window.
    BOOL Load(TiXmlElement* node) override;
    // Panel attributes, then "editclass" and "editpos".
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    LRESULT OnLButtonDown(UINT flags, int x, int y) override;
    LRESULT OnRButtonDown(UINT flags, int x, int y) override;
    BOOL OnDestroy() override;
    void OnShowWindow(BOOL bShown) override;
    CBkWnd* SetFocusItem(CBkWnd* item) override;
    void KillFocus() override;
    BOOL OnNotify(BkNotifyEvent* event) override;

    // ---- IBkEditList ----
    void EditItem(int row) override;

    // ---- Rows change under an open edit ----
    int InsertItem(int row, int tmpl) override;
    BOOL DeleteItem(int row) override;
    BOOL DeleteAllItems() override;
    BOOL MoveItem(int from, int to) override;
    BOOL MoveItemAndSelect(int from, int to) override;
    void SortItems(IBkListCompare* compare) override;

    // Hides the edit and reports its text for the edited row; nothing while no editing is under way.
    void CommitEdit();
    // Hides the edit; nothing is reported.
    void CancelEdit();
    // The row being edited, -1 when none.
    int GetEditingRow() const { return m_nEditRow; }
    CBkListEdit* GetEdit() const { return m_pEdit; }

private:
    // Hides the edit and gives the focus back to the list; the editing row becomes -1.
    void CloseEdit();
    // Finds the edited row again after the rows changed; cancels when it is gone.
    void FollowEditedRow();
    void DestroyEdit();

    CBkListEdit* m_pEdit = nullptr;
    std::string m_strEditClass;
    std::string m_strEditPos;
    int m_nEditRow = -1;
    // The element of the edited row, 0 when the row named no row.
    DWORD m_dwEditRow = 0;
    BOOL m_bClosing = FALSE;
};
