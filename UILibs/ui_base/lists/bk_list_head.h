// The header of a list: a row of columns ("list_col") whose heading items toggle a sort state
// (reported as 0x10000101, drawn with the "sort_arrow" skin) and whose edges can be dragged to
// change a column's width ("allow-drag"; reported as 0x10000109, which the list applies).
#pragma once

#include <cstdint>

#include "UILibs/ui_base/layout/bk_div.h"

class CBkListCol : public CBkDiv {
public:
    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "list_col"; }
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    IBkWnd* Clone() override { return new CBkListCol(*this); }
    int GetMinWidth() const { return m_nMinWidth; }

private:
    int m_nMinWidth = 0;
};

class CBkListHead : public CBkDivH {
public:
    CBkListHead();
    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "list_head"; }
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    LRESULT OnMouseMove(UINT flags, int x, int y) override;
    LRESULT OnLButtonDown(UINT flags, int x, int y) override;
    LRESULT OnLButtonUp(UINT flags, int x, int y, BOOL bClick) override;
    void SetCursor() override;
    int Paint(HDC* dc) override;
    void RepositionChildren() override;
    // Only "list_col" children make columns; other tags are skipped.
    BOOL CreateChildren(TiXmlElement* first) override;

    // A width below 0 counts as 0. Only a column sized by one near-edge value changes.
    void SetColumnWidth(int column, int width);
    // The width of column i (its single near-edge value), -1 when it has none.
    int GetColumnWidth(int column);
    void UpdateSortArrowRect();

    CBkWnd* GetSortedItem() const;
    const RECT& GetArrowRect() const { return m_rcArrow; }
    BOOL IsResizing() const { return m_bResizing; }
    BOOL IsOnEdge() const { return m_bOnEdge; }
    int GetResizeColumn() const { return m_nResizeCol; }

private:
    void EdgeTest(int x, int y);
    void ChangeCursor(LPCWSTR id);
    void EndResize();

    DWORD m_dwSortedItem = 0;  // handle of the heading item last clicked, 0 when none
    CBkSkinBase* m_pArrowSkin = nullptr;
    RECT m_rcArrow{};
    int m_nStartWidth = 0;
    BOOL m_bOnEdge = FALSE;
    int m_nAllowDrag = 0;
    int m_nLastX = INT32_MIN;
    int m_nLastY = INT32_MIN;
    BOOL m_bResizing = FALSE;
    int m_nResizeCol = -1;
    int m_nMinWidth = 0;
    int m_nPressX = 0;
    int m_nPressY = 0;
    HCURSOR m_hCursor;
};
