// The skinned combo box ("combobox_ex"): an image-button frame holding a field, an editable edit
// ("dropdown") or a plain text ("dropdownlist"), a drop-down button at its right end, and a floating
// drop-down window ("combobox_dropdown") whose list holds the entries. An entry's text is its row's
// column 0, item 0. Choosing a row closes the drop-down and copies the row's text into the field.
//
// The drop-down takes the keyboard focus while it is open, so the arrow keys reach its list and any
// click elsewhere (which moves the focus) closes it; when it closes itself the focus goes back to the
// window the combo lives in.
//
// Notifications to the combo's receiver, sender the combo: 0x201/0x202 press and click on the frame
// (as the image button), 0x10000701 a row was put into the field (data1 the row), and for the
// "dropdown" type the edit's Enter (0x10000703) and text change (0x10000702) with the edit's fields.
#pragma once

#include <memory>

#include "UILibs/ui_base/controls/bk_button.h"
#include "UILibs/ui_base/windows/bk_floating_window.h"

class CBkEdit;
class CBkList;
class CBkText;

class CBkComboboxDropDown : public CBkFloatingWindow, public INotify {
public:
    static constexpr UINT kChosen = 0x10000701;

    LPCSTR GetClassName() const override { return "combobox_dropdown"; }
    IBkWnd* Clone() override { return nullptr; }
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override;
    // The floating window's attributes, then "max-height"; E_FAIL for others.
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    // Makes the list (once), then loads every "list" node into it; other tags are ignored.
    BOOL CreateChildren(TiXmlElement* first) override;
    // Also forgets the list, which goes with the tree.
    BOOL OnDestroy() override;
    // A selection change of the list closes the drop-down and reports the chosen row (0x10000701).
    BOOL OnNotify(BkNotifyEvent* event) override;

    // Moves the window to the screen point. With a maximum height it is also sized: its declared
    // width, and the list's content height plus its vertical margins, at most the maximum height.
    void PlaceAt(POINT screen);
    // Shows and places the window and gives its list the keyboard focus.
    void Open(POINT screen);
    // Hides the window; the keyboard focus it held goes back to the window that had it before the
    // drop-down opened (its owner when that one is gone).
    void Close();
    BOOL IsOpen() const;

    CBkList* GetList() const { return m_pList; }
    int GetMaxHeight() const { return m_nMaxHeight; }

private:
    BOOL HandleOwnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);

    CBkList* m_pList = nullptr;  // a child of the drop-down
    HWND m_hWndFocusBefore = nullptr;
    int m_nMaxHeight = 0;
};

class CBkCombobox : public CBkImageBtnWnd, public INotify {
public:
    enum { TypeDropDown = 1, TypeDropDownList = 2 };
    static constexpr UINT kChosen = 0x10000701, kEditChanged = 0x10000702, kEditEnter = 0x10000703;

    CBkCombobox();
    ~CBkCombobox() override;
    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "combobox_ex"; }
    IBkWnd* Clone() override { return nullptr; }
    // The image button's attributes, then "type" ("dropdown", "dropdownlist"), "margin_x",
    // "margin_y", "dropdownbtn_width", "dropdown_height", "skin_dropdownbtn", "class_edit",
    // "class_text"; E_FAIL (nothing changed) for other names and other types.
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    // The image button's keys first (its result is returned); Down opens a closed drop-down.
    LRESULT OnKeyDown(UINT vk, UINT repeat, UINT flags) override;
    // The combo, not its part, holds the focus, so its keys reach it.
    CBkWnd* SetFocusItem(CBkWnd* item) override;
    // Makes the drop-down (once), the button, the edit and the text, and loads each
    // "combobox_dropdown" node into the drop-down; other tags are ignored.
    BOOL CreateChildren(TiXmlElement* first) override;
    // Also closes the drop-down; its window goes with the combo.
    BOOL OnDestroy() override;
    BOOL OnNotify(BkNotifyEvent* event) override;

    // Puts the row's text into the field, adds the row to the list's selection and notifies
    // 0x10000701 with the row. TRUE when the row exists; FALSE without a drop-down (nothing done).
    BOOL UpdateTextFromList(int row);
    // Opens the drop-down under the combo (again at that place when it is open).
    void OpenDropDown();

    CBkComboboxDropDown* GetDropDown() const { return m_pDropDown.get(); }
    CBkImageBtnWnd* GetDropDownButton() const { return m_pButton; }
    CBkEdit* GetEdit() const { return m_pEdit; }
    CBkText* GetTextElement() const { return m_pText; }
    int GetType() const { return m_nComboType; }
    int GetDropDownHeight() const { return m_nDropDownHeight; }

private:
    // Wires a part made by the combo (receiver the combo) at the given position and appends it.
    void AddPart(CBkWnd* part, const std::string& pos, const std::string& styleClass);

    std::unique_ptr<CBkComboboxDropDown> m_pDropDown;
    CBkImageBtnWnd* m_pButton = nullptr;  // children of the combo
    CBkEdit* m_pEdit = nullptr;
    CBkText* m_pText = nullptr;
    int m_nComboType = TypeDropDownList;
    int m_nMarginX = 0;
    int m_nMarginY = 0;
    int m_nButtonWidth = 24;
    int m_nDropDownHeight = 0;  // read from layouts; nothing uses it
    std::string m_strButtonSkin;
    std::string m_strEditClass;
    std::string m_strTextClass;
};
