// Layout containers: panels that place their children. A div places each child by its position
// descriptor inside its margin-reduced area; divH stacks children left to right (or leftwards from
// the right edge); divV stacks them top to bottom and shows only those in view; CBkDivZ (the body of
// icon and report views) flows them in rows.
//
// Every container carries a horizontal and a vertical scroll offset; only the one along its own
// direction moves its children (divH: x, divV and the flow: y).
#pragma once

#include "UILibs/ui_base/core/bk_panel.h"

class CBkDiv : public CBkPanel {
public:
    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "div"; }
    IBkWnd* Clone() override { return new CBkDiv(*this); }
    LRESULT OnWindowPosChanged(const WINDOWPOS* wp) override;
    void RepositionChildren() override;
    void RepositionChild(CBkWnd* child) override;
    // Re-places the child and every later one; E_FAIL (nothing done) when it is not a child.
    virtual HRESULT RepositionFrom(CBkWnd* child);
    // As RepositionChild, inside rect (less this div's margins); nothing for a null child or an
    // all-zero rectangle.
    virtual void PlaceChildInRect(CBkWnd* child, const RECT* rect);

protected:
    RECT MarginArea(const RECT& rc);
    void PlaceInArea(CBkWnd* child, const RECT& area);
};

// Shared by the stacking containers: places a child with a position record.
void BkPlaceElement(CBkWnd* element, int x, int y, int cx, int cy);

class CBkDivH : public CBkPanel {
public:
    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "divH"; }
    IBkWnd* Clone() override { return new CBkDivH(*this); }
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    LRESULT OnWindowPosChanged(const WINDOWPOS* wp) override;
    void RepositionChildren() override;
    void RepositionChild(CBkWnd* child) override;
    virtual HRESULT RepositionFrom(CBkWnd* child);

    void SetScrollOffsetX(int x);
    void SetScrollOffsetY(int y);
    int GetScrollOffsetX() const { return m_nOffsetX; }
    int GetScrollOffsetY() const { return m_nOffsetY; }
    // Sum of the explicit widths (heights) of all children, hidden ones included.
    int GetContentWidth();
    int GetContentHeight();

protected:
    int m_nRightAlign = 0;
    int m_nOffsetX = 0;
    int m_nOffsetY = 0;
};

class CBkDivV : public CBkPanel {
public:
    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "divV"; }
    IBkWnd* Clone() override { return new CBkDivV(*this); }
    LRESULT OnWindowPosChanged(const WINDOWPOS* wp) override;
    // Rows in view are shown and placed, the others hidden.
    void RepositionChildren() override;
    void RepositionChild(CBkWnd* child) override;
    virtual HRESULT RepositionFrom(CBkWnd* child);

    void SetScrollOffsetY(int y);
    void SetScrollOffsetX(int x);
    int GetScrollOffsetY() const { return m_nOffsetY; }
    int GetScrollOffsetX() const { return m_nOffsetX; }
    int GetContentHeight();
    int GetContentWidth();

protected:
    int m_nOffsetY = 0;
    int m_nOffsetX = 0;
};

// The flow body; classes built on it give it a tag.
class CBkDivZ : public CBkPanel {
public:
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    void DrawBackground(HDC* dc) override;
    LRESULT OnWindowPosChanged(const WINDOWPOS* wp) override;
    void RepositionChildren() override;
    void RepositionChild(CBkWnd* child) override;
    virtual HRESULT RepositionFrom(CBkWnd* child);

    void SetScrollOffsetY(int y);
    int GetScrollOffsetY() const { return m_nOffsetY; }
    // Height of the rows of the flow (item offsets not counted).
    int GetContentHeight();

protected:
    int m_nOffsetY = 0;
    int m_nItemsOffsetH = 0;
    int m_nItemsOffsetV = 0;
    int m_nScrollBg = 0;
};
