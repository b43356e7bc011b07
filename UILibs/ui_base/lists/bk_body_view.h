// What the item views made of a body element with a vertical scroll bar beside it share (the icon
// view and the report view): both are children of the view, forgotten when it is destroyed, and the
// bar follows the view's size.
#pragma once

#include "UILibs/ui_base/layout/bk_div.h"

class CBkScroll;

template <class Body>
class CBkBodyView : public CBkDiv {
public:
    BOOL OnDestroy() override {
        const BOOL result = CBkDiv::OnDestroy();
        m_pBody = nullptr;
        m_pVScroll = nullptr;
        return result;
    }
    LRESULT OnWindowPosChanged(const WINDOWPOS* wp) override {
        CBkDiv::OnWindowPosChanged(wp);
        UpdateScrollBar();
        return TRUE;
    }
    // Sets the bar to the body's content and shows it beside the body when the content does not fit.
    virtual void UpdateScrollBar() = 0;

    Body* GetBody() const { return m_pBody; }
    CBkScroll* GetVScroll() const { return m_pVScroll; }

protected:
    Body* m_pBody = nullptr;
    CBkScroll* m_pVScroll = nullptr;
};
