// Keyboard navigation of a skinned window: the elements that take part in it, sorted by their
// taborder, the current position, the focus colour, and the default (accept) element for Enter.
#pragma once

#include <vector>

#include "platform/ui/wingdi.h"

class IBkWnd;

class IBkTaborder {
public:
    // Lists the element when its taborder is above 0 (after those with an equal value); once.
    virtual void Add(IBkWnd* wnd) = 0;
    virtual void Clear() = 0;
    // Moves to the listed element; returns it (focused when bFocus) when it is enabled and visible,
    // else null. Null and no change for an element that is not listed.
    virtual IBkWnd* SetCurrent(IBkWnd* wnd, BOOL bFocus) = 0;
    virtual void SetCurrentByOrder(int taborder, BOOL bFocus) = 0;
    virtual IBkWnd* GetCurrent() = 0;
    virtual IBkWnd* Prev() = 0;
    virtual IBkWnd* Next() = 0;
    virtual void SetFocusColor(COLORREF color) = 0;
    virtual COLORREF GetFocusColor() = 0;
    virtual void AddAccept(IBkWnd* wnd) = 0;
    virtual void ClearAccept() = 0;
    virtual IBkWnd* SetDefaultAccept(IBkWnd* wnd) = 0;
    virtual IBkWnd* GetDefaultAccept() = 0;
    virtual ~IBkTaborder() = default;
    // Drops a destroyed element from both lists and as the default; the current position stays on
    // the same neighbour.
    virtual void Remove(IBkWnd* wnd) = 0;
};

class CBkTaborder : public IBkTaborder {
public:
    explicit CBkTaborder(IBkWnd* owner, COLORREF focusColor = RGB(0, 0, 255))
        : m_pOwner(owner), m_crFocus(focusColor) {}

    void Add(IBkWnd* wnd) override;
    void Clear() override;
    IBkWnd* SetCurrent(IBkWnd* wnd, BOOL bFocus) override;
    void SetCurrentByOrder(int taborder, BOOL bFocus) override;
    IBkWnd* GetCurrent() override;
    IBkWnd* Prev() override { return Step(-1); }
    IBkWnd* Next() override { return Step(+1); }
    void SetFocusColor(COLORREF color) override { m_crFocus = color; }
    COLORREF GetFocusColor() override { return m_crFocus; }
    void AddAccept(IBkWnd* wnd) override;
    void ClearAccept() override;
    IBkWnd* SetDefaultAccept(IBkWnd* wnd) override;
    IBkWnd* GetDefaultAccept() override { return m_pDefaultAccept; }
    void Remove(IBkWnd* wnd) override;

    IBkWnd* GetOwner() const { return m_pOwner; }
    const std::vector<IBkWnd*>& TabList() const { return m_tabList; }
    const std::vector<IBkWnd*>& AcceptList() const { return m_acceptList; }

private:
    IBkWnd* Step(int direction);

    int m_nCurrent = -1;
    IBkWnd* m_pOwner;
    std::vector<IBkWnd*> m_tabList;
    COLORREF m_crFocus;
    IBkWnd* m_pDefaultAccept = nullptr;
    std::vector<IBkWnd*> m_acceptList;
};
